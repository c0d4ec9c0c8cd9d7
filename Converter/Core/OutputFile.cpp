/*
 * Builds an output under a temporary name beside its destination and gives it the final name only
 * after writing and closing have succeeded. Bytes arrive through Write, called directly, by
 * WriteFileContents or by a QIODevice wrapper; the first failure passed to Fail stays in FError
 * and makes Commit refuse. The move functions try a rename or a hard link and take the same
 * temporary-file route when the system refuses one across file systems. Names put in place enter a
 * register shared by the TOutputRun objects alive at that moment, guarded by one mutex, and
 * FreeOutputName asks it for clashes.
 */
#include "OutputFile.h"
#include "xFileUtil.h"
#include "FileNameBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason(int Error)
{
    const QString text = GetLastErrorText(Error);
    // The number stands in for a missing text, because an empty reason in FError would read as no
    // failure at all.
    return text.isEmpty() ? QStringLiteral("error %1").arg(Error) : text;
}

// A destination's bytes: a folder or name that is no UTF-8 (chosen in the
// list, which keeps its bytes) is reached as it is, not as the look-alike
// Qt's encoding of it would name.
QByteArray NativeOutputFile(const QString &Name)
{
    return EncodeFileName(Name);
}

// The device over an output: every write goes to TOutputFile::Write, so a
// failure shows at once and is kept there.
class TOutputDevice : public QIODevice
{
public:
    explicit TOutputDevice(TOutputFile &File) : FFile(File) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Size) override
    {
        if (FFile.Write(Data, Size))
            return Size;
        setErrorString(FFile.ErrorString());
        return -1;
    }

private:
    TOutputFile &FFile;
};

// A move across file systems: the copy goes through the output routine
// beside the destination, and the source is removed only once it is in
// place.
bool MoveByCopy(const QString &Source, const QString &Dest, TOutputReplace Replace, QString *Error)
{
    TOutputFile out(Dest, Replace);
    if (!out.Valid() || !out.WriteFileContents(Source) || !out.Commit()) {
        if (Error)
            *Error = out.ErrorString();
        return false;
    }
    if (::unlink(NativeOutputFile(Source).constData()) != 0 && Error)
        *Error = QStringLiteral("Cannot remove \"%1\"").arg(DisplayFileName(Source));
    return !PathExists(Source);
}

} // namespace

TOutputFile::TOutputFile(const QString &Destination, TOutputReplace Replace)
    : FDestination(QFileInfo(Destination).absoluteFilePath()), FReplace(Replace)
{
    const QFileInfo info(FDestination);
    // The same folder keeps the later rename or link within one file system. For /a/out.pdf the
    // names tried look like /a/.out.pdf.k3x9~, the random part being 40 bits in base 36, at most 8
    // characters.
    const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            prefix + QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36) + u'~';
        // 0666 as asked: the umask takes away what the user withholds, as for
        // any file the user's programs create.
        const int fd = ::open(NativeOutputFile(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FHandle = fd;
            FTempName = name;
            return;
        }
        // Only a taken name is worth another try; a missing folder or a refused permission would
        // fail the same way for each name.
        if (errno != EEXIST) {
            Fail(SystemReason(errno));
            return;
        }
    }
    Fail(QStringLiteral("No free temporary name"));
}

TOutputFile::~TOutputFile()
{
    Discard();
}


void TOutputFile::Fail(const QString &Reason)
{
    // The first reason is the cause; what follows from it, such as Write's complaint that the file
    // is not open, must not cover it.
    if (FError.isEmpty())
        FError = Reason;
}

bool TOutputFile::Write(const char *Data, qint64 Size)
{
    // Set before the checks and even for zero bytes: this is how Commit tells an output meant to
    // be empty from one never written.
    FWritten = true;
    if (FHandle < 0 || !FError.isEmpty()) {
        Fail(QStringLiteral("The file is not open"));
        return false;
    }
    while (Size > 0) {
        const ssize_t done = ::write(FHandle, Data, size_t(Size));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            Fail(SystemReason(errno));
            return false;
        }
        // The system may take fewer bytes than offered: if 4 of 10 go out, the next round offers
        // the remaining 6.
        Data += done;
        Size -= done;
    }
    return true;
}

