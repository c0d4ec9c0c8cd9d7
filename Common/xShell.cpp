/*
 * Extracts target paths from Windows shell links, and opens files, folders and web or mail links
 * on the desktop. Link bytes go through TReader, whose reads answer zero or empty outside their
 * block, so the parser can follow stored offsets without running off the data. Opening goes
 * through OpenWithDesktop, which asks the installed hook first and falls back to xdg-open.
 * ShellExecuteFile and ShowFileInFolder first offer themselves to the hold hook, which may keep
 * the call for later. Failures go to a specific hook if one is set, else to ShowMessage.
 */
#include "xShell.h"

#include "FileNameBytes.h"
#include "xCodePage.h"
#include "xFileUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// Each hook is loaded once into a local and called through it, so a hook reset by another thread
// between the test and the call cannot turn into a null call.
std::atomic<TOpenUrlHook> OpenUrlHook{nullptr};
std::atomic<TShowInFolderHook> ShowInFolderHook{nullptr};
std::atomic<TMessageHook> MessageHook{nullptr};
std::atomic<TLinkFailedHook> LinkFailedHook{nullptr};
std::atomic<TOpenFailedHook> OpenFailedHook{nullptr};
std::atomic<TOpenHoldHook> OpenHoldHook{nullptr};
} // namespace

// ---------------------------------------------------------------------------
// Shell links

