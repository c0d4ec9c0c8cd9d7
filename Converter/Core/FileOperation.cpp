#include "FileOperation.h"

#include "ArchiveItems.h"
#include "FileNameBytes.h"
#include "DesktopTrash.h"
#include "xFileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<bool(qint64)> &WriteFaultHook()
{
    static std::function<bool(qint64)> hook;
    return hook;
}

std::atomic<bool> SimulateCrossDevice{false};

const QLatin1String TempPrefix(".~tarrowind-");
const QLatin1String TempSuffix(".part");
constexpr qint64 BlockSize = 1024 * 1024;
// Names that turn out taken between the check and the rename are checked
// again this many times before the file fails.
constexpr int MaxNameAttempts = 100;

// Paths reach the system by the bytes of their names, so that a name that
// is no UTF-8 is copied, moved and deleted as itself.
QByteArray Native(const QString &Path)
{
    return EncodeFileName(Path);
}

QString ShownFileOperation(const QString &Path)
{
    return QDir::toNativeSeparators(DisplayFileName(Path));
}

QString Reason(int Error)
{
    const QString text = GetLastErrorText(Error);
    return text.isEmpty() ? QStringLiteral("error %1").arg(Error) : text;
}

bool LStat(const QString &Path, struct stat &St)
{
    return ::lstat(Native(Path).constData(), &St) == 0;
}

// Whether something of that name is there. A name that cannot be checked
// counts as free: the write that follows never replaces anything and
// reports the real error.
bool NameTaken(const QString &Path)
{
    struct stat st{};
    return LStat(Path, st);
}

QString FolderOf(const QString &Path)
{
    return QFileInfo(Path).absolutePath();
}

