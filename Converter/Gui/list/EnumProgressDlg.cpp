/*
 * Reports a running file enumeration from inside the enumeration's own progress calls, on the
 * thread that runs the window's events. Construction lays the window out and starts the show
 * delay. From then on each progress call refreshes the texts if the window is visible, hands back
 * the cancel state and, at intervals, runs the event loop. That loop delivers clicks, repaints and
 * the delayed showing, so the window stays responsive only as long as progress calls keep coming.
 * One flag keeps the pumps in the progress call and after showing from nesting.
 */
#include "list/EnumProgressDlg.h"

#include "FileEnumIntf.h"
#include "FileList.h"
#include "framework/GuiClock.h"
#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "dmProject.h"
#include "xFileUtil.h"
#include "framework/xInfiniteProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace {

QFont PixelFont(const QFont &Base, int Pixels, bool Bold = false)
{
    QFont f = Base;
    f.setPointSizeF(PixelsToPoints(Pixels));
    f.setBold(Bold);
    return f;
}

} // namespace

TCustomEnumerateProgressDialog::TCustomEnumerateProgressDialog(QWidget *Parent, const QString &Caption)
    : TJobProgressDialog(Parent), lbProcessing(new QLabel(QStringLiteral("Processing..."), this)),
      lbFolder(new QLabel(this)), lbFound(new QLabel(this)), btnCancel(new QPushButton(QStringLiteral("&Cancel"), this)),
      pnProgress(new QWidget(this))
{
    setObjectName(QStringLiteral("EnumerateFilesDialog"));
    setWindowTitle(Caption);
    setFixedSize(451, 168);
    lbProcessing->setObjectName(QStringLiteral("lbProcessing"));
    lbFolder->setObjectName(QStringLiteral("lbFolder"));
    lbFound->setObjectName(QStringLiteral("lbFound"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    lbProcessing->setGeometry(86, 10, 351, 30);
    lbFolder->setGeometry(84, 62, 351, 20);
    lbFound->setGeometry(86, 103, 278, 23);
    btnCancel->setGeometry(357, 132, 78, 26);
    pnProgress->setGeometry(11, 18, 67, 67);
    // The folder is a path and the count text has its words translated in FoundText, so neither
    // label is left to the form's translation.
    SetTranslationIgnored(lbFolder);
    SetTranslationIgnored(lbFound);
    btnCancel->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
    FormCreate();
    // The fonts and the caption colour after the window's own font.
    lbProcessing->setFont(PixelFont(font(), 21, true));
    QPalette caption = lbProcessing->palette();
    caption.setColor(QPalette::WindowText, CurrentGuiSkin().Color(QStringLiteral("EnumProgressCaption"), 0, QColor(0, 64, 128)));
    lbProcessing->setPalette(caption);
    lbFolder->setFont(PixelFont(font(), 16));
    lbFound->setFont(PixelFont(font(), 19));
    lbFound->clear();
    StartShowDelay();
}

// FMainForm is set when the window shows, so a job that ended before that leaves the window order
// alone.
TCustomEnumerateProgressDialog::~TCustomEnumerateProgressDialog()
{
    if (Progress)
        Progress->SetActive(false);
    // The main window takes input again and comes to the front.
    if (FMainForm) {
        FMainForm->raise();
        FMainForm->activateWindow();
    }
}

void TCustomEnumerateProgressDialog::Open(TFileList *List)
{
    FList = List;
}

// In an English locale 0 gives "00 files found", 7 gives "07 files found" and 1234 gives "1,234
// files found". The padding zero is the locale's own digit, to match the digits after it.
QString TCustomEnumerateProgressDialog::FoundText(int Count)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString number = locale.toString(Count);
    if (Count >= 0 && Count < 10)
        number.prepend(locale.zeroDigit());
    return number + u' ' + Tr("files found");
}

// The animation is created at the first showing; a later one keeps it.
void TCustomEnumerateProgressDialog::BeforeShow()
{
    if (Progress)
        return;
    Progress = new TxInfiniteProgress(pnProgress);
    Progress->setGeometry(pnProgress->rect());
    Progress->SetInterval(120);
    TProgressColors colors = Progress->Colors();
    // The colour's own alpha is masked off and full opacity put in its place: the fallback colour
    // gives 0xFF004080.
    colors.ActiveFinish = 0xFF000000u | (CurrentGuiSkin().Color(QStringLiteral("EnumProgressCaption"), 0, QColor(0, 64, 128)).rgb() & 0xFFFFFFu);
    Progress->SetColors(colors);
    Progress->SetColor(palette().color(QPalette::Window));
    Progress->SetActive(true);
    Progress->show();
}

void TCustomEnumerateProgressDialog::AfterShow()
{
    if (FPumping)
        return; // shown from within the progress call's own pump
    // The window paints before the synchronous work goes on.
    QPointer<TCustomEnumerateProgressDialog> self(this);
    FPumping = true;
    QCoreApplication::processEvents();
    if (self) {
        FPumping = false;
        FLastTick = GuiClock::TickCount();
    }
}

void TCustomEnumerateProgressDialog::showEvent(QShowEvent *Event)
{
    TCommonDialog::showEvent(Event);
    FMainForm = qobject_cast<QWidget *>(GetMainForm());
}

void TCustomEnumerateProgressDialog::ShowProgress(const QString &Folder, bool &bCancel)
{
    if (isVisible()) {
        lbFolder->setText(lbFolder->fontMetrics().elidedText(Folder, Qt::ElideMiddle, lbFolder->width()));
        lbFound->setText(FoundText(FList ? FList->Count() : 0));
    }
    bCancel = CancelRequested();
    // This runs for a hidden window too, or the show delay could not end.
    if (!FPumping && GuiClock::TickCount() - FLastTick > PumpPeriod) {
        // The Cancel button, the animation and the timer that shows the
        // window get their turn.
        QPointer<TCustomEnumerateProgressDialog> self(this);
        FPumping = true;
        QCoreApplication::processEvents();
        if (!self) {
            // The dialog is gone: only the caller's variable may be written, and the enumeration
            // is told to stop.
            bCancel = true;
            return;
        }
        FPumping = false;
        // Taken after the pump, so the time spent in events does not count towards the next
        // period.
        FLastTick = GuiClock::TickCount();
        // Asked again, since Cancel may have been clicked during the pump.
        bCancel = CancelRequested();
    }
}

// ---------------------------------------------------------------------------

TEnumerateFilesProgressDialog::TEnumerateFilesProgressDialog(QWidget *Parent)
    : TCustomEnumerateProgressDialog(Parent, QStringLiteral("Enumerate files..."))
{
}

// Without an enumerator only the list is set.
void TEnumerateFilesProgressDialog::Open(TFileList *List, IFileEnum *Enum)
{
    Open(List);
    if (Enum)
        Enum->SetOnProgress([this](const QString &Folder, bool &bCancel) { ShowProgress(Folder, bCancel); });
}
