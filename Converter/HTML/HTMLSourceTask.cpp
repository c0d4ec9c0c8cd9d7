/*
 * Turns one HTML source into a local file that a renderer can read. Convert follows a shortcut to
 * its address, downloads a web address, then lets a registered factory rewrite the file or,
 * failing that, recodes UTF-16 as UTF-8. The resulting name goes through PrepareSource to
 * InternalConvert. The base address and the source folder are set before those two calls, because
 * ResolveURL and IsInsideSourceFolder answer from them. The factories sit in one process-wide
 * table whose users take its lock first.
 */
#include "HTMLSourceTask.h"
#include "FileNameBytes.h"

#include "HTMProp.h"
#include "xFileUtil.h"
#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>
#include <QStringDecoder>

namespace {

QHash<QString, THTMLExtension::TFactory> &Extensions()
{
    // Built on the first call, so a class may register during static initialisation whatever the
    // order in which source files are initialised.
    static QHash<QString, THTMLExtension::TFactory> registry;
    return registry;
}

QMutex &ExtensionsLock()
{
    static QMutex lock;
    return lock;
}

// A temporary file removed when the conversion ends, whatever happens.
struct TTempFileGuard
{
    // Stays empty until a temporary file is needed, and an empty name means there is nothing to
    // remove.
    QString Name;
    ~TTempFileGuard()
    {
        if (!Name.isEmpty())
            RemoveFilePath(Name);
    }
};

// The source rewritten as UTF-8 with a byte-order mark, from UTF-16 of the
// order its mark gives (little-endian without one, or big-endian when the
// first byte is 0).
bool RewriteUTF16AsUTF8(const QString &Source, const QString &Dest)
{
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = in.readAll();
    QStringDecoder::Encoding enc = QStringDecoder::Utf16LE;
    qsizetype skip = 0;
    // A mark settles the byte order and is skipped, as it is no part of the text. Without one, the
    // bytes 00 41 00 42 start with 0 followed by a non-zero byte, so they are read as big-endian
    // "AB".
    if (data.startsWith("\xFF\xFE")) {
        skip = 2;
    } else if (data.startsWith("\xFE\xFF")) {
        enc = QStringDecoder::Utf16BE;
        skip = 2;
    } else if (data.size() > 1 && data[0] == 0 && data[1] != 0) {
        enc = QStringDecoder::Utf16BE;
    }
    // The whole file is decoded in a single call, so no state has to be carried from one block to
    // the next.
    QStringDecoder decoder(enc, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(data).sliced(skip));
    TOutputFile out(Dest);
    // Commit is reached only when both writes succeeded; a failed write makes the answer false and
    // Convert raises an error.
    return out.Write("\xEF\xBB\xBF") && out.Write(text.toUtf8()) && out.Commit();
}

} // namespace

void THTMLExtension::RegisterExtension(const QStringList &Exts, TFactory Factory)
{
    // Keys are stored in lower case, as Get looks them up, and a later registration of the same
    // extension replaces the earlier one.
    QMutexLocker lock(&ExtensionsLock());
    for (const QString &ext : Exts)
        Extensions().insert(ext.toLower(), Factory);
}

void THTMLExtension::UnregisterExtension(const QStringList &Exts)
{
    QMutexLocker lock(&ExtensionsLock());
    for (const QString &ext : Exts)
        Extensions().remove(ext.toLower());
}

THTMLExtension::TFactory THTMLExtension::Get(const QString &Ext)
{
    // The factory is returned as a copy, so the caller runs it after the lock is released, and a
    // later UnregisterExtension does not touch that copy.
    QMutexLocker lock(&ExtensionsLock());
    return Extensions().value(Ext.toLower());
}

TCustomHTMLTask::TCustomHTMLTask(TCustomProperties *Properties) : TCustomTask(Properties) {}

TCustomHTMLTask::~TCustomHTMLTask() = default;

THTMLConvertProperties *TCustomHTMLTask::HTMLProperties() const
{
    // The cast gives null for options of another class; raising here spares callers a null test.
    auto *props = qobject_cast<THTMLConvertProperties *>(Properties());
    if (!props)
        throw Exception(QStringLiteral("Invalid class typecast"));
    return props;
}

QString TCustomHTMLTask::ReadShortcutURL(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // An ini file: the key counts only inside its own section. A shortcut
    // is a few lines; anything beyond 64 KB is not read.
    const QList<QByteArray> lines = file.read(65536).split('\n');
    bool inSection = false;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            // Each section header switches the flag on or off, so a URL key in a later section
            // does not count.
            inSection = line.compare("[InternetShortcut]", Qt::CaseInsensitive) == 0;
            continue;
        }
        // Only the first equals sign splits the line, so an address with a query such as "?x=1"
        // stays whole. A line that begins with the sign has no key and is passed over.
        const int eq = line.indexOf('=');
        if (inSection && eq > 0 && line.left(eq).trimmed().compare("URL", Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return QString();
}

QString TCustomHTMLTask::ShortcutLocalTarget(const QString &Shortcut, QString &Address)
{
    // A shortcut file comes from outside like a page does: it may name a
    // web page, or a file beside it, never any other file of the system.
    QString path = Address;
    // At least two characters must stand before the colon, so "C:\page.htm" is taken as a path
    // with a drive letter while "ftp:" is refused as a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        path = QUrl(path).toLocalFile();
    } else if (scheme.match(path).hasMatch()) {
        return QStringLiteral("The shortcut names no web page: ") + Address;
    }
    // Separators are unified before the relative test, so "sub\a.htm" is joined to the shortcut's
    // folder like "sub/a.htm".
    path.replace(u'\\', u'/');
    const QString folder = QFileInfo(Shortcut).absolutePath();
    if (!path.isEmpty() && QDir::isRelativePath(path))
        path = folder + u'/' + path;
    const QString canonical = CanonicalFilePath(path);
    // The closing slash matters for the prefix test: without it "/docs2/a.htm" would pass as lying
    // inside "/docs".
    const QString inside = CanonicalFilePath(folder) + u'/';
    if (path.isEmpty() || !IsFilePath(path) || canonical.isEmpty() || !canonical.startsWith(inside))
        return QStringLiteral("The shortcut names a file outside its own folder: ") + Address;
    Address = canonical;
    return QString();
}

