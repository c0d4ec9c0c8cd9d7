#include "FileOperation.h"

#include "FileNameBytes.h"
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

QString Shown(const QString &Path)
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
                  QStringLiteral("\"%1\" was left as it was: the operation was cancelled.").arg(Shown(Source)));
}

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
    const QFileInfo info(Name);
    const QString folder = info.path() + QLatin1Char('/');
    const QString file = info.fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? file.left(dot) : file;
    const QString ext = dot > 0 ? file.mid(dot) : QString();
    for (qint64 n = 1;; ++n) {
        const QString candidate = folder + base + QStringLiteral(" (%1)").arg(n) + ext;
        if (!NameTaken(candidate))
            return candidate;
    }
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
        if (errno == ENOENT)
            return Result(Source, TFileOpStatus::Failed, QString(),
                          QStringLiteral("The file \"%1\" does not exist.").arg(Shown(Source)));
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not read \"%1\": %2.").arg(Shown(Source), Reason(errno)));
    }
    if (!S_ISREG(st.st_mode))
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("\"%1\" is not a file.").arg(Shown(Source)));
    return FKind == TFileOpKind::Delete ? Delete(Source) : Transfer(Source);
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

TFileOpItemResult TFileOperation::Transfer(const QString &Source)
{
    const bool move = FKind == TFileOpKind::Move;
    const QString folder = FDestFolder.isEmpty() ? FolderOf(Source) : FDestFolder;
    if (!IsFolderPath(folder) && !QDir().mkpath(folder))
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not create the folder \"%1\".").arg(Shown(folder)));
    // What a run that died in this folder left half written goes first.
    if (!FCleanedFolders.contains(folder)) {
        FCleanedFolders.insert(folder);
        RemoveLeftovers(folder);
    }
    struct stat src{};
    if (::stat(Native(Source).constData(), &src) != 0)
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not read \"%1\": %2.").arg(Shown(Source), Reason(errno)));

    QString target = folder + QLatin1Char('/') + QFileInfo(Source).fileName();
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        bool replace = false;
        struct stat existing{};
        if (LStat(target, existing)) {
            struct stat resolved{};
            const bool sameFile = ::stat(Native(target).constData(), &resolved) == 0 &&
                                  resolved.st_dev == src.st_dev && resolved.st_ino == src.st_ino;
            if (sameFile) {
                // The file is already there: a copy becomes a second file, a
                // move has nothing to do (renaming a file onto itself, or onto
                // a link to it, must not remove it).
                if (move)
                    return Result(Source, TFileOpStatus::Skipped, Source,
                                  QStringLiteral("\"%1\" is already in \"%2\".").arg(Shown(Source), Shown(folder)));
                target = FreeNameFor(target);
                continue;
            }
            switch (ResolveConflict(Source, target)) {
            case TFileOpConflict::Skip:
                return Result(Source, TFileOpStatus::Skipped, QString(),
                              QStringLiteral("Skipped \"%1\": \"%2\" exists already.").arg(Shown(Source), Shown(target)));
            case TFileOpConflict::Cancel:
                FCancelled = true;
                return CancelledResult(Source);
            case TFileOpConflict::KeepBoth:
                target = FreeNameFor(target);
                break;
            case TFileOpConflict::Overwrite:
                if (S_ISDIR(existing.st_mode))
                    return Result(Source, TFileOpStatus::Failed, QString(),
                                  QStringLiteral("Could not replace \"%1\": it is a folder.").arg(Shown(target)));
                replace = true;
                break;
            }
        } else if (errno != ENOENT) {
            return Result(Source, TFileOpStatus::Failed, QString(),
                          QStringLiteral("Could not write \"%1\": %2.").arg(Shown(target), Reason(errno)));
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
                                  .arg(Shown(Source), Shown(folder), Reason(error)));
            copy = true;
        }

        QString error;
        switch (CopyInto(Source, target, replace, error)) {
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
                              .arg(Shown(Source), Shown(target), Reason(errno)));
        SyncFolder(FolderOf(Source));
        return Result(Source, TFileOpStatus::Done, target);
    }
    return Result(Source, TFileOpStatus::Failed, QString(),
                  QStringLiteral("Could not find a free name for \"%1\" in \"%2\".").arg(Shown(Source), Shown(folder)));
}