// Makes what was renamed or removed in Folder last across a power cut.
void SyncFolder(const QString &Folder)
{
    const int fd = ::open(Native(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// rename() that never replaces: 0, or the errno.
int RenameNoReplace(const QString &From, const QString &To)
{
    const QByteArray from = Native(From);
    const QByteArray to = Native(To);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    // File systems without an atomic no-replace rename: a second name, then
    // the first one goes. link() fails when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

int RenameReplace(const QString &From, const QString &To)
{
    return ::rename(Native(From).constData(), Native(To).constData()) == 0 ? 0 : errno;
}

bool WriteAll(int Fd, const char *Data, qint64 Size)
{
    while (Size > 0) {
        const ssize_t n = ::write(Fd, Data, size_t(Size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data += n;
        Size -= n;
    }
    return true;
}

TFileOpItemResult Result(const QString &Source, TFileOpStatus Status, const QString &Target = QString(),
                         const QString &Error = QString())
{
    return TFileOpItemResult{Source, Target, Status, Error};
}

TFileOpItemResult CancelledResult(const QString &Source)
{
    return Result(Source, TFileOpStatus::Cancelled, QString(),
                  QStringLiteral("\"%1\" was left as it was: the operation was cancelled.").arg(ShownFileOperation(Source)));
}

} // namespace

// What a copy reads: a file on disk, or an entry of a ZIP archive.
class TCopyInput
{
public:
    virtual ~TCopyInput() = default;
    virtual bool Open(QString &Error) = 0;
    // The expected size (a block size hint); -1 when unknown.
    virtual qint64 SizeHint() const = 0;
    // Bytes read, 0 at the end, -1 with Error.
    virtual qint64 Read(char *Data, qint64 Size, QString &Error) = 0;
    // Whether the bytes read (Written) are the whole source as it was opened.
    virtual bool Whole(qint64 Written, QString &Error) = 0;
    // Gives the finished copy (open as Fd) the source's permissions and times.
    virtual void Stamp(int Fd) = 0;
};

namespace {

class TFileInput : public TCopyInput
{
public:
    explicit TFileInput(const QString &Source) : FSource(Source) {}
    ~TFileInput() override
    {
        if (FIn >= 0)
            ::close(FIn);
    }
    bool Open(QString &Error) override
    {
        FIn = ::open(Native(FSource).constData(), O_RDONLY | O_CLOEXEC);
        if (FIn < 0) {
            Error = QStringLiteral("Could not read \"%1\": %2.").arg(ShownFileOperation(FSource), Reason(errno));
            return false;
        }
        if (::fstat(FIn, &FSt) != 0 || !S_ISREG(FSt.st_mode)) {
            Error = QStringLiteral("\"%1\" is not a file.").arg(ShownFileOperation(FSource));
            return false;
        }
        return true;
    }
    qint64 SizeHint() const override { return FSt.st_size; }
    qint64 Read(char *Data, qint64 Size, QString &Error) override
    {
        for (;;) {
            const ssize_t n = ::read(FIn, Data, size_t(Size));
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                Error = QStringLiteral("Could not read \"%1\": %2.").arg(ShownFileOperation(FSource), Reason(errno));
                return -1;
            }
        }
    }
    bool Whole(qint64 Written, QString &Error) override
    {
        // The copy must hold what the source held when we opened it.
        struct stat now{};
        if (::fstat(FIn, &now) != 0 || now.st_size != Written || now.st_size != FSt.st_size ||
            now.st_mtim.tv_sec != FSt.st_mtim.tv_sec || now.st_mtim.tv_nsec != FSt.st_mtim.tv_nsec) {
            Error = QStringLiteral("\"%1\" changed while it was being copied; the copy was not kept.").arg(ShownFileOperation(FSource));
            return false;
        }
        return true;
    }
    void Stamp(int Fd) override
    {
        // The copy keeps the source's permissions and times, as a moved file does.
        ::fchmod(Fd, FSt.st_mode & 07777);
        const struct timespec times[2] = {FSt.st_atim, FSt.st_mtim};
        ::futimens(Fd, times);
    }

private:
    QString FSource;
    int FIn = -1;
    struct stat FSt{};
};

// The process's file creation mask, read without changing it (umask()
// would set it, for a moment, for every thread); 022 when it cannot be read.
mode_t CreationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    return 022;
}

// An entry of a ZIP archive, read through the archive's bounded reader.
class TArchiveItemInput : public TCopyInput
{
public:
    explicit TArchiveItemInput(const QString &Item) : FItem(Item) {}
    bool Open(QString &Error) override { return FReader.Open(FItem, TArchiveItemLimits::MaxMemberSize, Error); }
    qint64 SizeHint() const override { return FReader.DeclaredSize(); }
    qint64 Read(char *Data, qint64 Size, QString &Error) override { return FReader.Read(Data, Size, Error); }
    // The reader checks the size the archive declares and the data's checksum.
    bool Whole(qint64, QString &) override { return true; }
    void Stamp(int Fd) override
    {
        // The copy is the user's own file now: their default permissions, and
        // the time the archive gives the entry.
        ::fchmod(Fd, 0666 & ~CreationMask());
        if (FReader.ModifiedSecs() > 0) {
            const struct timespec times[2] = {{0, UTIME_NOW}, {time_t(FReader.ModifiedSecs()), 0}};
            ::futimens(Fd, times);
        }
    }

private:
    QString FItem;
    TArchiveMemberReader FReader;
};

} // namespace

TFileOperation::TFileOperation(TFileOpKind Kind, const QString &DestFolder, IFileOpQuestions *Questions)
    : FKind(Kind), FDestFolder(DestFolder.isEmpty() ? QString() : QDir::cleanPath(DestFolder)), FQuestions(Questions)
{
}

void TFileOperation::SetWriteFaultHook(std::function<bool(qint64)> Hook)
{
    WriteFaultHook() = std::move(Hook);
}

void TFileOperation::SetSimulateCrossDevice(bool On)
{
    SimulateCrossDevice = On;
}

bool TFileOperation::IsTemporaryName(const QString &FileName)
{
    const QString name = QFileInfo(FileName).fileName();
    if (!name.startsWith(TempPrefix) || !name.endsWith(TempSuffix))
        return false;
    // Exactly the names CopyInto makes: a 64-bit number in base 36.
    const QStringView number = QStringView(name).mid(TempPrefix.size(), name.size() - TempPrefix.size() - TempSuffix.size());
    if (number.isEmpty() || number.size() > 13)
        return false;
    for (const QChar c : number)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    return true;
}

int TFileOperation::RemoveLeftovers(const QString &Folder)
{
    const int dirFd = ::open(Native(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (!IsTemporaryName(DecodeFileName(QByteArray(entry->d_name))))
            continue;
        // Only a plain file of this user, and only when no run holds it
        // (a copy being written keeps its lock).
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named{};
            // Still the file that was checked under that name.
            if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev
                && named.st_ino == st.st_ino && ::unlinkat(dirFd, entry->d_name, 0) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

QString TFileOperation::FreeNameFor(const QString &Name)
{
    // Never the name itself: the file there is the one kept.
    return FreeFileName(Name, [&](const QString &Candidate) { return Candidate == Name || NameTaken(Candidate); });
}

bool TFileOperation::Cancelled() const
{
    return FCancelled || (FCancelFlag && FCancelFlag->load());
}

TFileOpItemResult TFileOperation::ProcessFile(const QString &Source)
{
    if (Cancelled()) {
        FCancelled = true;
        return CancelledResult(Source);
    }
    struct stat st{};
    if (::stat(Native(Source).constData(), &st) != 0) {
        const int error = errno;
        if ((error == ENOENT || error == ENOTDIR) && IsArchiveItemPath(Source)) {
            // A file inside a ZIP archive: it can be copied out; moving or
            // deleting it would mean rewriting the archive, which nothing
            // here does.
            if (FKind == TFileOpKind::Copy)
                return Transfer(Source, true);
            QString archive, inner;
            SplitArchivePath(Source, archive, inner);
            return Result(Source, TFileOpStatus::Failed, QString(),
                          QStringLiteral("\"%1\" lies inside the archive \"%2\": a file in an archive can be copied "
                                         "out, but not %3.")
                              .arg(ShownFileOperation(inner), ShownFileOperation(archive),
                                   FKind == TFileOpKind::Move ? QStringLiteral("moved") : QStringLiteral("deleted")));
        }
        errno = error;
        if (errno == ENOENT)
            return Result(Source, TFileOpStatus::Failed, QString(),
                          QStringLiteral("The file \"%1\" does not exist.").arg(ShownFileOperation(Source)));
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not read \"%1\": %2.").arg(ShownFileOperation(Source), Reason(errno)));
    }
    if (!S_ISREG(st.st_mode))
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("\"%1\" is not a file.").arg(ShownFileOperation(Source)));
    return FKind == TFileOpKind::Delete ? Delete(Source) : Transfer(Source, false);
}

std::vector<TFileOpItemResult> TFileOperation::Run(
    const QStringList &Sources, const std::function<bool(int Done, int Total, const QString &Current)> &Progress)
{
    std::vector<TFileOpItemResult> results;
    results.reserve(size_t(Sources.size()));
    const int total = int(Sources.size());
    for (int i = 0; i < total; ++i) {
        if (!Cancelled() && Progress && !Progress(i, total, Sources[i]))
            FCancelled = true;
        results.push_back(ProcessFile(Sources[i]));
    }
    if (Progress)
        Progress(total, total, QString());
    return results;
}

TFileOpConflict TFileOperation::ResolveConflict(const QString &Source, const QString &Existing)
{
    if (FConflictForAll)
        return *FConflictForAll;
    if (!FQuestions)
        return TFileOpConflict::KeepBoth;
    bool applyToAll = false;
    const TFileOpConflict answer = FQuestions->AskConflict(Source, Existing, applyToAll);
    if (applyToAll && answer != TFileOpConflict::Cancel)
        FConflictForAll = answer;
    return answer;
}

TFileOpItemResult TFileOperation::Transfer(const QString &Source, bool ArchiveItem)
{
    const bool move = FKind == TFileOpKind::Move && !ArchiveItem;
    QString archive, inner;
    if (ArchiveItem)
        SplitArchivePath(Source, archive, inner);
    const QString folder = !FDestFolder.isEmpty() ? FDestFolder : ArchiveItem ? FolderOf(archive) : FolderOf(Source);
    if (!IsFolderPath(folder) && !ForceFolders(folder))
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not create the folder \"%1\".").arg(ShownFileOperation(folder)));
    // What a run that died in this folder left half written goes first.
    if (!FCleanedFolders.contains(folder)) {
        FCleanedFolders.insert(folder);
        RemoveLeftovers(folder);
    }
    struct stat src{};
    if (!ArchiveItem && ::stat(Native(Source).constData(), &src) != 0)
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not read \"%1\": %2.").arg(ShownFileOperation(Source), Reason(errno)));

    // An archive's entry is named by its last step alone (SafeEntryName
    // took the path apart): the copy lands in the folder, never below or
    // above it.
    QString target = folder + QLatin1Char('/') + QFileInfo(Source).fileName();
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        bool replace = false;
        struct stat existing{};
        if (LStat(target, existing)) {
            struct stat resolved{};
            const bool sameFile = !ArchiveItem && ::stat(Native(target).constData(), &resolved) == 0 &&
                                  resolved.st_dev == src.st_dev && resolved.st_ino == src.st_ino;
            if (sameFile) {
                // The file is already there: a copy becomes a second file, a
                // move has nothing to do (renaming a file onto itself, or onto
                // a link to it, must not remove it).
                if (move)
                    return Result(Source, TFileOpStatus::Skipped, Source,
                                  QStringLiteral("\"%1\" is already in \"%2\".").arg(ShownFileOperation(Source), ShownFileOperation(folder)));
                target = FreeNameFor(target);
                continue;
            }
            switch (ResolveConflict(Source, target)) {
            case TFileOpConflict::Skip:
                return Result(Source, TFileOpStatus::Skipped, QString(),
                              QStringLiteral("Skipped \"%1\": \"%2\" exists already.").arg(ShownFileOperation(Source), ShownFileOperation(target)));
            case TFileOpConflict::Cancel:
                FCancelled = true;
                return CancelledResult(Source);
            case TFileOpConflict::KeepBoth:
                target = FreeNameFor(target);
                break;
            case TFileOpConflict::Overwrite:
                if (S_ISDIR(existing.st_mode))
                    return Result(Source, TFileOpStatus::Failed, QString(),
                                  QStringLiteral("Could not replace \"%1\": it is a folder.").arg(ShownFileOperation(target)));
                replace = true;
                break;
            }
        } else if (errno != ENOENT) {
            return Result(Source, TFileOpStatus::Failed, QString(),
                          QStringLiteral("Could not write \"%1\": %2.").arg(ShownFileOperation(target), Reason(errno)));
        }

        bool copy = !move || SimulateCrossDevice;
        if (!copy) {
            const int error = replace ? RenameReplace(Source, target) : RenameNoReplace(Source, target);
            if (error == 0)
                return Result(Source, TFileOpStatus::Done, target);
            if (error == EEXIST)
                continue; // taken meanwhile: ask again
            if (error != EXDEV)
                return Result(Source, TFileOpStatus::Failed, QString(),
                              QStringLiteral("Could not move \"%1\" to \"%2\": %3.")
                                  .arg(ShownFileOperation(Source), ShownFileOperation(folder), Reason(error)));
            copy = true;
        }

        QString error;
        std::unique_ptr<TCopyInput> input;
        if (ArchiveItem)
            input = std::make_unique<TArchiveItemInput>(Source);
        else
            input = std::make_unique<TFileInput>(Source);
        switch (CopyInto(*input, Source, target, replace, error)) {
        case TPlaceResult::Exists:
            continue;
        case TPlaceResult::Cancelled:
            FCancelled = true;
            return CancelledResult(Source);
        case TPlaceResult::Failed:
            return Result(Source, TFileOpStatus::Failed, QString(), error);
        case TPlaceResult::Placed:
            break;
        }
        if (!move)
            return Result(Source, TFileOpStatus::Done, target);
        // The copy is whole and on disk; only now does the source go.
        SyncFolder(folder);
        if (::unlink(Native(Source).constData()) != 0)
            return Result(Source, TFileOpStatus::Failed, target,
                          QStringLiteral("\"%1\" was copied to \"%2\" but could not be removed: %3.")
                              .arg(ShownFileOperation(Source), ShownFileOperation(target), Reason(errno)));
        SyncFolder(FolderOf(Source));
        return Result(Source, TFileOpStatus::Done, target);
    }
    return Result(Source, TFileOpStatus::Failed, QString(),
                  QStringLiteral("Could not find a free name for \"%1\" in \"%2\".").arg(ShownFileOperation(Source), ShownFileOperation(folder)));
}