namespace {

constexpr quint32 HeaderSize = 0x4C;
constexpr unsigned char LinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bits of the flags field at offset 20 of the file header. They tell which of the optional blocks
// follow, and these have to be walked in file order because each one's position depends on the
// sizes before it.
enum : quint32 {
    HasLinkTargetIDList = 0x1,
    HasLinkInfo = 0x2,
    HasName = 0x4,
    HasRelativePath = 0x8,
    IsUnicode = 0x80,
    ForceNoLinkInfo = 0x100,
};
// Bits of the flags field at offset 8 of the link info block; both may be set, and then both paths
// are filled.
enum : quint32 { VolumeIDAndLocalBasePath = 0x1, CommonNetworkRelativeLinkAndPathSuffix = 0x2 };

// Bounds-checked little-endian reads over one block of the file.
class TReader
{
public:
    // The size is cut to what the file really holds, and a start beyond the end gives size 0, so
    // every read then fails its check. The reader keeps a reference, so the byte array has to
    // outlive it.
    TReader(const QByteArray &bytes, qsizetype start, qsizetype size)
        : FBytes(bytes), FStart(start), FSize(std::max<qsizetype>(0, std::min(size, bytes.size() - start)))
    {
    }
    qsizetype Size() const { return FSize; }
    bool Has(qsizetype offset, qsizetype count) const
    {
        // Written as a subtraction so that a huge count cannot overflow a sum. With FSize 10 and
        // offset 8, a count of 2 passes and 3 fails.
        return offset >= 0 && count >= 0 && offset <= FSize && count <= FSize - offset;
    }
    quint32 U16(qsizetype offset) const
    {
        if (!Has(offset, 2))
            return 0;
        return Byte(offset) | (Byte(offset + 1) << 8);
    }
    quint32 U32(qsizetype offset) const
    {
        if (!Has(offset, 4))
            return 0;
        return Byte(offset) | (Byte(offset + 1) << 8) | (Byte(offset + 2) << 16) | (quint32(Byte(offset + 3)) << 24);
    }
    // A zero-terminated 8-bit string in the ANSI code page; empty when it
    // runs past the block.
    QString AnsiZ(qsizetype offset) const
    {
        if (!Has(offset, 1))
            return QString();
        for (qsizetype i = offset; i < FSize; ++i)
            if (Byte(i) == 0)
                return DecodeCodePage(FBytes.mid(FStart + offset, i - offset), 1252);
        return QString();
    }
    // A zero-terminated UTF-16 string.
    QString UnicodeZ(qsizetype offset) const
    {
        if (!Has(offset, 2))
            return QString();
        // Moves in whole characters from the start offset, so the zero high byte of one character
        // and a zero low byte of the next are not taken for the terminator. Without a terminator
        // in the block the result is empty.
        for (qsizetype i = offset; i + 1 < FSize; i += 2)
            if (Byte(i) == 0 && Byte(i + 1) == 0)
                return Utf16(offset, (i - offset) / 2);
        return QString();
    }
    // Both callers have already proven that the characters lie inside the block; UnicodeZ by
    // finding the terminator, ReadShellLinkPaths by calling Has.
    QString Utf16(qsizetype offset, qsizetype chars) const
    {
        QString s;
        s.reserve(chars);
        for (qsizetype i = 0; i < chars; ++i)
            s += QChar(char16_t(U16(offset + 2 * i)));
        return s;
    }
    QString Ansi(qsizetype offset, qsizetype count) const
    {
        return DecodeCodePage(FBytes.mid(FStart + offset, count), 1252);
    }

private:
    quint32 Byte(qsizetype offset) const { return static_cast<unsigned char>(FBytes.at(FStart + offset)); }
    const QByteArray &FBytes;
    qsizetype FStart;
    qsizetype FSize;
};

// Puts exactly one backslash between share and suffix: "\\srv\share" and "a.txt" give
// "\\srv\share\a.txt". An empty suffix adds nothing, so a link to the share itself keeps its plain
// name.
QString JoinSuffix(const QString &base, const QString &suffix)
{
    if (suffix.isEmpty() || base.endsWith(QLatin1Char('\\')))
        return base + suffix;
    return base + QLatin1Char('\\') + suffix;
}

// Offsets in the block count from its own start, which is why the caller passes a reader that
// begins there. The caller has also made sure of 0x1C bytes, enough for the fixed fields up to
// offset 27.
void ReadLinkInfo(const TReader &info, TShellLinkPaths &paths)
{
    const quint32 headerSize = info.U32(4);
    const quint32 flags = info.U32(8);
    // Only a header of at least 0x24 bytes has the Unicode offsets at 28 and 32. In a shorter one
    // those positions already belong to other data, so the ANSI strings are used.
    const bool unicodeOffsets = headerSize >= 0x24;
    QString suffix = unicodeOffsets && info.U32(32) ? info.UnicodeZ(info.U32(32)) : QString();
    if (suffix.isEmpty())
        suffix = info.AnsiZ(info.U32(24));
    if (flags & VolumeIDAndLocalBasePath) {
        QString base = unicodeOffsets && info.U32(28) ? info.UnicodeZ(info.U32(28)) : QString();
        if (base.isEmpty())
            base = info.AnsiZ(info.U32(16));
        if (!base.isEmpty())
            paths.Local = base + suffix;
    }
    if (flags & CommonNetworkRelativeLinkAndPathSuffix) {
        // The network block has its own base: the offsets read from it are relative to "at", not
        // to the start of the link info.
        const qsizetype at = info.U32(20);
        if (!info.Has(at, 20))
            return;
        const quint32 netNameOffset = info.U32(at + 8);
        QString netName;
        // The fixed part of the network block is 0x14 bytes long. A name that starts later than
        // that leaves room for the optional Unicode offset at 20; a name at exactly 0x14 means
        // that these bytes are the name itself.
        if (netNameOffset > 0x14 && info.U32(at + 20))
            netName = info.UnicodeZ(at + info.U32(at + 20));
        if (netName.isEmpty())
            netName = info.AnsiZ(at + netNameOffset);
        if (!netName.isEmpty())
            paths.Network = JoinSuffix(netName, suffix);
    }
}

} // namespace

TShellLinkPaths ReadShellLinkPaths(const QByteArray &bytes)
{
    TShellLinkPaths paths;
    const TReader file(bytes, 0, bytes.size());
    // The length test has to come before memcmp, which reads bytes 4 to 19 directly and not
    // through the reader.
    if (file.U32(0) != HeaderSize || !file.Has(0, HeaderSize)
        || memcmp(bytes.constData() + 4, LinkClsid, sizeof LinkClsid) != 0)
        return paths;
    const quint32 flags = file.U32(20);
    qsizetype pos = HeaderSize;
    // The stored size leaves out its own two bytes: a list of 20 bytes moves pos from 76 to 98. A
    // size that leads past the end needs no test here, since the later reads check pos again.
    if (flags & HasLinkTargetIDList)
        pos += 2 + qsizetype(file.U16(pos));
    if (flags & HasLinkInfo) {
        const qsizetype size = file.U32(pos);
        // Also stops a size of 0, which is what U32 answers when the block would start past the
        // end.
        if (!file.Has(pos, size) || size < 0x1C)
            return paths;
        if (!(flags & ForceNoLinkInfo))
            ReadLinkInfo(TReader(bytes, pos, size), paths);
        // The block takes up its space even when ForceNoLinkInfo says to ignore its content, so
        // pos moves on in either case.
        pos += size;
    }
    const bool unicode = flags & IsUnicode;
    const qsizetype charSize = unicode ? 2 : 1;
    // The string data: the name (skipped), then the relative path.
    if (flags & HasName) {
        if (!file.Has(pos, 2))
            return paths;
        // The count is in characters, not bytes: a Unicode name of 5 characters takes 2 + 2 * 5 =
        // 12 bytes.
        pos += 2 + charSize * qsizetype(file.U16(pos));
    }
    if (flags & HasRelativePath) {
        const qsizetype count = file.U16(pos);
        // A path that is cut off by the end of the file is left empty, not returned in part.
        if (file.Has(pos + 2, count * charSize))
            paths.RelativePath = unicode ? file.Utf16(pos + 2, count) : file.Ansi(pos + 2, count);
    }
    return paths;
}

