#include "RunFolders.h"
#include "FileNameBytes.h"

#include "xFileUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const RunFolderLockName = ".lock";

namespace {

// A folder without a lock file is left alone while it may still be in the
// making (made, not yet locked) or in use by a program without locks.
constexpr qint64 UnlockedFolderAgeSecs = 3600;

QString RunFolderLockFile(const QString &Folder)
{
    return IncludeTrailingSlash(Folder) + QLatin1String(RunFolderLockName);
}

} // namespace

int LockRunFolder(const QString &Folder)
{
    const QByteArray name = EncodeFileName(RunFolderLockFile(Folder));
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void UnlockRunFolder(int &Fd)
{
    if (Fd >= 0)
        ::close(Fd); // closing the last descriptor lets the lock go
    Fd = -1;
}

bool IsRunFolderAbandoned(const QString &Folder, const std::function<bool(const QString &Name)> &WithoutLock)
{
    struct stat st{};
    const QByteArray path = EncodeFileName(ExcludeTrailingSlash(Folder));
    // Only a real folder of this user; a link leads elsewhere.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    const int fd = ::open(EncodeFileName(RunFolderLockFile(Folder)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return false;
        if (WithoutLock)
            return WithoutLock(QFileInfo(QString::fromLocal8Bit(path)).fileName());
        return QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtime) > UnlockedFolderAgeSecs;
    }
    // Taking the lock for a moment only tells whether a run holds it; the
    // folder is removed (and the lock file with it) by the caller.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

int RemoveAbandonedRunFolders(const QString &Parent, const QString &Pattern, const QString &Keep,
                              const std::function<bool(const QString &Name)> &WithoutLock)
{
    if (Parent.isEmpty())
        return 0;
    const QString keep = Keep.isEmpty() ? QString() : QFileInfo(ExcludeTrailingSlash(Keep)).absoluteFilePath();
    int removed = 0;
    const QDir parent(Parent);
    for (const QString &name : parent.entryList({Pattern}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString folder = parent.absoluteFilePath(name);
        if (folder == keep || !IsRunFolderAbandoned(folder, WithoutLock))
            continue;
        if (DeleteFolderTree(folder, true, true))
            ++removed;
    }
    return removed;
}
