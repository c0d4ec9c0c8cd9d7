#pragma once
// Copy, move and delete of the user's mail files, one file at a time and
// each file complete or not at all. Nothing here runs a process or a shell.
//
// - Copy writes into a hidden temporary file in the destination folder
//   (created exclusively; its name is no mail name, so a leftover after a
//   crash is never listed as mail), flushes it to disk and renames it into
//   place. An overwrite replaces the target by that rename, so the old file
//   stays whole until the new one is.
// - Move renames. Across file systems it copies as above, checks the size,
//   and removes the source only after the copy is in place.
// - Delete moves the file to the desktop trash. A file that cannot go to
//   the trash is deleted for good only when the user says so.
// - A file inside a ZIP archive ("/data/mail.zip/inbox/a.eml") is copied
//   out the same way, by its entry's name; it is never moved or deleted
//   (that would mean rewriting the archive): such a file fails with a
//   message that says so.
// - A name that is taken asks: overwrite, skip or keep both (" (n)" before
//   the extension), with "apply to all"; without questions both are kept.
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

enum class TFileOpKind { Copy, Move, Delete };
class TCopyInput;
enum class TFileOpConflict { Overwrite, Skip, KeepBoth, Cancel };
enum class TFileOpStatus { Done, Skipped, Failed, Cancelled };

// What became of one file. Target: where the file is now (for a delete the
// file in the trash; empty when nothing was written). Error: an English
// message naming the file and the reason, for Failed (and for files that a
// cancel left alone).
struct TFileOpItemResult
{
    QString Source;
    QString Target;
    TFileOpStatus Status = TFileOpStatus::Failed;
    QString Error;
};

// The questions an operation asks, on the thread that runs it.
class IFileOpQuestions
{
public:
    virtual ~IFileOpQuestions() = default;
    // Source is to go where Existing is. ApplyToAll (false on entry): set to
    // give the same answer for the rest of the run.
    virtual TFileOpConflict AskConflict(const QString &Source, const QString &Existing, bool &ApplyToAll) = 0;
    // File could not go to the trash (Reason says why): true deletes it for
    // good, false keeps it.
    virtual bool AskDeletePermanently(const QString &File, const QString &Reason) = 0;
};

class TFileOperation
{
public:
    // DestFolder: where copies and moves go (made when missing; unused by
    // Delete). Questions: not owned, outlives the operation; null asks
    // nothing (conflicts keep both, a failed trash fails the file).
    TFileOperation(TFileOpKind Kind, const QString &DestFolder, IFileOpQuestions *Questions);

    // One file. A cancel (by a question's answer or the cancel flag) answers
    // Cancelled, and every later call answers Cancelled too.
    TFileOpItemResult ProcessFile(const QString &Source);

    // Every file in order; one result per source. Progress is called before
    // each file (Done = files finished so far) and once at the end; false
    // stops the run before the next file, and the files not reached answer
    // Cancelled. Files done stay done.
    std::vector<TFileOpItemResult> Run(const QStringList &Sources,
                                       const std::function<bool(int Done, int Total, const QString &Current)> &Progress);

    // A flag another thread may set to stop the run, also within a file
    // being copied (its partial copy is removed). Not owned.
    void SetCancelFlag(const std::atomic<bool> *Flag) { FCancelFlag = Flag; }
    // Told, on the thread that runs the operation, how much of the file
    // being copied is written (Done bytes of Total; Total -1 when
    // unknown): after every block of a copy. Empty: not told.
    void SetOnBytes(std::function<void(qint64 Done, qint64 Total)> Handler) { FOnBytes = std::move(Handler); }
    bool Cancelled() const;

    TFileOpKind Kind() const { return FKind; }
    QString DestFolder() const { return FDestFolder; }

    // The name the operation writes a copy under before it is complete: a
    // hidden name that no mail list takes for mail.
    static bool IsTemporaryName(const QString &FileName);
    // Removes from Folder the temporary files that runs of the program
    // left when they died mid-file (names of IsTemporaryName, plain files
    // of this user that no running copy holds); never any other file.
    // Answers how many went. A copy or move does it once per destination.
    static int RemoveLeftovers(const QString &Folder);
    // Name with " (n)" before its extension for the first n from 1 on that
    // names nothing in its folder.
    static QString FreeNameFor(const QString &Name);

    // Test hooks, process-wide. The write fault hook is asked after each
    // block written to a copy with the bytes written so far; true makes the
    // write fail there. Simulated cross-device moves copy instead of
    // renaming. Empty / false: off.
    static void SetWriteFaultHook(std::function<bool(qint64 BytesWritten)> Hook);
    static void SetSimulateCrossDevice(bool On);

private:
    // ArchiveItem: Source is an entry of a ZIP archive, copied out (never
    // moved); its copy goes beside the archive without a destination.
    TFileOpItemResult Transfer(const QString &Source, bool ArchiveItem);
    TFileOpItemResult Delete(const QString &Source);
    // The answer for a taken name: the stored "apply to all" answer, the
    // user's, or KeepBoth without questions.
    TFileOpConflict ResolveConflict(const QString &Source, const QString &Existing);
    // Copies Input (the bytes of Source) into a new temporary file in the
    // destination folder and puts it at Target (replacing it when Replace).
    // Throws nothing; Failed with Error set, the temporary file removed.
    enum class TPlaceResult { Placed, Exists, Failed, Cancelled };
    TPlaceResult CopyInto(TCopyInput &Input, const QString &Source, const QString &Target, bool Replace,
                          QString &Error);

    TFileOpKind FKind;
    QString FDestFolder;
    IFileOpQuestions *FQuestions; // not owned
    const std::atomic<bool> *FCancelFlag = nullptr; // not owned
    std::function<void(qint64, qint64)> FOnBytes;
    std::optional<TFileOpConflict> FConflictForAll;
    QSet<QString> FCleanedFolders;
    bool FCancelled = false;
};
