/*
 * Carries file names between the system's bytes and QString without loss, and does path-based file
 * work on those bytes. DecodeFileName keeps each byte that is not valid UTF-8 as a lone low
 * surrogate, and EncodeFileName turns it back. Names read from folders, realpath, getcwd, URLs and
 * program arguments come in through the first; paths handed to system calls leave through the
 * second, by way of Native. Display, URL and clipboard routines give such names a form that other
 * text can carry. The one shared state is an atomic stop flag, which makes ReadSome refuse further
 * reads.
 */
#include "FileNameBytes.h"
#include "FileReadStop.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr char16_t RawBase = 0xDC00;

bool IsRawUnit(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at p (1 to 4), or 0 when the byte
// there starts none: no overlong forms, no surrogates, nothing above
// U+10FFFF, nothing cut short.
int SequenceLength(const unsigned char *p, qsizetype left)
{
    const unsigned char c = p[0];
    // The callers guarantee at least one byte at p; the checks further down cover the rest of the
    // sequence.
    if (c < 0x80)
        return 1;
    int n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the allowed range of the second byte
    // Narrowing the second byte is what rules out the bad forms: E0 80 would spell something below
    // U+0800, ED A0 a surrogate, F0 80 something below U+10000, F4 90 something above U+10FFFF.
    // C0, C1 and F5 upwards match no branch.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c == 0xE0)
        n = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC)
        n = 3;
    else if (c == 0xED)
        n = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF)
        n = 3;
    else if (c == 0xF0)
        n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        n = 4;
    else if (c == 0xF4)
        n = 4, hi = 0x8F;
    else
        return 0;
    // The length is tested first, so p[1] and the bytes after it are read only when they lie
    // inside the buffer.
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; ++i)
        if (!IsContinuation(p[i]))
            return 0;
    return n;
}

QString ErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

QByteArray Native(const QString &Path)
{
    return EncodeFileName(Path);
}

} // namespace

