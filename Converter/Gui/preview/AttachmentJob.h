#pragma once
// Attachments handed out beside the window (Save, Save all, Print, the
// copy a page previews): the reading and writing run on a worker while the
// window keeps answering; work that lasts longer than the progress window's
// delay shows what is written with Cancel (the rule of every progress
// window, JobProgressDlg). Cancel, the close box after Yes and a quit stop
// the work at its next piece: it raises EHandOutCancelled and its writer
// keeps nothing.
#include "message/AttachHandOut.h"
#include "framework/JobProgressDlg.h"

#include <atomic>
#include <functional>
#include <mutex>

class QLabel;
class QProgressBar;
class QPushButton;

class TAttachmentProgressDialog : public TJobProgressDialog
{
    Q_OBJECT
public:
    TAttachmentProgressDialog(const QString &Title, QWidget *Parent = nullptr);
    // The file being written and the bytes written of it (Whole -1: not
    // known).
    void SetFile(const QString &Name);
    // What the work does ("Writing the attachment" unless told).
    void SetAction(const QString &Text);
    void SetBytes(qint64 Done, qint64 Whole);

protected:
    void Cancelled() override;

private:
    QLabel *lblAction;
    QLabel *lblFile;
    QProgressBar *pbBytes;
    QPushButton *btnCancel;
};

// What a piece of attachment work tells as it goes: the file it writes and
// its bytes. Steps come from the worker; answering false stops the work.
class TAttachmentWork
{
public:
    // The step of HandOutAttachment for the file Name.
    THandOutStep StepFor(const QString &Name);
    // What the work does from now on, for the progress window.
    void SetAction(const QString &Text);

private:
    friend void RunAttachmentWork(QWidget *, const QString &, const std::function<void(TAttachmentWork &)> &);
    std::atomic<bool> FCancel{false};
    std::atomic<qint64> FDone{0}, FWhole{-1};
    std::mutex FMutex;
    QString FName; // guarded by FMutex
    QString FAction; // guarded by FMutex
};

// Runs Work on a worker with a progress window titled Title over Parent,
// serving the window's events meanwhile; passes on what Work raised
// (EHandOutCancelled after Cancel or a quit).
void RunAttachmentWork(QWidget *Parent, const QString &Title, const std::function<void(TAttachmentWork &)> &Work);

// On the worker of RunAttachmentWork: reads the parts of a large mail past
// its start (ReadWholeParts), or waits for the reading under way beside the
// window; false with the reason when the mail cannot be read whole. Cancel
// stops the waiting (EHandOutCancelled); the reading ends by itself. The
// parts join the message's list with AdoptWholeParts, on the window's
// thread, afterwards.
bool WaitForWholeParts(const std::shared_ptr<IMailWholeParts> &Whole, TAttachmentWork &Work, QString &Error);