qint64 TOutputFile::Seek(qint64 Offset, int Whence)
{
    if (FHandle < 0)
        return -1;
    const off_t at = ::lseek(FHandle, off_t(Offset), Whence);
    // The failure is kept, so a library that ignores the returned -1 still cannot get the file
    // committed.
    if (at < 0)
        Fail(SystemReason(errno));
    return qint64(at);
}

qint64 TOutputFile::Read(char *Data, qint64 Size)
{
    if (FHandle < 0)
        return -1;
    for (;;) {
        const ssize_t done = ::read(FHandle, Data, size_t(Size));
        if (done >= 0 || errno != EINTR)
            return qint64(done);
    }
}

qint64 TOutputFile::Size() const
{
    struct stat st {};
    if (FHandle < 0 || ::fstat(FHandle, &st) != 0)
        return -1;
    return qint64(st.st_size);
}

bool TOutputFile::WriteFileContents(const QString &File)
{
    QString why;
    const std::unique_ptr<QFile> opened = OpenFileForReading(File, &why);
    if (!opened) {
        Fail(QStringLiteral("Cannot read \"%1\": %2").arg(DisplayFileName(File), why));
        return false;
    }
    QFile &in = *opened;
    // An empty source never reaches Write, so without this line Commit would reject its copy as
    // never written.
    FWritten = true;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0) {
            Fail(QStringLiteral("Cannot read \"%1\": %2").arg(DisplayFileName(File), in.errorString()));
            return false;
        }
        if (n == 0)
            return FError.isEmpty();
        if (!Write(chunk.constData(), n))
            return false;
    }
}

QIODevice &TOutputFile::Device()
{
    if (!FDevice)
        FDevice = std::make_unique<TOutputDevice>(*this);
    return *FDevice;
}

bool TOutputFile::CloseHandle()
{
    if (FHandle < 0)
        return true;
    const int fd = FHandle;
    // Forgotten before the close: Linux frees the number even when close reports an error, and
    // closing it again could hit a file another thread has just opened.
    FHandle = -1;
    if (::close(fd) != 0) {
        Fail(SystemReason(errno));
        return false;
    }
    return true;
}

void TOutputFile::Discard()
{
    FDevice.reset();
    CloseHandle();
    // Empty after a successful Commit, so the destructor's call then removes nothing.
    if (!FTempName.isEmpty())
        ::unlink(NativeOutputFile(FTempName).constData());
    FTempName.clear();
}

bool TOutputFile::Commit()
{
    if (FTempName.isEmpty()) {
        Fail(QStringLiteral("The file is not open"));
        return false;
    }
    FDevice.reset();
    // Closing comes first because it can still report a lost write; the second test catches an
    // earlier failure that the writing library ignored.
    if (!CloseHandle() || !FError.isEmpty()) {
        Discard();
        return false;
    }
    const QByteArray temp = NativeOutputFile(FTempName);
    const QByteArray dest = NativeOutputFile(FDestination);
    struct stat written {};
    if (::stat(temp.constData(), &written) != 0) {
        Fail(SystemReason(errno));
        FTempName.clear();
        return false;
    }
    if (!FWritten && written.st_size == 0) {
        // A writer that never wrote has no output: it failed before.
        Fail(QStringLiteral("Nothing was written"));
        Discard();
        return false;
    }
    int result = 0;
    if (FReplace == TOutputReplace::NewOnly) {
        // A hard link fails when the name is taken, by anything, even now.
        result = ::link(temp.constData(), dest.constData());
        if (result == 0)
            ::unlink(temp.constData());
    } else {
        struct stat old {};
        // lstat does not follow a symbolic link, so a link under the final name lends no mode and
        // the rename replaces the link, not its target. The mask drops the file type: 0100640
        // gives 0640.
        if (::lstat(dest.constData(), &old) == 0 && S_ISREG(old.st_mode))
            ::chmod(temp.constData(), old.st_mode & 07777);
        result = std::rename(temp.constData(), dest.constData());
    }
    if (result != 0) {
        // errno is read before Discard, whose own system calls may change it.
        Fail(SystemReason(errno));
        Discard();
        return false;
    }
    FTempName.clear();
    TOutputRun::Reserve(FDestination);
    return true;
}

