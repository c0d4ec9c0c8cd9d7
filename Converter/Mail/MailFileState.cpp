/*
 * Fixes the identity of an open regular file as device, inode, size, modification time and first
 * bytes, and later judges whether its path still leads to the same unwritten file. Take by path
 * opens the file and hands over to Take by descriptor, which fills the state. Change looks at the
 * path first and then at the held descriptor. ReadAt does not call Change, so a caller must ask
 * that first.
 */
#include "MailFileState.h"

#include "FileNameBytes.h"
#include "FileReadStop.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to n bytes at offset at, as many as there are.
qsizetype ReadFully(int fd, char *to, qsizetype n, qint64 at)
{
    // pread leaves the file offset alone, which matters because a duplicated descriptor shares its
    // offset with the caller's.
    qsizetype got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, size_t(n - got), off_t(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        // An error after some bytes yields the short count; -1 means nothing was read.
        if (r < 0)
            return got > 0 ? got : -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

} // namespace

QString MailFileChangeText(const QString &Path, const char *What)
{
    return QStringLiteral("The mail file \"%1\" was %2 since it was shown")
        .arg(DisplayFileName(Path), QLatin1String(What));
}

std::shared_ptr<TMailFileState> TMailFileState::Take(const QString &Path, int Fd)
{
    if (Fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // Holding the file open also keeps its inode number from being reused, so a later match in
    // Change means the same file.
    const int own = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    std::shared_ptr<TMailFileState> state(new TMailFileState());
    state->FPath = Path;
    state->FFd = own;
    state->FDevice = quint64(st.st_dev);
    state->FInode = quint64(st.st_ino);
    state->FSize = qint64(st.st_size);
    state->FModifiedSecs = qint64(st.st_mtim.tv_sec);
    state->FModifiedNSecs = qint64(st.st_mtim.tv_nsec);
    state->FHead.resize(qMin<qint64>(HeadBytes, state->FSize));
    const qsizetype got = ReadFully(own, state->FHead.data(), state->FHead.size(), 0);
    // A failed read (-1) leaves an empty head rather than a negative size.
    state->FHead.resize(qMax<qsizetype>(0, got));
    return state;
}

std::shared_ptr<TMailFileState> TMailFileState::Take(const QString &Path)
{
    int fd;
    do
        fd = ::open(EncodeFileName(Path).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    auto state = Take(Path, fd);
    ::close(fd);
    return state;
}

TMailFileState::~TMailFileState()
{
    if (FFd >= 0)
        ::close(FFd);
}

QString TMailFileState::Change() const
{
    struct stat now {};
    struct stat held {};
    if (::stat(EncodeFileName(FPath).constData(), &now) != 0)
        return MailFileChangeText(FPath, "deleted");
    // Another file under the name: the one read may be gone or linked
    // elsewhere, but it is no longer the file the name stands for.
    if (quint64(now.st_dev) != FDevice || quint64(now.st_ino) != FInode)
        return MailFileChangeText(FPath, "replaced");
    if (::fstat(FFd, &held) != 0)
        return MailFileChangeText(FPath, "deleted");
    const bool sameTime = qint64(held.st_mtim.tv_sec) == FModifiedSecs && qint64(held.st_mtim.tv_nsec) == FModifiedNSecs;
    if (qint64(held.st_size) == FSize && sameTime)
        return QString();
    // The same file, written since: cut short when what is left of its
    // start is as it was, else written anew.
    QByteArray head(qMin<qint64>(FHead.size(), qint64(held.st_size)), Qt::Uninitialized);
    const qsizetype got = ReadFully(FFd, head.data(), head.size(), 0);
    // Taken at 10000 bytes and now 3000, the 3000 bytes left are compared with the first 3000 of
    // the head: equal means "cut short". Grown to 12000, it is "replaced" whatever its start.
    const bool sameStart = got == head.size() && head == FHead.left(head.size());
    if (qint64(held.st_size) < FSize && sameStart)
        return MailFileChangeText(FPath, "cut short");
    return MailFileChangeText(FPath, "replaced");
}

qsizetype TMailFileState::ReadAt(char *To, qsizetype N, qint64 At) const
{
    if (FileReadsStopped())
        return -1;
    return ReadFully(FFd, To, N, At);
}
