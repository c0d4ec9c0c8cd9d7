#pragma once
// Files by the bytes of their names, through the system calls alone, so that
// tests of names that are no UTF-8 check the disk without the code under
// test (and without Qt, which cannot reach such names).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <ftw.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// The bytes of a folder path that Qt made (an ordinary temporary folder).
inline QByteArray RawPath(const QString &Folder, const QByteArray &Name)
{
    return QFile::encodeName(Folder) + '/' + Name;
}

inline bool WriteRawFile(const QByteArray &Path, const QByteArray &Data)
{
    const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, Data.constData(), size_t(Data.size())) == ssize_t(Data.size());
    return ::close(fd) == 0 && ok;
}

// Empty when the file cannot be read.
inline QByteArray ReadRawFile(const QByteArray &Path)
{
    QByteArray result;
    const int fd = ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        result.append(buffer, n);
    ::close(fd);
    return result;
}

inline bool RawExists(const QByteArray &Path)
{
    struct stat st{};
    return ::lstat(Path.constData(), &st) == 0;
}

// The names in a folder, sorted, "." and ".." left out.
inline QList<QByteArray> RawFolderNames(const QByteArray &Folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(Folder.constData())) {
        while (const dirent *e = ::readdir(dir))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes Path and everything below it, whatever the names' bytes (Qt's
// temporary folders cannot remove names that are no UTF-8).
inline void RemoveRawTree(const QByteArray &Path)
{
    ::nftw(
        Path.constData(),
        [](const char *p, const struct stat *, int type, struct FTW *) {
            if (type == FTW_DP)
                ::rmdir(p);
            else
                ::unlink(p);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// The entries made in some folders (by their bytes) while it lives, read
// at once: which folder a probe file went into, say.
class TCreationWatch
{
public:
    explicit TCreationWatch(const QList<QByteArray> &Folders) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QByteArray &folder : Folders)
            FWatches << std::pair<int, QByteArray>{::inotify_add_watch(FFd, folder.constData(), IN_CREATE), folder};
    }
    ~TCreationWatch() { ::close(FFd); }
    TCreationWatch(const TCreationWatch &) = delete;
    TCreationWatch &operator=(const TCreationWatch &) = delete;

    bool IsOpen() const
    {
        if (FFd < 0)
            return false;
        for (const auto &w : FWatches)
            if (w.first < 0)
                return false;
        return true;
    }
    // The folders, each once for every entry made in it since the last call.
    QList<QByteArray> Take()
    {
        QList<QByteArray> made;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(FFd, buffer, sizeof buffer)) > 0)
            for (char *p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
                for (const auto &w : FWatches)
                    if (w.first == reinterpret_cast<inotify_event *>(p)->wd)
                        made << w.second;
        return made;
    }

private:
    int FFd;
    QList<std::pair<int, QByteArray>> FWatches;
};
