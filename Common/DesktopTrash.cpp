#include "DesktopTrash.h"

#include "FileNameBytes.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a record adds to the name of the file it describes.
const QByteArray TrashInfoSuffix(".trashinfo");
// How many names a trashing tries before it gives up: the first free one
// among "name", "name (1)", ... is found long before.
constexpr int MaxTrashNames = 10000;
// An "extension" longer than this is part of the name: it is not kept
// whole when the name has to be shortened.
constexpr int MaxTrashExtension = 32;

QString TrashErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error)).toLower();
}

bool TrashLStat(const QByteArray &Path, struct stat &St)
{
    return ::lstat(Path.constData(), &St) == 0;
}

// A folder of ours inside a trash, made private when missing. In the home
// trash the user's own links are followed; on a volume others share, a
// link or another user's folder could lead the files elsewhere, so there
// it must be a real folder of this user.
bool TrashFolderReady(const QByteArray &Path, bool Shared)
{
    if (::mkdir(Path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    const bool found = Shared ? TrashLStat(Path, st) && st.st_uid == ::geteuid() : ::stat(Path.constData(), &st) == 0;
    return found && S_ISDIR(st.st_mode);
}

// A trash folder with its "files" and "info", made when missing.
bool TrashReady(const QByteArray &Trash, bool Shared)
{
    return TrashFolderReady(Trash, Shared) && TrashFolderReady(Trash + "/files", Shared) &&
           TrashFolderReady(Trash + "/info", Shared);
}

dev_t TrashDevice(const QByteArray &Path, bool &Ok)
{
    struct stat st{};
    Ok = ::stat(Path.constData(), &st) == 0;
    return st.st_dev;
}

// The absolute path of Path in bytes, "." and ".." resolved by the text
// alone (the file itself may be a link: it is the link that is trashed).
QByteArray TrashAbsolute(const QString &Path)
{
    const QString absolute = QDir::isAbsolutePath(Path) ? Path : QDir::currentPath() + QLatin1Char('/') + Path;
    return EncodeFileName(QDir::cleanPath(absolute));
}

QByteArray TrashFolderOf(const QByteArray &Absolute)
{
    const qsizetype slash = Absolute.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : Absolute.left(slash);
}

// The folder with its links resolved; empty when it cannot be.
QByteArray TrashRealFolder(const QByteArray &Folder)
{
    char *real = ::realpath(Folder.constData(), nullptr);
    if (!real)
        return QByteArray();
    QByteArray result(real);
    std::free(real);
    return result;
}

// The top folder of the volume that holds Folder (a real path): the last
// folder upwards before the volume changes.
QByteArray TrashTopDir(const QByteArray &Folder, dev_t Device)
{
    QByteArray top = Folder;
    while (top != "/") {
        const QByteArray parent = TrashFolderOf(top);
        struct stat st{};
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != Device)
            break;
        top = parent;
    }
    return top;
}

// The first Max bytes of Name, never cutting a UTF-8 sequence in two.
QByteArray TrashCut(const QByteArray &Name, qsizetype Max)
{
    if (Name.size() <= Max)
        return Name;
    qsizetype cut = qMax<qsizetype>(Max, 1);
    for (int back = 0; back < 3 && cut > 1 && (uchar(Name.at(cut)) & 0xC0) == 0x80; ++back)
        --cut;
    return Name.left(cut);
}

bool TrashWriteAll(int Fd, const QByteArray &Data)
{
    const char *p = Data.constData();
    qsizetype left = Data.size();
    while (left > 0) {
        const ssize_t n = ::write(Fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The record of a trashed file, written whole under a private name in the
// "info" folder; its name goes to the real record by a hard link, which
// makes the complete record appear at once and fails when the name is
// taken. Volumes without hard links get the record created exclusively
// and written in place.
class TTrashInfoWriter
{
public:
    TTrashInfoWriter(const QByteArray &InfoFolder, const QByteArray &Content) : FContent(Content)
    {
        FTemp = InfoFolder + "/.tarrowind-XXXXXX";
        const int fd = ::mkostemp(FTemp.data(), O_CLOEXEC);
        if (fd < 0) {
            FError = errno;
            FTemp.clear();
            return;
        }
        const bool written = TrashWriteAll(fd, Content);
        if (!written)
            FError = errno;
        if (::close(fd) != 0 && written)
            FError = errno;
        if (FError != 0) {
            ::unlink(FTemp.constData());
            FTemp.clear();
        }
    }
    ~TTrashInfoWriter()
    {
        if (!FTemp.isEmpty())
            ::unlink(FTemp.constData());
    }
    TTrashInfoWriter(const TTrashInfoWriter &) = delete;
    TTrashInfoWriter &operator=(const TTrashInfoWriter &) = delete;

    // 0 when the record could not be made at all, else the errno of a
    // failed creation.
    int Error() const { return FError; }

    // Creates the record Path: 0, EEXIST when the name is taken, or the
    // errno.
    int Create(const QByteArray &Path)
    {
        if (!FTemp.isEmpty() && !FNoLinks) {
            if (::link(FTemp.constData(), Path.constData()) == 0)
                return 0;
            if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
                return errno;
            FNoLinks = true;
        }
        const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        const bool written = TrashWriteAll(fd, FContent);
        const int error = written ? 0 : errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(Path.constData());
            return error != 0 ? error : EIO;
        }
        return 0;
    }

private:
    QByteArray FContent;
    QByteArray FTemp;
    int FError = 0;
    bool FNoLinks = false;
};

// rename() that never replaces: 0, or the errno.
int TrashRenameNoReplace(const QByteArray &From, const QByteArray &To)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, From.constData(), AT_FDCWD, To.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    if (::link(From.constData(), To.constData()) != 0)
        return errno;
    ::unlink(From.constData());
    return 0;
}

} // namespace

bool FindTrashFor(const QString &Path, TTrashLocation &Location, QString &Error)
{
    Location = TTrashLocation();
    const QByteArray absolute = TrashAbsolute(Path);
    struct stat file{};
    if (!TrashLStat(absolute, file)) {
        Error = TrashErrnoText(errno);
        return false;
    }

    // The home trash, for a file on the volume of the user's data folder
    // (or, while that folder is missing, of the folder it would be made
    // in): a trash that cannot be made there is no reason to use another.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) {
        Error = QStringLiteral("there is no trash folder");
        return false;
    }
    QByteArray existing = EncodeFileName(QDir::cleanPath(data));
    struct stat dataSt{};
    while (::stat(existing.constData(), &dataSt) != 0 && existing != "/")
        existing = TrashFolderOf(existing);
    if (dataSt.st_dev == file.st_dev) {
        const QByteArray home = EncodeFileName(QDir::cleanPath(data)) + "/Trash";
        if (!QDir().mkpath(data) || !TrashReady(home, false)) {
            Error = QStringLiteral("there is no trash folder");
            return false;
        }
        Location.Trash = DecodeFileName(home);
        return true;
    }

    // Another volume: the trash at its top.
    const QByteArray folder = TrashRealFolder(TrashFolderOf(absolute));
    if (folder.isEmpty()) {
        Error = TrashErrnoText(errno);
        return false;
    }
    const QByteArray top = TrashTopDir(folder, file.st_dev);
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(uint(::geteuid()));
    QList<QByteArray> candidates;
    // A shared ".Trash" counts only as the administrator made it: a real
    // folder with the sticky bit, so that users cannot take each other's
    // folders.
    struct stat shared{};
    if (TrashLStat(base + "/.Trash", shared) && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX))
        candidates << base + "/.Trash/" + uid;
    candidates << base + "/.Trash-" + uid;
    for (const QByteArray &trash : candidates) {
        bool known = false;
        if (TrashReady(trash, true) && TrashDevice(trash, known) == file.st_dev && known) {
            Location.Trash = DecodeFileName(trash);
            Location.TopDir = DecodeFileName(top);
            return true;
        }
    }
    Error = QStringLiteral("the volume of the file has no trash that can be used");
    return false;
}