// Reads the longest valid stretch it can, sequence by sequence, and falls back to single stray
// bytes. The bytes 61 E9 62 become 'a', U+DCE9, 'b', and encoding that gives the same three bytes
// again.
QString DecodeFileName(const QByteArray &Bytes)
{
    QString result;
    result.reserve(Bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(Bytes.constData());
    const qsizetype size = Bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const int n = SequenceLength(p + i, size - i);
        if (n == 0) {
            // Only one byte is consumed, so decoding resumes at the very next one. A cut sequence
            // E2 82 41 gives two raw units and then a plain 'A'.
            result.append(QChar(char16_t(RawBase + p[i])));
            ++i;
            continue;
        }
        char32_t code = 0;
        switch (n) {
        case 1:
            code = p[i];
            break;
        case 2:
            code = char32_t(p[i] & 0x1F) << 6 | (p[i + 1] & 0x3F);
            break;
        case 3:
            // The lead byte gives the top four bits and each further byte six: E2 82 AC is 2, 02,
            // 2C, which makes U+20AC.
            code = char32_t(p[i] & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            break;
        default:
            code = char32_t(p[i] & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 | char32_t(p[i + 2] & 0x3F) << 6 |
                   (p[i + 3] & 0x3F);
            break;
        }
        // Code points above U+FFFF need two UTF-16 units; U+1F4E7 becomes D83D DCE7, whose second
        // half looks like a raw unit.
        if (QChar::requiresSurrogates(code)) {
            result.append(QChar(QChar::highSurrogate(code)));
            result.append(QChar(QChar::lowSurrogate(code)));
        } else {
            result.append(QChar(char16_t(code)));
        }
        i += n;
    }
    return result;
}

// The inverse of DecodeFileName. Names that came from there return to exactly their old bytes,
// which is what lets a file with a broken name be opened again.
QByteArray EncodeFileName(const QString &Name)
{
    QByteArray result;
    // Three bytes per unit is the upper bound: a surrogate pair takes two units and only four
    // bytes.
    result.reserve(Name.size() * 3);
    const qsizetype size = Name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = Name.at(i).unicode();
        char32_t code = c;
        if (c < 0x80) {
            result.append(char(c));
            continue;
        }
        // Must stay ahead of the surrogate handling, which would turn the unit into U+FFFD. The
        // second half of a real pair does not arrive here, because the pair branch below steps
        // over it.
        if (IsRawUnit(c)) {
            result.append(char(c - RawBase));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(Name.at(i + 1).unicode())) {
            code = QChar::surrogateToUcs4(c, Name.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate outside the raw range stands for no byte and has no UTF-8 form, so
            // it is written as the replacement character, EF BF BD. Such a name does not survive
            // the round trip.
            code = 0xFFFD;
        }
        if (code < 0x800) {
            result.append(char(0xC0 | (code >> 6)));
        } else if (code < 0x10000) {
            result.append(char(0xE0 | (code >> 12)));
            result.append(char(0x80 | ((code >> 6) & 0x3F)));
        } else {
            result.append(char(0xF0 | (code >> 18)));
            result.append(char(0x80 | ((code >> 12) & 0x3F)));
            result.append(char(0x80 | ((code >> 6) & 0x3F)));
        }
        // The last six bits are common to the two, three and four byte forms; the branches above
        // wrote the bytes before them.
        result.append(char(0x80 | (code & 0x3F)));
    }
    return result;
}

namespace {

// Whether the unit at i stands for a raw byte: in the raw range and not the
// second half of a surrogate pair (U+1F4E7 ends in U+DCE7).
bool IsRawAt(const QString &Name, qsizetype i)
{
    return IsRawUnit(Name.at(i).unicode()) && (i == 0 || !Name.at(i - 1).isHighSurrogate());
}

} // namespace

bool HasRawNameBytes(const QString &Name)
{
    for (qsizetype i = 0; i < Name.size(); ++i)
        if (IsRawAt(Name, i))
            return true;
    return false;
}

// Folds the stretches between lone surrogates and copies those units unchanged, so a raw byte
// keeps its value: "AB", U+DCE9, "C" becomes "ab", U+DCE9, "c".
QString FoldFileNameCase(const QString &Name)
{
    QString folded;
    folded.reserve(Name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const QChar c = Name.at(i);
        // A proper pair stays inside the current stretch, so that characters beyond U+FFFF are
        // folded whole.
        if (c.isHighSurrogate() && i + 1 < Name.size() && Name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!c.isSurrogate())
            continue;
        folded += Name.mid(start, i - start).toCaseFolded();
        folded += c;
        start = i + 1;
    }
    folded += Name.mid(start).toCaseFolded();
    return folded;
}

// For showing only: raw byte 0xE9 appears as the four characters \xE9. A name that really contains
// those characters looks the same, so the result alone does not identify a file.
QString DisplayFileName(const QString &Name)
{
    if (!HasRawNameBytes(Name))
        return Name;
    QString result;
    result.reserve(Name.size() + 16);
    for (qsizetype i = 0; i < Name.size(); ++i) {
        if (IsRawAt(Name, i))
            result += QLatin1String("\\x") +
                      QString::number(unsigned(Name.at(i).unicode() - RawBase), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            result += Name.at(i);
    }
    return result;
}

// Turns text a user may have edited back into a name. Shown is the name whose display form the
// text started from.
QString FileNameOfDisplay(const QString &Text, const QString &Shown)
{
    // Unchanged text returns the name itself. Without this, a name that literally contains \xE9
    // would have that part taken for a byte.
    if (!Shown.isEmpty() && Text == DisplayFileName(Shown))
        return Shown;
    if (!Text.contains(QLatin1String("\\x"), Qt::CaseInsensitive))
        return Text;
    const auto hex = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= '0' && u <= '9' ? int(u - '0') : u >= 'a' && u <= 'f' ? int(u - 'a' + 10)
                                                   : u >= 'A' && u <= 'F' ? int(u - 'A' + 10) : -1;
    };
    QString raw;
    raw.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text.at(i) == u'\\' && i + 3 < Text.size() && (Text.at(i + 1) == u'x' || Text.at(i + 1) == u'X')) {
            const int high = hex(Text.at(i + 2)), low = hex(Text.at(i + 3));
            // Only 80 to FF count as escapes, matching what DisplayFileName writes; \x41 stays as
            // four characters. The raw unit of \xE9 is 0xDC00 + 14 * 16 + 9 = 0xDCE9.
            if (high >= 8 && low >= 0) {
                raw += QChar(char16_t(RawBase + high * 16 + low));
                i += 3;
                continue;
            }
        }
        raw += Text.at(i);
    }
    // Bytes that spell valid UTF-8 together are that text.
    return DecodeFileName(EncodeFileName(raw));
}

