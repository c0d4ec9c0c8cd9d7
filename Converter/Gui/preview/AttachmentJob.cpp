#include "preview/AttachmentJob.h"

#include "FileNameBytes.h"
#include "OffThreadJob.h"
#include "framework/GuiFileText.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>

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

void TAttachmentProgressDialog::SetAction(const QString &Text)
{
    if (!btnCancel->isEnabled())
        return; // "Cancelling..." stays
    const QString text = Text.isEmpty() ? Tr("Writing the attachment") : Text;
    if (lblAction->text() != text)
        lblAction->setText(text);
}

void TAttachmentProgressDialog::Cancelled()
{
    btnCancel->setEnabled(false);
    lblAction->setText(Tr("Cancelling..."));
}

void TAttachmentWork::SetAction(const QString &Text)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FAction = Text;
}

THandOutStep TAttachmentWork::StepFor(const QString &Name)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FName = Name;
        FAction.clear();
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
        QString name, action;
        {
            std::lock_guard<std::mutex> lock(work.FMutex);
            name = work.FName;
            action = work.FAction;
        }
        dialog.SetAction(action);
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

bool WaitForWholeParts(const std::shared_ptr<IMailWholeParts> &Whole, TAttachmentWork &Work, QString &Error)
{
    // The reading runs on a thread of its own, holding the message: a
    // Cancel stops the waiting at once, not a read of gigabytes, which ends
    // by itself (or with the other file reads as the program quits). A
    // reading already under way beside the window is the one waited for
    // (the message reads its rest once).
    struct TRead
    {
        std::mutex Mutex;
        std::condition_variable Ended;
        bool Done = false, Ok = false;
        QString Error;
    };
    const auto read = std::make_shared<TRead>();
    QThreadPool::globalInstance()->start([Whole, read] {
        QString error;
        bool ok = false;
        try {
            ok = Whole->ReadWholeParts(error);
        } catch (const Exception &e) {
            error = e.Message();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // A read that failed without a word still says so: Save all names
        // what it did not save by this reason.
        if (!ok && error.isEmpty())
            error = Tr("The rest of the mail could not be read");
        std::lock_guard<std::mutex> lock(read->Mutex);
        read->Done = true;
        read->Ok = ok;
        read->Error = error;
        read->Ended.notify_all();
    });
    const auto file = Supports<IMailMessageFile>(Whole);
    const THandOutStep step = Work.StepFor(file ? DisplayFileName(file->FileName()) : QString());
    Work.SetAction(Tr("Reading the rest of the mail"));
    std::unique_lock<std::mutex> lock(read->Mutex);
    while (!read->Ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return read->Done; })) {
        if (!step(0, -1))
            throw EHandOutCancelled();
    }
    Error = read->Error;
    return read->Ok;
}