bool MoveFileIntoTrash(const QString &Path, const TTrashLocation &Location, QString &TrashedPath, QString &Error)
{
    const QByteArray absolute = TrashAbsolute(Path);
    const QByteArray name = absolute.mid(absolute.lastIndexOf('/') + 1);
    if (name.isEmpty()) {
        Error = QStringLiteral("there is no file of that name");
        return false;
    }
    // The path the desktop restores the file to: in a volume's own trash
    // relative to the volume's top (the volume may be mounted elsewhere
    // next time).
    QByteArray recorded = absolute;
    if (!Location.TopDir.isEmpty()) {
        const QByteArray top = EncodeFileName(Location.TopDir);
        const QByteArray real = TrashRealFolder(TrashFolderOf(absolute));
        const QByteArray prefix = top == "/" ? top : top + '/';
        if (!real.isEmpty() && (real + '/').startsWith(prefix))
            recorded = (real + '/' + name).mid(prefix.size());
    }
    const QByteArray content = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate=" +
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                               "\n";
    const QByteArray trash = EncodeFileName(Location.Trash);
    const QByteArray files = trash + "/files/";
    const QByteArray infos = trash + "/info/";
    TTrashInfoWriter writer(trash + "/info", content);
    if (writer.Error() != 0) {
        Error = TrashErrnoText(writer.Error());
        return false;
    }

    // Every name of the trash must leave room for its record's suffix.
    long nameMax = ::pathconf(infos.constData(), _PC_NAME_MAX);
    if (nameMax <= 0 || nameMax > NAME_MAX)
        nameMax = NAME_MAX;
    const qsizetype maxName = nameMax - TrashInfoSuffix.size();
    const qsizetype dot = name.lastIndexOf('.');
    const bool hasExt = dot > 0 && name.size() - dot <= MaxTrashExtension;
    const QByteArray stem = hasExt ? name.left(dot) : name;
    const QByteArray ext = hasExt ? name.mid(dot) : QByteArray();

    for (int n = 0; n < MaxTrashNames; ++n) {
        const QByteArray number = n == 0 ? QByteArray() : " (" + QByteArray::number(n) + ')';
        const QByteArray entry = TrashCut(stem, maxName - number.size() - ext.size()) + number + ext;
        const QByteArray info = infos + entry + TrashInfoSuffix;
        const int created = writer.Create(info);
        if (created == EEXIST)
            continue;
        if (created != 0) {
            Error = TrashErrnoText(created);
            return false;
        }
        const QByteArray target = files + entry;
        struct stat st{};
        if (TrashLStat(target, st)) {
            // A file in the trash without its record: it keeps its name.
            ::unlink(info.constData());
            continue;
        }
        const int moved = TrashRenameNoReplace(absolute, target);
        if (moved == EEXIST) {
            ::unlink(info.constData());
            continue;
        }
        if (moved != 0) {
            ::unlink(info.constData());
            Error = moved == EXDEV ? QStringLiteral("the file is on another volume than the trash")
                                   : TrashErrnoText(moved);
            return false;
        }
        TrashedPath = DecodeFileName(target);
        return true;
    }
    Error = QStringLiteral("the trash holds too many files of that name");
    return false;
}

bool MoveFileToTrash(const QString &Path, QString &TrashedPath, QString &Error)
{
    TTrashLocation location;
    return FindTrashFor(Path, location, Error) && MoveFileIntoTrash(Path, location, TrashedPath, Error);
}
