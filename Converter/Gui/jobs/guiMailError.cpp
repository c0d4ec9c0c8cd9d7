/*
 * Picks the errors out of a conversion log and shows them as HTML. DoExecute opens the log,
 * MailErrorsHTML collects the entries by calling TMessageInfo::Read until it finds no more, and
 * Read takes its lines from a TLogLineReader. An entry is a header line followed by indented
 * detail lines, so its end shows only at the next header, which the reader therefore can take
 * back.
 */
#include "jobs/guiMailError.h"

#include "ConvMan.h"
#include "framework/GuiTranslate.h"
#include "xFileUtil.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

const QString Tab = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");

// An empty line is no continuation, so it ends the details of an entry.
bool IsContinuation(const QString &Line)
{
    return !Line.isEmpty() && (Line.at(0) == u'\t' || Line.at(0) == u' ');
}

// A log line as HTML: escaped, each tab as four non-breaking blanks.
QString LineToHTML(const QString &Line)
{
    // Split first, encode after: the blanks that replace the tabs are entities themselves and
    // would be escaped if they were already in the text. "\tDisk full" becomes an empty part and
    // "Disk full", joined as four blanks and the text.
    QStringList parts = Line.split(QLatin1Char('\t'));
    for (QString &part : parts)
        part = HTMLEncode(part);
    return parts.join(Tab);
}

} // namespace

bool TLogLineReader::Next(QString &Line)
{
    if (FHasPending) {
        Line = FPending;
        FHasPending = false;
        return true;
    }
    return FStream.readLineInto(&Line);
}

// Holds one line only; a second call before the next Next replaces the first line.
void TLogLineReader::Unread(const QString &Line)
{
    FPending = Line;
    FHasPending = true;
}

// Moves on to the next error and answers false at the end of the log, with both texts empty. For
// the lines "Error: a", "\tDisk full", "Info: b" the first call yields the first two and puts back
// the third, which the second call skips.
bool TMessageInfo::Read(TLogLineReader &AFile)
{
    Error.clear();
    Description.clear();
    QString line;
    while (AFile.Next(line)) {
        // Continuation lines of an entry passed over, and headers of
        // entries that are no errors.
        if (IsContinuation(line) || !line.startsWith(QLatin1String("error"), Qt::CaseInsensitive))
            continue;
        Error = LineToHTML(line);
        QStringList details;
        while (AFile.Next(line)) {
            if (!IsContinuation(line)) {
                // This line may be the header of the next error; without putting it back, the
                // second of two adjacent errors would be lost.
                AFile.Unread(line);
                break;
            }
            details << LineToHTML(line);
        }
        Description = details.join(QLatin1String("<br>"));
        return true;
    }
    return false;
}

QString MailErrorsHTML(TLogLineReader &Log)
{
    QString html;
    TMessageInfo info;
    while (info.Read(Log))
        html += QStringLiteral("<font color=\"red\" size=\"+1\">") + info.Error + QStringLiteral("</font><br>")
                + info.Description + QStringLiteral("<p><hr><p>");
    return html;
}

// ---------------------------------------------------------------------------

TMailErrorGUIDialog::TMailErrorGUIDialog(QWidget *Parent) : TCustomGUIDialog(Parent)
{
    setObjectName(QStringLiteral("MailErrorGUIDialog"));
    setWindowTitle(QStringLiteral("Mail errors"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    auto *background = new QWidget(this);
    background->setObjectName(QStringLiteral("pnBkgnd"));
    FView = new QTextBrowser(background);
    FView->setObjectName(QStringLiteral("View"));
    // A click on a link in the log's text must not replace the error list or open another program.
    FView->setOpenLinks(false);
    FView->setOpenExternalLinks(false);
    SetTranslationIgnored(FView);
    auto *backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->addWidget(FView);

    auto *buttonPanel = new QWidget(this);
    buttonPanel->setObjectName(QStringLiteral("pnBtn"));
    buttonPanel->setFixedHeight(41);
    QPushButton *close = AddModalButton(QStringLiteral("&Close"), mrClose, buttonPanel);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    close->setMinimumSize(91, 25);
    auto *buttonLayout = new QHBoxLayout(buttonPanel);
    buttonLayout->setContentsMargins(8, 8, 8, 8);
    buttonLayout->addStretch(1);
    buttonLayout->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(background, 1);
    layout->addWidget(buttonPanel);

    FormCreate();
    QFont viewFont = FView->font();
    viewFont.setPointSize(10);
    FView->setFont(viewFont);
    SetCloseButton(close);
    resize(376, 283);
}

// Data must point to a TGUIMailError, as the cast is unchecked. Without data or a readable log the
// answer is crCancel and no window appears; a log without errors still opens the window, with an
// empty view.
int TMailErrorGUIDialog::DoExecute(QObject *, void *Data)
{
    if (!Data)
        return crCancel;
    const auto *data = static_cast<const TGUIMailError *>(Data);
    {
        // The inner block closes the log before the modal window opens, so the file is not held
        // while the user reads.
        QFile file(data->LogFileName);
        if (data->LogFileName.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
            return crCancel;
        QTextStream stream(&file);
        TLogLineReader reader(stream);
        FHTML = MailErrorsHTML(reader);
    }
    FView->setHtml(FHTML);
    ShowModal();
    return crOK;
}

void RegisterGuiMailError()
{
    GUIObjectManager().RegisterGUI(13, GUIDialogClass<TMailErrorGUIDialog>());
}
