#include "preview/AttachmentJob.h"

#include "OffThreadJob.h"
#include "framework/GuiFileText.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TAttachmentProgressDialog::TAttachmentProgressDialog(const QString &Title, QWidget *Parent)
    : TJobProgressDialog(Parent), lblAction(new QLabel(this)), lblFile(new QLabel(this)),
      pbBytes(new QProgressBar(this)), btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("AttachmentProgressDialog"));
    lblAction->setObjectName(QStringLiteral("lblAction"));
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setTextFormat(Qt::PlainText);
    SetTranslationIgnored(lblAction);
    SetTranslationIgnored(lblFile);
    QFont bold = lblAction->font();
    bold.setBold(true);
    lblAction->setFont(bold);
    pbBytes->setObjectName(QStringLiteral("pbBytes"));
    pbBytes->setRange(0, 1000);
    pbBytes->setFixedWidth(TextWidth + 32);
    LayOutJobWindow({lblAction, lblFile}, {pbBytes}, btnCancel);
    FormCreate();
    setWindowTitle(Title);
    lblAction->setText(Tr("Writing the attachment"));
    SetBytes(0, -1);
    StartShowDelay();
}

void TAttachmentProgressDialog::SetFile(const QString &Name)
{
    if (lblFile->toolTip() == Name)
        return; // shown already (the work tells its file at every step)
    SetElided(lblFile, Name);
}

void TAttachmentProgressDialog::SetBytes(qint64 Done, qint64 Whole)
{
    if (Whole > 0) {
        pbBytes->setRange(0, 1000);
        pbBytes->setValue(int(qBound(qint64(0), Done * 1000 / Whole, qint64(1000))));
        pbBytes->setFormat(HumanFileSize(Done) + QStringLiteral(" / ") + HumanFileSize(Whole));
    } else {
        pbBytes->setRange(0, 0); // busy: the whole is not known
    }
}

void TAttachmentProgressDialog::Cancelled()
{
    btnCancel->setEnabled(false);
    lblAction->setText(Tr("Cancelling..."));
}

THandOutStep TAttachmentWork::StepFor(const QString &Name)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FName = Name;
    }
    FDone = 0;
    FWhole = -1;
    return [this](qint64 Done, qint64 Whole) {
        FDone = Done;
        FWhole = Whole;
        return !FCancel.load();
    };
}

void RunAttachmentWork(QWidget *Parent, const QString &Title, const std::function<void(TAttachmentWork &)> &Work)
{
    TAttachmentWork work;
    // Owned by the window, not by the control that asked: the window rests
    // its controls while a job runs, and a dialog of one would rest too.
    TAttachmentProgressDialog dialog(Title, Parent ? Parent->window() : nullptr);
    dialog.SetOnCancel([&work] { work.FCancel = true; });
    const auto show = [&] {
        QString name;
        {
            std::lock_guard<std::mutex> lock(work.FMutex);
            name = work.FName;
        }
        dialog.SetFile(name);
        dialog.SetBytes(work.FDone.load(), work.FWhole.load());
    };
    // The job asks its handler every few milliseconds: the window shows the
    // bytes then, and a Cancel reaches the work.
    TOffThreadJob job([&](int, bool &Cancel) {
        show();
        if (dialog.CancelRequested())
            work.FCancel = true;
        Cancel = work.FCancel.load();
    });
    try {
        job.Run([&] {
            Work(work);
        });
    } catch (...) {
        dialog.WorkDone();
        throw;
    }
    dialog.WorkDone();
}