TFileOperation::TPlaceResult TFileOperation::CopyInto(const QString &Source, const QString &Target, bool Replace,
                                                      QString &Error)
{
    const int in = ::open(Native(Source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Error = QStringLiteral("Could not read \"%1\": %2.").arg(Shown(Source), Reason(errno));
        return TPlaceResult::Failed;
    }
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        Error = QStringLiteral("\"%1\" is not a file.").arg(Shown(Source));
        ::close(in);
        return TPlaceResult::Failed;
    }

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
                    .arg(Shown(Source), Shown(folder), Reason(errno));
        ::close(in);
        return TPlaceResult::Failed;
    }

    const auto fail = [&](TPlaceResult Why, const QString &Message) {
        ::close(in);
        if (out >= 0)
            ::close(out);
        ::unlink(Native(temp).constData());
        Error = Message;
        return Why;
    };
    const QString writeError = QStringLiteral("Could not write \"%1\": %2.");

    QByteArray block(int(std::min<qint64>(BlockSize, std::max<qint64>(st.st_size, 1))), Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        if (FCancelFlag && FCancelFlag->load())
            return fail(TPlaceResult::Cancelled, QString());
        const ssize_t n = ::read(in, block.data(), size_t(block.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(TPlaceResult::Failed, QStringLiteral("Could not read \"%1\": %2.").arg(Shown(Source), Reason(errno)));
        }
        if (n == 0)
            break;
        if (!WriteAll(out, block.constData(), n))
            return fail(TPlaceResult::Failed, writeError.arg(Shown(Target), Reason(errno)));
        written += n;
        if (WriteFaultHook() && WriteFaultHook()(written))
            return fail(TPlaceResult::Failed, writeError.arg(Shown(Target), Reason(EIO)));
    }

    // The copy must hold what the source held when we opened it.
    struct stat now{};
    if (::fstat(in, &now) != 0 || now.st_size != written || now.st_size != st.st_size ||
        now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
        return fail(TPlaceResult::Failed,
                    QStringLiteral("\"%1\" changed while it was being copied; the copy was not kept.").arg(Shown(Source)));
    struct stat copied{};
    if (::fstat(out, &copied) != 0 || copied.st_size != written)
        return fail(TPlaceResult::Failed,
                    QStringLiteral("The copy of \"%1\" is incomplete (%2 of %3 bytes); it was not kept.")
                        .arg(Shown(Source))
                        .arg(copied.st_size)
                        .arg(st.st_size));

    // The copy keeps the source's permissions and times, as a moved file does.
    ::fchmod(out, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::fsync(out) != 0)
        return fail(TPlaceResult::Failed, writeError.arg(Shown(Target), Reason(errno)));
    const int closed = ::close(out);
    out = -1;
    if (closed != 0)
        return fail(TPlaceResult::Failed, writeError.arg(Shown(Target), Reason(errno)));

    const int renamed = Replace ? RenameReplace(temp, Target) : RenameNoReplace(temp, Target);
    if (renamed == EEXIST)
        return fail(TPlaceResult::Exists, QString());
    if (renamed != 0)
        return fail(TPlaceResult::Failed, writeError.arg(Shown(Target), Reason(renamed)));
    ::close(in);
    return TPlaceResult::Placed;
}

TFileOpItemResult TFileOperation::Delete(const QString &Source)
{
    QString reason, trashed;
    if (MoveFileToTrash(Source, trashed, reason))
        return Result(Source, TFileOpStatus::Done, trashed);
    if (!FQuestions)
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not move \"%1\" to the trash: %2.").arg(Shown(Source), reason));
    if (!FQuestions->AskDeletePermanently(Source, reason))
        return Result(Source, TFileOpStatus::Skipped, QString(),
                      QStringLiteral("\"%1\" was kept: it could not go to the trash (%2).").arg(Shown(Source), reason));
    if (::unlink(Native(Source).constData()) != 0)
        return Result(Source, TFileOpStatus::Failed, QString(),
                      QStringLiteral("Could not delete \"%1\": %2.").arg(Shown(Source), Reason(errno)));
    SyncFolder(FolderOf(Source));
    return Result(Source, TFileOpStatus::Done);
}