// ---------------------------------------------------------------------------
// Opening documents and links

namespace {

// Starts the desktop's opener for one argument; never through a shell.
bool StartOpener(const QString &argument)
{
    // The argument is one list element, so blanks and quotes in it need no escaping. True means
    // that xdg-open was started, not that it found a program for the argument.
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{argument});
}

bool OpenWithDesktop(const QUrl &url)
{
    if (const TOpenUrlHook hook = OpenUrlHook.load(); hook && hook(url))
        return true;
    // An absolute path for files: a name beginning with "-" is never read
    // as an option. A name that is no UTF-8 goes as its URL, whose escapes
    // keep its bytes (a path argument would name its look-alike).
    const QString file = LocalFileOfUrl(url);
    if (url.isLocalFile() && file.isEmpty())
        return false; // an escape that spells no byte, or a NUL: no file
    if (url.isLocalFile() && !HasRawNameBytes(file))
        return StartOpener(file);
    return StartOpener(QString::fromUtf8(url.toEncoded()));
}

bool IsAllowedLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void ShowMessage(const QString &text)
{
    if (const TMessageHook hook = MessageHook.load())
        hook(text);
    else
        qWarning("%s", qPrintable(text));
}

// Tells the user that nothing opened a file or folder.
void OpenFailed(const QString &path)
{
    if (const TOpenFailedHook hook = OpenFailedHook.load())
        hook(path);
    else
        ShowMessage(NoFileOpenerText(path) + QStringLiteral("\r") + DisplayFileName(path));
}

} // namespace

void SetOpenUrlHook(TOpenUrlHook hook)
{
    OpenUrlHook.store(hook);
}

void SetShowInFolderHook(TShowInFolderHook hook)
{
    ShowInFolderHook.store(hook);
}

void SetMessageHook(TMessageHook hook)
{
    MessageHook.store(hook);
}

void SetLinkFailedHook(TLinkFailedHook hook)
{
    LinkFailedHook.store(hook);
}

void SetOpenHoldHook(TOpenHoldHook hook)
{
    OpenHoldHook.store(hook);
}

void SetOpenFailedHook(TOpenFailedHook hook)
{
    OpenFailedHook.store(hook);
}

QString NoFileOpenerText(const QString &path)
{
    return IsFolderPath(path) ? QStringLiteral("No program is set to open folders.")
                                   : QStringLiteral("No program is set to open this file.");
}

QString NoLinkOpenerText(const QString &link)
{
    return link.trimmed().startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)
               ? QStringLiteral("No program is set to open e-mail links.")
               : QStringLiteral("No program is set to open web links.");
}

QString GetShellLinkTarget(const QString &linkFile)
{
    // Links are small; a huge file is not one.
    const TShellLinkPaths paths = ReadShellLinkPaths(LoadFileToBytes(linkFile, 1 << 20));
    // Network paths first, as the shell's UNC-priority query answers.
    QString target = !paths.Network.isEmpty() ? paths.Network : paths.Local;
    if (target.isEmpty() && !paths.RelativePath.isEmpty()) {
        // The one form that can lead somewhere on Linux: a target stored
        // beside the link.
        QString relative = paths.RelativePath;
        // The link stores Windows separators: "..\docs\a.txt" becomes "../docs/a.txt" and is then
        // taken from the folder of the link, not from the current one.
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        target = ExpandRelativePath(ExtractPathAnySlash(QFileInfo(linkFile).absoluteFilePath()) + relative);
    }
    return target.left(1024);
}