void WriteOutputFile(const QString &Destination, const QByteArray &Data, TOutputReplace Replace)
{
    TOutputFile out(Destination, Replace);
    if (!out.Valid() || !out.Write(Data) || !out.Commit())
        throw EInOutError(QStringLiteral("Cannot write the file"), Destination, out.ErrorString());
}

QString FreeOutputName(const QString &Name)
{
    return FreeFileName(Name, [](const QString &Candidate) { return TOutputRun::InUse(Candidate); });
}

bool MoveFileReplacing(const QString &Source, const QString &Dest, QString *Error)
{
    if (QFileInfo(Source).absoluteFilePath() == QFileInfo(Dest).absoluteFilePath())
        return PathExists(Source);
    // A file replaced in place lends the new one its mode.
    struct stat old {};
    if (::lstat(NativeOutputFile(Dest).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::chmod(NativeOutputFile(Source).constData(), old.st_mode & 07777);
    if (std::rename(NativeOutputFile(Source).constData(), NativeOutputFile(Dest).constData()) == 0) {
        TOutputRun::Reserve(Dest);
        return true;
    }
    if (errno != EXDEV) {
        if (Error)
            *Error = SystemReason(errno);
        return false;
    }
    // Another file system: copy beside the destination, then rename.
    return MoveByCopy(Source, Dest, TOutputReplace::Replace, Error);
}

bool MoveFileNewOnly(const QString &Source, const QString &Dest, QString *Error)
{
    if (::link(NativeOutputFile(Source).constData(), NativeOutputFile(Dest).constData()) == 0) {
        ::unlink(NativeOutputFile(Source).constData());
        TOutputRun::Reserve(Dest);
        return true;
    }
    if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP) {
        if (Error)
            *Error = SystemReason(errno); // EEXIST above all: the name is taken
        return false;
    }
    return MoveByCopy(Source, Dest, TOutputReplace::NewOnly, Error);
}

// ---------------------------------------------------------------------------

struct TOutputRun::TNames
{
    QSet<QString> Names;
};

namespace {

QMutex &RunLock()
{
    static QMutex lock;
    return lock;
}

std::weak_ptr<TOutputRun::TNames> &CurrentRun()
{
    // Weak, so the register ends with its last TOutputRun and a later run starts with no names
    // taken.
    static std::weak_ptr<TOutputRun::TNames> run;
    return run;
}

QString Key(const QString &FileName)
{
    // Turns /out/a/../b.pdf into /out/b.pdf, so both spellings match; symbolic links are not
    // resolved.
    return QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
}

} // namespace

TOutputRun::TOutputRun()
{
    QMutexLocker locker(&RunLock());
    // Looking and creating happen under one lock, or two converters starting together could each
    // make a register.
    FNames = CurrentRun().lock();
    if (!FNames) {
        FNames = std::make_shared<TNames>();
        CurrentRun() = FNames;
    }
}

TOutputRun::~TOutputRun()
{
    QMutexLocker locker(&RunLock());
    // Released here because the member would otherwise be destroyed after the locker, letting the
    // set go outside the lock.
    FNames.reset();
}

bool TOutputRun::Taken(const QString &FileName)
{
    QMutexLocker locker(&RunLock());
    const auto names = CurrentRun().lock();
    return names && names->Names.contains(Key(FileName));
}

void TOutputRun::Reserve(const QString &FileName)
{
    QMutexLocker locker(&RunLock());
    if (const auto names = CurrentRun().lock())
        names->Names.insert(Key(FileName));
}

bool TOutputRun::InUse(const QString &FileName)
{
    // The caller must not hold RunLock, since Taken locks that non-recursive mutex itself. The
    // answer can be outdated at once; with NewOnly the link in Commit decides.
    return FileOrFolderExists(FileName) || Taken(FileName);
}