bool TCustomHTMLTask::IsUTF16Source(const QString &FileName)
{
    // The mail route hands its page over without a file.
    if (FileName.isEmpty())
        return false;
    QFile file(FileName);
    // Two bytes or fewer can hold no text beyond a mark, so such a file is not treated as UTF-16.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 2)
        return false;
    const QByteArray head = file.read(2);
    // Unmarked text is known by its first character: "A" is 41 00 in little-endian and 00 41 in
    // big-endian order, so one of the two bytes is 0.
    return head == "\xFF\xFE" || head == "\xFE\xFF" || (head.size() == 2 && (head[0] == 0 || head[1] == 0));
}

TConvertResult TCustomHTMLTask::Convert(const QString &Source, const QString &Dest, TCustomInfo *)
{
    QString address = Source;
    if (QFileInfo(Source).suffix().compare(QLatin1String("url"), Qt::CaseInsensitive) == 0) {
        address = ReadShortcutURL(Source);
        if (address.isEmpty()) {
            Properties()->AddLog(liWarning, Source, QStringLiteral("Cannot find URL"));
            return crSkip;
        }
        if (!IsURL(address)) {
            const QString reason = ShortcutLocalTarget(Source, address);
            if (!reason.isEmpty()) {
                Properties()->AddLog(liWarning, Source, reason);
                return crSkip;
            }
        }
    }
    QString headers;
    // Cleared first, so that a downloaded page does not inherit the folder of an earlier local
    // source and gain access to its files.
    FSourceFolder.clear();
    if (IsURL(address)) {
        const QUrl url(address);
        QString temp;
        DownloadToTempFile(address, QStringLiteral("html"), temp, headers);
        FURLRoot = url.scheme().toLower() + QStringLiteral("://") + url.host();
        // Relative references of the page resolve against its full address.
        FBaseUrl = url;
        address = temp;
    } else if (!Source.isEmpty()) {
        // The folder of the source (of the shortcut for a shortcut that
        // names no web address).
        const int slash = std::max(Source.lastIndexOf(u'/'), Source.lastIndexOf(u'\\'));
        FURLRoot = slash >= 0 ? Source.left(slash) : QString();
        const QString folder = QFileInfo(Source).absolutePath();
        // The closing slash makes the last part count as a folder: "a.png" against "/d/" gives
        // "/d/a.png", while against "/d" it would give "/a.png".
        FBaseUrl = QUrl::fromLocalFile(folder + u'/');
        FSourceFolder = CanonicalFilePath(folder);
    }

    // Declared before the extension object and therefore destroyed after it, so whatever that
    // object holds is released before the file is removed.
    TTempFileGuard temp;
    std::unique_ptr<THTMLExtension> extension;
    // The registry is asked before the UTF-16 test, so a format with its own class gets its bytes
    // unchanged.
    if (const THTMLExtension::TFactory factory = THTMLExtension::Get(QFileInfo(address).suffix())) {
        temp.Name = MakeTempFileName(GetTempDir(), QStringLiteral(".html"));
        extension = factory(*this);
        if (!extension->ToHTML(address, temp.Name))
            return crSkip;
    } else if (IsUTF16Source(address)) {
        // The page text stays Unicode: UTF-16 is handed on as UTF-8.
        temp.Name = MakeTempFileName(GetTempDir(), QStringLiteral(".html"));
        if (temp.Name.isEmpty() || !RewriteUTF16AsUTF8(address, temp.Name))
            throw Exception(QStringLiteral("Cannot convert the UTF-16 source ") + Source);
    }
    QString file = temp.Name.isEmpty() ? address : temp.Name;
    PrepareSource(file, headers);
    return InternalConvert(file, Dest);
}

QString TCustomHTMLTask::ResolveURL(const QString &Relative, bool BrowserMode) const
{
    const QUrl ref(Relative, QUrl::TolerantMode);
    if (!ref.isValid())
        return Relative;
    const QUrl resolved = FBaseUrl.isEmpty() ? ref : FBaseUrl.resolved(ref);
    // For the folder "/d/" the reference "my%20pic.png" becomes the path "/d/my pic.png" here;
    // with BrowserMode it stays an encoded file address. Web addresses come back encoded in both
    // modes.
    if (!BrowserMode && resolved.isLocalFile())
        return resolved.toLocalFile();
    if (!BrowserMode && resolved.scheme().isEmpty())
        return resolved.toString(QUrl::FullyDecoded);
    return QString::fromUtf8(resolved.toEncoded());
}

bool TCustomHTMLTask::IsInsideSourceFolder(const QString &Path) const
{
    if (FSourceFolder.isEmpty())
        return false;
    const QString canonical = CanonicalFilePath(Path);
    if (canonical.isEmpty())
        return false;
    // A root folder already ends in a slash; adding a second one would give a prefix that no
    // canonical path starts with.
    const QString folder = FSourceFolder.endsWith(u'/') ? FSourceFolder : FSourceFolder + u'/';
    return canonical.startsWith(folder);
}
