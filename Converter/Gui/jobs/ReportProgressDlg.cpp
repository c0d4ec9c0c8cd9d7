/*
 * Shows how far a report has come. The constructor builds the window, puts it into its first state
 * with SetPercent(0) and only then starts the delay after which it may appear. Later SetPercent
 * calls choose the step's text and move the bar, while Cancelled reacts to the button.
 */
#include "jobs/ReportProgressDlg.h"
#include "FileNameBytes.h"

#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

QLabel *ElidedLabel(const QString &Name, const QString &Text, QWidget *Parent)
{
    auto *label = new QLabel(Parent);
    label->setObjectName(Name);
    label->setTextFormat(Qt::PlainText);
    TJobProgressDialog::SetElided(label, Text);
    // The callers have already translated the text around the folder name; the finished label must
    // not be looked up again.
    SetTranslationIgnored(label);
    return label;
}

} // namespace

TReportProgressDialog::TReportProgressDialog(const QString &Folder, const QString &Destination, QWidget *Parent)
    : TJobProgressDialog(Parent), lblAction(new QLabel(this)),
      lblFolder(ElidedLabel(QStringLiteral("lblFolder"), Tr("of \"%1\"").arg(QDir::toNativeSeparators(DisplayFileName(Folder))), this)),
      lblDest(ElidedLabel(QStringLiteral("lblDest"), Tr("to \"%1\"").arg(QDir::toNativeSeparators(DisplayFileName(Destination))), this)),
      pbRows(new QProgressBar(this)), btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("ReportProgressDialog"));
    lblAction->setObjectName(QStringLiteral("lblAction"));
    SetTranslationIgnored(lblAction);
    QFont bold = lblAction->font();
    bold.setBold(true);
    lblAction->setFont(bold);
    pbRows->setObjectName(QStringLiteral("pbRows"));
    pbRows->setRange(0, 100);
    pbRows->setFixedWidth(TextWidth + 32);
    LayOutJobWindow({lblAction, lblFolder, lblDest}, {pbRows}, btnCancel);
    FormCreate();
    setWindowTitle(Tr("Making the report"));
    SetPercent(0);
    StartShowDelay();
}

// A cancel request outranks the percentage, so progress that still arrives afterwards does not
// replace "Cancelling...".
void TReportProgressDialog::SetPercent(int Percent)
{
    if (CancelRequested())
        lblAction->setText(Tr("Cancelling..."));
    else if (Percent >= 100)
        lblAction->setText(Tr("Writing the report"));
    else
        lblAction->setText(Tr("Reading the mail files"));
    // Values outside the range stay at its ends: 130 shows as 100, -5 as 0.
    pbRows->setValue(std::clamp(Percent, 0, 100));
}

void TReportProgressDialog::Cancelled()
{
    btnCancel->setEnabled(false);
    lblAction->setText(Tr("Cancelling..."));
}
