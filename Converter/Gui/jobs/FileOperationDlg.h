#pragma once
// The windows of copy, move and delete: the question when a name is taken
// (overwrite, skip, keep both or cancel, with "Apply to all" and both
// files' size and date), the question when a file cannot go to the trash,
// the progress window with its Cancel button, and RunFileOperation, which
// runs a list of files with all of them.
#include "FileOperation.h"
#include "framework/JobProgressDlg.h"
#include "framework/cmDialog.h"

#include <QPointer>
#include <atomic>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class TFileConflictDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TFileConflictDialog(QWidget *Parent = nullptr);

    // Shows the question modally: Source is to be copied or moved (Kind)
    // where Existing is. Closing the window cancels.
    TFileOpConflict Ask(TFileOpKind Kind, const QString &Source, const QString &Existing, bool &ApplyToAll);
    // A file's size and modification time as the dialog shows them.
    static QString FileFacts(const QString &File);

private:
    void ShowFile(QLabel *Path, QLabel *Facts, const QString &File);

    QLabel *lblHeading;
    QLabel *lblSourceCaption;
    QLabel *lblSourcePath;
    QLabel *lblSourceFacts;
    QLabel *lblExistingCaption;
    QLabel *lblExistingPath;
    QLabel *lblExistingFacts;
    QCheckBox *cbApplyToAll;
    QPushButton *btnOverwrite;
    QPushButton *btnSkip;
    QPushButton *btnKeepBoth;
    QPushButton *btnCancel;
};

// Asks whether File, which cannot go to the trash (Reason), is to be
// deleted for good; No is the default.
bool AskDeletePermanently(const QString &File, const QString &Reason, QWidget *Parent = nullptr);

// The questions of a file operation in these windows. Made on the GUI
// thread; may be asked from any thread: a worker waits while the GUI
// thread shows the question.
class TFileOpDialogQuestions : public IFileOpQuestions
{
public:
    // Parent: the window the questions belong to (may go away meanwhile).
    TFileOpDialogQuestions(TFileOpKind Kind, QWidget *Parent);
    ~TFileOpDialogQuestions() override;
    TFileOpConflict AskConflict(const QString &Source, const QString &Existing, bool &ApplyToAll) override;
    bool AskDeletePermanently(const QString &File, const QString &Reason) override;

private:
    void OnGuiThread(const std::function<void()> &Proc);

    TFileOpKind FKind;
    QPointer<QWidget> FParent;
    QObject *FContext; // owned; lives on the GUI thread
};

// The progress of a file operation: "file n of N", the current name, a
// bar and Cancel; for a large file the bytes copied so far. It follows the
// rule of every progress window (JobProgressDlg): it never shows over a
// question of its work.
class TFileOperationProgressDialog : public TJobProgressDialog
{
    Q_OBJECT
public:
    TFileOperationProgressDialog(TFileOpKind Kind, const QString &DestFolder, QWidget *Parent = nullptr);

    void SetProgress(int Done, int Total, const QString &Current);
    // How much of the current file is done (Total < 0: unknown); shown
    // for files large enough to take a while.
    void SetFileBytes(qint64 Done, qint64 Total);
    // A file this large (bytes) shows its own progress.
    static constexpr qint64 LargeFile = 16 * 1024 * 1024;

protected:
    void Cancelled() override;

private:
    void ShowBytes();

    TFileOpKind FKind;
    QLabel *lblAction;
    QLabel *lblFile;
    QLabel *lblDest;
    QLabel *lblCount;
    QLabel *lblBytes;
    QProgressBar *pbFiles;
    QProgressBar *pbBytes;
    QPushButton *btnCancel;
    int FFilesDone = 0, FFilesTotal = 1;
    qint64 FBytesDone = 0;
    qint64 FBytesTotal = -1;
};

// Tells the user at the end of a copy, move or delete that Failures.size()
// of Total files failed: the first reasons, and a button that opens the
// job's log (LogFile; none when empty).
void ShowFileOpFailures(TFileOpKind Kind, int Total, const QStringList &Failures, const QString &LogFile,
                        QWidget *Parent = nullptr);
// The texts of that message: its instruction and its content.
QString FileOpFailureHeading(TFileOpKind Kind, int Failed, int Total);
QString FileOpFailureDetails(const QStringList &Failures);

// Runs the operation over Files with the progress window and the questions
// above, keeping the windows responsive (the files are handled on a worker
// thread); answers one result per file. Parent: the window that owns the
// progress window (none: the main window).
std::vector<TFileOpItemResult> RunFileOperation(TFileOpKind Kind, const QStringList &Files, const QString &DestFolder,
                                                QWidget *Parent);
