#pragma once
// The handler of GUI event 13: at the end of a mail job whose log holds
// errors, the dialog "Mail errors" lists every error entry of the job's text
// log with its detail lines. Everything taken from the log (subjects and
// names from mail among it) is shown as text, never as markup. The dialog
// closes by itself about 75 seconds after it opened.
#include "framework/cmGUI.h"

#include <QString>

class QTextBrowser;
class QTextStream;

// The lines of a text log, one at a time, with one line of look-ahead.
class TLogLineReader
{
public:
    explicit TLogLineReader(QTextStream &Stream) : FStream(Stream) {}
    // The next line without its line end; false at the end.
    bool Next(QString &Line);
    // Gives Line back: the next call of Next answers it again.
    void Unread(const QString &Line);

private:
    QTextStream &FStream;
    QString FPending;
    bool FHasPending = false;
};

// One error entry of a text log as HTML: its header line, and its
// continuation lines (those beginning with a tab or a blank) joined by
// "<br>". Texts are escaped; a tab shows as four non-breaking blanks.
struct TMessageInfo
{
    QString Description;
    QString Error;
    // Reads up to the next entry whose header line begins with "error"
    // (letter case ignored), passing over other entries with their
    // continuation lines; false when the log has no further error entry.
    bool Read(TLogLineReader &AFile);
};

// The HTML of every error entry of a log: per entry a heading in red, its
// detail lines, and a rule.
QString MailErrorsHTML(TLogLineReader &Log);

class TMailErrorGUIDialog : public TCustomGUIDialog
{
    Q_OBJECT
public:
    static constexpr int mrClose = 1;
    explicit TMailErrorGUIDialog(QWidget *Parent = nullptr);
    QTextBrowser *View() const { return FView; }
    QString HTML() const { return FHTML; }

protected:
    // Data: a TGUIMailError. Answers 1 without a window when the log cannot
    // be read; otherwise shows the errors and answers 0.
    int DoExecute(QObject *Sender, void *Data) override;

private:
    QTextBrowser *FView;
    QString FHTML;
};

// Module registration: the handler of event 13.
void RegisterGuiMailError();
