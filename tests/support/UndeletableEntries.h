#pragma once
// A folder whose entries cannot be added, renamed or removed for the life
// of the object, for tests of what a program does when it cannot write.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes a folder's entries impossible to change while it lives: a folder
// without write permission, or (for root, whom permissions do not stop) an
// immutable one. Active() is false where neither can be had.
class TUndeletableEntries
{
public:
    explicit TUndeletableEntries(const QString &folder) : FFolder(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            FMode = ::chmod(FFolder.constData(), 0500) == 0;
            return;
        }
        const int fd = ::open(FFolder.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            FImmutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~TUndeletableEntries()
    {
        if (FMode)
            ::chmod(FFolder.constData(), 0700);
        if (FImmutable) {
            const int fd = ::open(FFolder.constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool Active() const { return FMode || FImmutable; }

private:
    QByteArray FFolder;
    bool FMode = false;
    bool FImmutable = false;
};