TFileOperation::TPlaceResult TFileOperation::CopyInto(TCopyInput &Input, const QString &Source, const QString &Target,
                                                      bool Replace, QString &Error)
{
    if (!Input.Open(Error))
        return TPlaceResult::Failed;

    // The temporary file: created exclusively (never an existing file or a
    // link), private until it is complete.
    const QString folder = FolderOf(Target);
    QString temp;
    int out = -1;
    for (int attempt = 0; attempt < MaxNameAttempts && out < 0; ++attempt) {
        temp = folder + QLatin1Char('/') + TempPrefix +
               QString::number(QRandomGenerator::global()->generate64(), 36) + TempSuffix;
        out = ::open(Native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    // Locked while it is written: a later run takes only unlocked ones for
    // leftovers of a run that died.
    if (out >= 0)
        ::flock(out, LOCK_EX | LOCK_NB);
    if (out < 0) {
        Error = QStringLiteral("Could not copy \"%1\" into the folder \"%2\": %3.")
                    .arg(ShownFileOperation(Source), ShownFileOperation(folder), Reason(errno));
        return TPlaceResult::Failed;
    }

    const auto fail = [&](TPlaceResult Why, const QString &Message) {
        if (out >= 0)
            ::close(out);
        ::unlink(Native(temp).constData());
        Error = Message;
        return Why;
    };
    const QString writeError = QStringLiteral("Could not write \"%1\": %2.");

    QByteArray block(int(std::min<qint64>(BlockSize, std::max<qint64>(Input.SizeHint(), 1))), Qt::Uninitialized);
    if (Input.SizeHint() < 0)
        block.resize(int(BlockSize));
    qint64 written = 0;
    for (;;) {
        if (FCancelFlag && FCancelFlag->load())
            return fail(TPlaceResult::Cancelled, QString());
        QString readError;
        const qint64 n = Input.Read(block.data(), block.size(), readError);
        if (n < 0)
            return fail(TPlaceResult::Failed, readError);
        if (n == 0)
            break;
        if (!WriteAll(out, block.constData(), n))
            return fail(TPlaceResult::Failed, writeError.arg(ShownFileOperation(Target), Reason(errno)));
        written += n;
        if (WriteFaultHook() && WriteFaultHook()(written))
            return fail(TPlaceResult::Failed, writeError.arg(ShownFileOperation(Target), Reason(EIO)));
        if (FOnBytes)
            FOnBytes(written, Input.SizeHint());
    }

    QString changed;
    if (!Input.Whole(written, changed))
        return fail(TPlaceResult::Failed, changed);
    struct stat copied{};
    if (::fstat(out, &copied) != 0 || copied.st_size != written)
        return fail(TPlaceResult::Failed,
                    QStringLiteral("The copy of \"%1\" is incomplete (%2 of %3 bytes); it was not kept.")
                        .arg(ShownFileOperation(Source))
                        .arg(copied.st_size)
                        .arg(written));

    Input.Stamp(out);
    if (::fsync(out) != 0)
        return fail(TPlaceResult::Failed, writeError.arg(ShownFileOperation(Target), Reason(errno)));
    const int closed = ::close(out);
    out = -1;
    if (closed != 0)
        return fail(TPlaceResult::Failed, writeError.arg(ShownFileOperation(Target), Reason(errno)));
    // Flushing a large copy takes a while: a cancel meanwhile still counts.
    if (FCancelFlag && FCancelFlag->load())
        return fail(TPlaceResult::Cancelled, QString());

    const int renamed = Replace ? RenameReplace(temp, Target) : RenameNoReplace(temp, Target);
    if (renamed == EEXIST)
        return fail(TPlaceResult::Exists, QString());
    if (renamed != 0)
        return fail(TPlaceResult::Failed, writeError.arg(ShownFileOperation(Target), Reason(renamed)));
    return TPlaceResult::Placed;
}

TFileOpItemResult TFileOperation::Delete(const QString &Source)
{
    QString reason, trashed;
    if (MoveFileToTrash(Source, trashed, reason))
        return Result(Source, TFileOpStatus::Done, trashed);
    if (!FQuestions)
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not move \"%1\" to the trash: %2.").arg(ShownFileOperation(Source), reason));
    if (!FQuestions->AskDeletePermanently(Source, reason))
        return Result(Source, TFileOpStatus::Skipped, QString(),
                      QStringLiteral("\"%1\" was kept: it could not go to the trash (%2).").arg(ShownFileOperation(Source), reason));
    if (::unlink(Native(Source).constData()) != 0)
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not delete \"%1\": %2.").arg(ShownFileOperation(Source), Reason(errno)));
    SyncFolder(FolderOf(Source));
    return Result(Source, TFileOpStatus::Done);
}
