#pragma once
// The mail file a message was read from, as it was when it was read.
//
// What a message hands out later (an attachment saved, printed or opened
// minutes after the message was shown) is read from the file as it is
// then. By that time another program may have deleted the file, cut it
// short or put another file in its place; the state taken when the message
// was read tells which, so that nothing is handed out from a file other
// than the one shown, and the user hears what happened to it.
//
// A file's change is judged by what changed: its identity, its size, its
// modification and change times (the change time no tool sets back), and,
// when only the times changed, its bytes: a digest of the whole file, taken
// by the reader that shows the file as it reads it (ProveRead; else
// KeepProof reads it for the digest), proves that a file touched by a
// backup or sync tool still holds what was shown. What cannot be proven the
// same is told as changed.
//
// The state keeps a descriptor of its own on the file it was taken of:
// readers that leave large data where it lies in the file (parts of a
// large MIME message, the streams of an Outlook item, TNEF attributes)
// read it through ReadAt once Change() has found the file unchanged.
// Thread-safe: the state taken is const after Take; a sameness proven
// later is kept under a lock.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct stat;
struct evp_md_ctx_st;

class TMailFileState
{
public:
    // The state of the file open on Fd, which was opened by Path (the
    // descriptor stays the caller's; the state dups its own). Null when Fd
    // is no regular file.
    static std::shared_ptr<TMailFileState> Take(const QString &Path, int Fd);
    // The same over a descriptor opened here; null when Path cannot be
    // opened as a regular file.
    static std::shared_ptr<TMailFileState> Take(const QString &Path);
    ~TMailFileState();
    TMailFileState(const TMailFileState &) = delete;
    TMailFileState &operator=(const TMailFileState &) = delete;

    const QString &Path() const { return FPath; }
    // Bytes of the file when the state was taken.
    qint64 Size() const { return FSize; }

    // Why the file at Path is no longer the file the state was taken of:
    // "The mail file "..." was deleted since it was shown" (no file at
    // Path, or the file was unlinked), "... was cut short since it was
    // shown" (the same file, now shorter, its start unchanged), "... was
    // replaced since it was shown" (another file at Path), "... was changed
    // since it was shown" (the same file, its bytes not proven the same:
    // written anew or inside, at its start or past it, grown, or no proof
    // kept). Empty when it is
    // still that file, as it was: its size and times unchanged, or its
    // times changed over the same bytes (proven by the digest, which reads
    // the whole file once a change of the times is seen). On the window's
    // thread a file larger than ProofBytes is not read: its change is told
    // there unless it was proven before (see ChangeIsQuick).
    QString Change() const;
    // Whether Change answers without reading more than ProofBytes: the
    // times are as taken or as last proven or disproven, or the file is
    // small.
    bool ChangeIsQuick() const;

    // Keeps the digest of the whole file that proves its bytes the same
    // when only its times change later; taken only while the file is still
    // as the state found it (reads the whole file: never on the window's
    // thread). Stopped, when given, is asked between pieces and gives up
    // the proof. For the reader that shows a file: a probe or a list keeps
    // none.
    void KeepProof(const std::function<bool()> &Stopped = {}) const;
    // Whether KeepProof has kept its digest.
    bool ProofKept() const;
    // The bytes At.. of the file, as a reader that shows it reads them for
    // its own use (the whole source, the pieces of a large file): given in
    // order from the first byte (bytes given again are passed over), they
    // are hashed as they come, and once the last is given the proof is kept
    // as KeepProof keeps it, without a read of its own. A gap gives up this
    // way of proving (KeepProof still can). Only for a state asked to be
    // proven so (ProveAsItIsRead): other reads hash nothing.
    void ProveRead(qint64 At, const char *Data, qsizetype N) const;
    // The offset of the next byte ProveRead takes (all before it hashed in
    // order); -1 when it takes none: not asked, given up, or done.
    qint64 ProvenUpTo() const;
    // Asks the reads of the file to prove it through ProveRead: the reader
    // that shows it asks, before anything is read; a report or an output,
    // which keep no proof, do not.
    void ProveAsItIsRead() { FProveAsRead = true; }

    // Up to N bytes from offset At of the file the state was taken of
    // (fewer only at its end), -1 when it cannot be read. Reading stops
    // with the other file readers as the program ends (FileReadStop.h).
    qsizetype ReadAt(char *To, qsizetype N, qint64 At) const;

    // The first bytes the state compares (the start of the file as read).
    static constexpr qsizetype HeadBytes = 4096;
    // A file up to this size (as much as the preview reads) is proven as it
    // is shown; a larger one beside the window once it is shown. On the
    // window's thread no larger proof is read.
    static constexpr qint64 ProofBytes = qint64(64) << 20;

private:
    // Size and times of a look at the file.
    struct TTimes
    {
        qint64 Size = 0;
        qint64 ModifiedSecs = 0, ModifiedNSecs = 0;
        qint64 ChangedSecs = 0, ChangedNSecs = 0;
        bool operator==(const TTimes &) const = default;
    };

    TMailFileState() = default;
    static TTimes TimesOf(const struct stat &St);
    // The digest of the first Bytes of the file open on Fd; empty when
    // they cannot be read whole or Stopped says so.
    static QByteArray Digest(int Fd, qint64 Bytes, const std::function<bool()> &Stopped = {});

    // Keeps the digest of the whole file as taken, for this state and for
    // the states taken later of the same file while its identity, size and
    // times hold (a mail shown again is not read again to be proven).
    void Keep(const QByteArray &Digest, const TTimes &Times) const;

    QString FPath;
    int FFd = -1;
    quint64 FDevice = 0;
    quint64 FInode = 0;
    qint64 FSize = 0;
    TTimes FTaken;
    QByteArray FHead;
    mutable std::mutex FProving;
    // Of the whole file as taken, once kept; guarded by FProving.
    mutable QByteArray FDigest;
    // Times over which the bytes were proven the same as when taken, and
    // the last over which they were found other.
    mutable std::optional<TTimes> FProven; // guarded by FProving
    mutable std::optional<TTimes> FDisproven; // guarded by FProving
    // The digest of the bytes ProveRead was given, and how many; guarded
    // by FHashing (not FProving: a piece is hashed for a while, and Change
    // on the window's thread must not wait for it).
    mutable std::mutex FHashing;
    mutable std::shared_ptr<evp_md_ctx_st> FHashed;
    mutable qint64 FHashedBytes = 0;
    mutable bool FHashGivenUp = false;
    bool FProveAsRead = false;
    mutable std::atomic<bool> FKept{false};
};

// Text of a file's change for a message: "The mail file "name" was ...".
QString MailFileChangeText(const QString &Path, const char *What);