// With FollowLinks a link reports its target, so a dangling link counts as missing; without it the
// link itself is described. Any failure, a denied folder included, returns the result unfilled.
TFileStatus FileStatusOf(const QString &Path, bool FollowLinks)
{
    TFileStatus result;
    struct stat st{};
    const QByteArray native = Native(Path);
    if ((FollowLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0)
        return result;
    result.Exists = true;
    result.IsDir = S_ISDIR(st.st_mode);
    result.IsFile = S_ISREG(st.st_mode);
    result.Size = qint64(st.st_size);
    result.ModifiedSecs = qint64(st.st_mtim.tv_sec);
    result.ModifiedNSecs = qint64(st.st_mtim.tv_nsec);
    result.AccessedSecs = qint64(st.st_atim.tv_sec);
    result.AccessedNSecs = qint64(st.st_atim.tv_nsec);
    result.Mode = unsigned(st.st_mode);
    return result;
}

bool PathExists(const QString &Path)
{
    return FileStatusOf(Path).Exists;
}

bool IsFilePath(const QString &Path)
{
    return FileStatusOf(Path).IsFile;
}

bool IsFolderPath(const QString &Path)
{
    return FileStatusOf(Path).IsDir;
}

// Resolves links as well as dots, so every part of the path must exist; otherwise the result is
// empty.
QString CanonicalFilePath(const QString &Path)
{
    if (Path.isEmpty())
        return QString();
    char *resolved = ::realpath(Native(Path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = DecodeFileName(QByteArray(resolved));
    std::free(resolved);
    return result;
}

// Unlike CanonicalFilePath this asks nothing of the file: it need not exist, links stay, and
// "/a/../b" becomes "/b" even when "a" is a link.
QString AbsoluteFilePath(const QString &Path)
{
    if (Path.isEmpty())
        return QString();
    // cleanPath works on the text alone, raw units included.
    if (Path.startsWith(u'/'))
        return QDir::cleanPath(Path);
    // With a null buffer the C library allocates the result, hence the free below, which accepts
    // null when the call failed. Going through DecodeFileName keeps stray bytes in the folder's
    // name.
    char *cwd = ::getcwd(nullptr, 0);
    const QString folder = cwd ? DecodeFileName(QByteArray(cwd)) : QDir::currentPath();
    std::free(cwd);
    return QDir::cleanPath(folder + u'/' + Path);
}

// False also when the file system cannot be queried, so false does not prove that writing will
// work.
bool IsOnReadOnlyFileSystem(const QString &Path)
{
    struct statvfs st{};
    return ::statvfs(Native(Path).constData(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

// Opens by descriptor, since QFile's own name conversion would lose raw bytes. Null on failure,
// with the reason in Error when the caller passed one.
std::unique_ptr<QFile> OpenFileForReading(const QString &Path, QString *Error, QIODevice::OpenMode Extra)
{
    int fd = -1;
    do
        fd = ::open(Native(Path).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (Error)
            *Error = ErrnoText(errno);
        return nullptr;
    }
    struct stat st{};
    // Opening a folder read-only succeeds on Linux and only reading it fails, so it is turned away
    // here with the matching error.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (Error)
            *Error = ErrnoText(EISDIR);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle hands the descriptor to the QFile, which closes it when the returned object
    // goes.
    if (!file->open(fd, QIODevice::ReadOnly | Extra, QFileDevice::AutoCloseHandle)) {
        if (Error)
            *Error = file->errorString();
        ::close(fd);
        return nullptr;
    }
    return file;
}

TFolderReader::TFolderReader(const QString &Folder)
{
    const int fd = ::open(Native(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FError = errno;
        return;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        // Saved before the close, which may change errno.
        FError = errno;
        ::close(fd);
        return;
    }
    FDir = dir;
}

TFolderReader::~TFolderReader()
{
    if (FDir)
        ::closedir(static_cast<DIR *>(FDir));
}

// Gives the next entry in the order the system lists them, which is not sorted, and skips "." and
// "..". A reader whose folder did not open returns false at once.
bool TFolderReader::Next(QString &Name)
{
    if (!FDir)
        return false;
    while (const dirent *entry = ::readdir(static_cast<DIR *>(FDir))) {
        const char *n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        // The exact bytes are kept beside the decoded name, because FileOfQtName compares entries
        // by Qt's decoding of them.
        FBytes = QByteArray(n);
        Name = DecodeFileName(FBytes);
        return true;
    }
    return false;
}

// The descriptor stays the property of the folder stream: callers must not close it, and it ends
// with the reader.
int TFolderReader::Fd() const
{
    return FDir ? ::dirfd(static_cast<DIR *>(FDir)) : -1;
}

TFileReadHandle::TFileReadHandle(const QString &Path)
{
    int fd;
    do
        fd = ::open(Native(Path).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    struct stat st {};
    // Only regular files are kept; a folder or device ends up like a failed open, with descriptor
    // -1 and size 0. The size is that of the moment of opening.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    FFd = fd;
    FSize = fd >= 0 ? qint64(st.st_size) : 0;
}

TFileReadHandle::~TFileReadHandle()
{
    if (FFd >= 0)
        ::close(FFd);
}

// Repeats pread until N bytes are in or the file ends or fails, so a short count may mean either.
// pread takes its own offset and leaves the descriptor's position alone. The stop flag is not
// consulted here.
qsizetype TFileReadHandle::ReadAt(char *To, qsizetype N, qint64 At) const
{
    qsizetype got = 0;
    while (FFd >= 0 && got < N) {
        const ssize_t r = ::pread(FFd, To + got, size_t(N - got), off_t(At + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

namespace {

std::atomic<bool> ReadsStopped{false};

} // namespace

void StopFileReads(bool Stop)
{
    ReadsStopped.store(Stop);
}

bool FileReadsStopped()
{
    // Relaxed order is enough, because the flag guards no other data; a reader only needs to see
    // the change eventually.
    return ReadsStopped.load(std::memory_order_relaxed);
}

// One pread: it may return fewer bytes than asked, 0 at the end of the file and -1 on failure. The
// stop flag is looked at before the read, so a read already under way still finishes.
qsizetype TFileReadHandle::ReadSome(char *To, qsizetype N, qint64 At) const
{
    if (FFd < 0)
        return -1;
    if (FileReadsStopped()) {
        // Lets the caller tell a stopped read from a disk error.
        errno = ECANCELED;
        return -1;
    }
    ssize_t r;
    do
        r = ::pread(FFd, To, size_t(N), off_t(At));
    while (r < 0 && errno == EINTR);
    return qsizetype(r);
}

// Returns 0 or the errno, as the other path operations below do. A link is removed itself, not its
// target.
int RemoveFilePath(const QString &Path)
{
    return ::unlink(Native(Path).constData()) == 0 ? 0 : errno;
}

int SetFileTimesOf(const QString &Path, const TFileStatus &Times)
{
    // utimensat expects the access time first and the modification time second. With flags 0 it
    // follows links.
    struct timespec times[2]{};
    times[0].tv_sec = time_t(Times.AccessedSecs);
    times[0].tv_nsec = long(Times.AccessedNSecs);
    times[1].tv_sec = time_t(Times.ModifiedSecs);
    times[1].tv_nsec = long(Times.ModifiedNSecs);
    return ::utimensat(AT_FDCWD, Native(Path).constData(), times, 0) == 0 ? 0 : errno;
}

// Never replaces an existing target: that gives EEXIST, decided by the kernel in one step with the
// rename. A target on another volume gives EXDEV, as nothing is copied.
int RenameFilePath(const QString &From, const QString &To)
{
    return ::renameat2(AT_FDCWD, Native(From).constData(), AT_FDCWD, Native(To).constData(), RENAME_NOREPLACE) == 0
               ? 0
               : errno;
}

// Makes one level only: a missing parent gives ENOENT and an existing folder EEXIST. The process's
// umask narrows the mode.
int MakeFolderPath(const QString &Path)
{
    return ::mkdir(Native(Path).constData(), 0777) == 0 ? 0 : errno;
}

int RemoveEmptyFolderPath(const QString &Path)
{
    return ::rmdir(Native(Path).constData()) == 0 ? 0 : errno;
}

// --- Ways in from outside

QString LocalFileOfUrl(const QByteArray &EncodedUrl, TUrlFault *Fault)
{
    const auto fail = [Fault](TUrlFault Why) {
        if (Fault)
            *Fault = Why;
        return QString();
    };
    if (Fault)
        *Fault = TUrlFault::None;
    QByteArray url = EncodedUrl.trimmed();
    if (!url.toLower().startsWith("file:"))
        return fail(TUrlFault::NotLocal);
    url = url.mid(5);
    // A query or fragment is no part of a file's path (a "?" or "#" of a
    // name is written as its escape).
    const qsizetype end = std::find_if(url.cbegin(), url.cend(), [](char c) { return c == '?' || c == '#'; }) - url.cbegin();
    url.truncate(end);
    if (url.startsWith("//")) {
        // The host: none, or this machine by name.
        const qsizetype slash = url.indexOf('/', 2);
        const QByteArray host = url.mid(2, slash < 0 ? -1 : slash - 2);
        if (!host.isEmpty() && host.toLower() != "localhost")
            return fail(TUrlFault::NotLocal);
        // Without a slash after the host there is no path; the empty rest is then refused by the
        // next test.
        url = slash < 0 ? QByteArray() : url.mid(slash);
    }
    if (!url.startsWith('/'))
        return fail(TUrlFault::NotLocal);
    // Every escape spells one byte; Qt's decoding would keep a broken one
    // as its text and so name another file than the URL's writer meant.
    for (qsizetype i = url.indexOf('%'); i >= 0; i = url.indexOf('%', i + 1)) {
        if (i + 2 >= url.size() || !isxdigit(uchar(url[i + 1])) || !isxdigit(uchar(url[i + 2])))
            return fail(TUrlFault::BadEscape);
        // A zero byte would end the path early in every system call and so name a different file.
        if (url[i + 1] == '0' && url[i + 2] == '0')
            return fail(TUrlFault::Nul);
    }
    return DecodeFileName(QByteArray::fromPercentEncoding(url));
}

// Works on the encoded form so that escapes for stray bytes reach the byte decoder. The reason for
// a refusal is not passed on; the result is just empty.
QString LocalFileOfUrl(const QUrl &Url)
{
    return Url.isLocalFile() ? LocalFileOfUrl(Url.toEncoded()) : QString();
}

QUrl UrlOfLocalFile(const QString &Path)
{
    if (!HasRawNameBytes(Path))
        return QUrl::fromLocalFile(Path);
    // Each raw byte becomes its own escape, 0xE9 as %E9, while slashes stay as separators.
    // LocalFileOfUrl reads this back to the same name.
    return QUrl::fromEncoded("file://" + EncodeFileName(Path).toPercentEncoding("/"), QUrl::StrictMode);
}

QStringList LocalFilesOfMimeData(const QMimeData *Data)
{
    QStringList files;
    if (!Data)
        return files;
    // The raw list is preferred because it still has the sender's escapes. When it is present the
    // parsed URLs are not tried, even if no line of it names a local file.
    const QByteArray list = Data->data(QStringLiteral("text/uri-list"));
    if (!list.isEmpty()) {
        for (const QByteArray &line : list.split('\n')) {
            const QByteArray item = line.trimmed();
            // Trimming removed the carriage return of each line; lines starting with '#' are
            // comments in this format.
            if (item.isEmpty() || item.startsWith('#'))
                continue;
            const QString file = LocalFileOfUrl(item);
            if (!file.isEmpty())
                files << file;
        }
        return files;
    }
    for (const QUrl &url : Data->urls())
        if (const QString file = LocalFileOfUrl(url); !file.isEmpty())
            files << file;
    return files;
}

// An ordinary path is given as it is; one with raw bytes is given as its URL, which is plain ASCII
// and survives being passed as text.
QString HandedOutPath(const QString &Path)
{
    return HasRawNameBytes(Path) ? QString::fromLatin1(UrlOfLocalFile(Path).toEncoded()) : Path;
}

// The caller owns the returned object. It holds the files twice: as a URL list for programs that
// take files, and as text, one path per line.
QMimeData *MimeDataOfLocalFiles(const QStringList &Paths)
{
    auto *data = new QMimeData;
    QByteArray list;
    QStringList texts;
    for (const QString &path : Paths) {
        // Written as bytes: QMimeData's own list of URLs would be made anew
        // from QUrl, which is free to decode what it can.
        list += UrlOfLocalFile(path).toEncoded() + "\r\n";
        texts << HandedOutPath(path);
    }
    data->setData(QStringLiteral("text/uri-list"), list);
    data->setText(texts.join(u'\n'));
    return data;
}

// Leaves out the program's own name at index 0, and stops at a null entry even before Argc is
// reached.
QStringList DecodeArguments(int Argc, const char *const *Argv)
{
    QStringList arguments;
    for (int i = 1; i < Argc && Argv && Argv[i]; ++i)
        arguments << DecodeFileName(QByteArray(Argv[i]));
    return arguments;
}

// Recovers a file from a name Qt decoded, where stray bytes have become U+FFFD. It lists the
// folder and looks for the entry that Qt would decode to the same name. Only the last part of the
// path is searched for; the folder part must be right already.
QString FileOfQtName(const QString &Path, bool *Ambiguous)
{
    if (Ambiguous)
        *Ambiguous = false;
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    const QString name = Path.mid(slash + 1);
    if (!name.contains(QChar(0xFFFD)))
        return Path;
    const QString folder = slash < 0 ? QStringLiteral(".") : Path.left(slash + 1);
    TFolderReader reader(folder);
    QString found;
    int matches = 0;
    QString entry;
    while (reader.Next(entry))
        if (QFile::decodeName(reader.NameBytes()) == name) {
            ++matches;
            found = entry;
        }
    // Several entries can decode alike, as "a" followed by E9 and "a" followed by E8 do, so only a
    // single match is accepted. None, or a folder that cannot be read, gives an empty result with
    // Ambiguous false.
    if (matches == 1)
        return (slash < 0 ? QString() : folder) + found;
    if (Ambiguous)
        *Ambiguous = matches > 1;
    return QString();
}