int ShellExecuteFile(const QString &fileName, const QString &parameters, const QString &folder, int showMode)
{
    // The lambda copies its arguments, so the kept call stays valid after this one returns. When
    // run later it starts from the top and asks the hold hook again. The caller gets seOK before
    // anything has opened and does not learn the later result.
    if (const TOpenHoldHook hold = OpenHoldHook.load();
        hold && hold([=] { ShellExecuteFile(fileName, parameters, folder, showMode); }))
        return seOK;
    const QUrl asUrl(fileName, QUrl::StrictMode);
    // A scheme of one letter is taken for a drive, so "c:/a.txt" goes on as a path. Anything with
    // a longer scheme is treated as a link and never looked up as a file.
    if (asUrl.isValid() && asUrl.scheme().size() > 1) {
        if (!IsAllowedLink(asUrl))
            return seNoAssociation;
        // A link that fails is reported by the result code alone; the message to the user further
        // down is for paths.
        return OpenWithDesktop(asUrl) ? seOK : seNoAssociation;
    }
    // Joined as text and looked at by the bytes of the name.
    QString path = fileName;
    // "a.txt" with folder "/tmp" becomes "/tmp/a.txt"; without a folder the current directory is
    // used.
    if (QDir::isRelativePath(path))
        path = (folder.isEmpty() ? QDir::currentPath() : folder) + u'/' + path;
    path = QDir::cleanPath(path);
    if (!PathExists(path))
        return seFileNotFound;
    if (OpenWithDesktop(UrlOfLocalFile(path)))
        return seOK;
    OpenFailed(path);
    return seNoAssociation;
}

bool OpenURL(const QString &link, const QString &message)
{
    const QUrl url(link.trimmed(), QUrl::TolerantMode);
    if (url.isValid() && IsAllowedLink(url)) {
        // Here the link was allowed but nothing took it, so the user is told about the missing
        // program. The caller's message is shown only for a link that is refused or does not
        // parse.
        if (OpenWithDesktop(url))
            return true;
        // Nothing of the desktop took it (no web browser set up).
        if (const TLinkFailedHook hook = LinkFailedHook.load())
            hook(link.trimmed());
        else
            ShowMessage(NoLinkOpenerText(link) + QStringLiteral("\r") + link.trimmed());
        return false;
    }
    ShowMessage(message.isEmpty() ? QStringLiteral("Please, open link \r") + link + QStringLiteral("\rfor more details")
                                  : message);
    return false;
}

bool ShowFileInFolder(const QString &fileName)
{
    // Tested before the hold hook, so a missing file is answered with false at once instead of
    // being held.
    if (fileName.isEmpty() || !FileStatusOf(fileName, false).Exists)
        return false;
    // As in ShellExecuteFile, the held call owns a copy of the name, and true here means accepted,
    // not shown.
    if (const TOpenHoldHook hold = OpenHoldHook.load(); hold && hold([=] { ShowFileInFolder(fileName); }))
        return true;
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(fileName) ? fileName : QDir::currentPath() + u'/' + fileName);
    if (const TShowInFolderHook hook = ShowInFolderHook.load(); hook && hook(path))
        return true;
    // The file manager's D-Bus call through dbus-send. Its array syntax
    // splits at commas, so they are escaped in the URI like any other
    // reserved character.
    QByteArray uri = UrlOfLocalFile(path).toEncoded();
    uri.replace(",", "%2C");
    QProcess dbus;
    dbus.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
                QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                QStringLiteral("array:string:") + QString::fromLatin1(uri), QStringLiteral("string:")});
    // Blocks the caller for up to 5 seconds. A reply counts only with a normal exit and code 0,
    // because dbus-send also ends normally when the bus answers with an error. If the program
    // could not be started, the wait fails and the state is NotRunning, so there is nothing to
    // kill.
    if (dbus.waitForFinished(5000) && dbus.exitStatus() == QProcess::NormalExit && dbus.exitCode() == 0)
        return true;
    if (dbus.state() != QProcess::NotRunning) {
        dbus.kill();
        dbus.waitForFinished(1000);
    }
    // No file manager answered: open the folder itself.
    const QString parent = path.left(path.lastIndexOf(u'/'));
    // For "/a.txt" the last slash is at index 0, which leaves an empty parent; the folder is then
    // the root.
    const QString folder = parent.isEmpty() ? QStringLiteral("/") : parent;
    if (OpenWithDesktop(UrlOfLocalFile(folder)))
        return true;
    OpenFailed(folder);
    return false;
}

