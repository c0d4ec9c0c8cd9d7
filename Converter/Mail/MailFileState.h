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
// The state keeps a descriptor of its own on the file it was taken of:
// readers that leave large data where it lies in the file (parts of a
// large MIME message, the streams of an Outlook item, TNEF attributes)
// read it through ReadAt once Change() has found the file unchanged.
// Thread-safe: every member is const after Take.
#include <QByteArray>
#include <QString>
#include <memory>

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
    // replaced since it was shown" (another file at Path, or the file
    // written anew). Empty when it is still that file, as it was.
    QString Change() const;

    // Up to N bytes from offset At of the file the state was taken of
    // (fewer only at its end), -1 when it cannot be read. Reading stops
    // with the other file readers as the program ends (FileReadStop.h).
    qsizetype ReadAt(char *To, qsizetype N, qint64 At) const;

    // The first bytes the state compares (the start of the file as read).
    static constexpr qsizetype HeadBytes = 4096;

private:
    TMailFileState() = default;
    QString FPath;
    int FFd = -1;
    quint64 FDevice = 0;
    quint64 FInode = 0;
    qint64 FSize = 0;
    qint64 FModifiedSecs = 0;
    qint64 FModifiedNSecs = 0;
    QByteArray FHead;
};

// Text of a file's change for a message: "The mail file "name" was ...".
QString MailFileChangeText(const QString &Path, const char *What);
