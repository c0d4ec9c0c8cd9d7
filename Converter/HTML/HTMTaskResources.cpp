// What a page refers to, as the HTML task hands it to the engine: the
// caller's pictures, files inside the page's own folder (never above it),
// and downloads when the job allows them. Everything read is cached for the
// task's life; a host that failed once is not asked again.
#include "HTMProp.h"
#include "FileNameBytes.h"
#include "HTMTask.h"
#include "uAdvHttp.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QUrl>
#include <cmath>

namespace {

// Compared with a strict less-than, so a download of exactly 1048576 bytes already counts as too
// large and is fetched again at its next request. Files of the page's own folder are cached
// whatever their size.
constexpr qsizetype CacheLimit = 1048576; // downloads this large are not kept

QString StripSlashes(QString S)
{
    while (S.startsWith(u'/') || S.startsWith(u'\\'))
        S.remove(0, 1);
    while (S.endsWith(u'/') || S.endsWith(u'\\'))
        S.chop(1);
    return S;
}

} // namespace

// Looks only at the first 32 bytes, lower-cased and stripped of blanks, so "\r\n<!DOCTYPE html>"
// is recognised too. A reference without one of these picture extensions, such as a style sheet,
// is never refused here.
bool THTMTask::IsHtmlAnswerForImage(const QByteArray &Data, const QString &Ext)
{
    static const QStringList pictures{QStringLiteral("jpg"), QStringLiteral("bmp"), QStringLiteral("gif"),
                                      QStringLiteral("png")};
    if (!pictures.contains(Ext.toLower()))
        return false;
    return Data.left(32).toLower().trimmed().startsWith("<!doctype");
}

// A resource enters the cache with count 0 and FromCache adds one per hit: 0 after the first load,
// 1 after the second request, -1 for an unknown key.
int THTMTask::CachedRefCount(const QString &Key) const
{
    const auto it = FImages.constFind(Key);
    return it == FImages.constEnd() ? -1 : it->RefCount;
}

// The gate for every local read. An empty FPageFolder, as for a remote page, lets nothing pass.
bool THTMTask::InsidePageFolder(const QString &Path) const
{
    if (FPageFolder.isEmpty())
        return false;
    if (!IsFilePath(Path))
        return false;
    // After links and "..": the real place of the file counts.
    const QString canonical = CanonicalFilePath(Path);
    // The closing slash keeps sibling folders out: without it "/w/page2/a.png" would pass as lying
    // in "/w/page".
    const QString folder = FPageFolder.endsWith(u'/') ? FPageFolder : FPageFolder + u'/';
    return !canonical.isEmpty() && canonical.startsWith(folder);
}

THtmlResource THTMTask::FromCache(const QString &Key)
{
    THtmlResource res;
    auto it = FImages.find(Key);
    if (it == FImages.end())
        return res;
    ++it->RefCount;
    res.Data = it->Data;
    res.Found = true;
    return res;
}

// Changes Data only when the picture is wider or higher than the printable area and could be
// re-encoded; its pixel size stays the same, nothing is scaled.
void THTMTask::FitCallerPicture(QByteArray &Data)
{
    QBuffer buffer(&Data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before any decoding, so pictures that fit cost little. Data without a
    // readable size is left as it is.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return;
    const TPaperProperties *paper = HTMLProperties()->Paper();
    const int printableWidth = int(std::lround(paper->RealWidth(Paper::puPixels)));
    const int printableHeight = int(std::lround(paper->RealHeight(Paper::puPixels)));
    if (size.width() <= printableWidth && size.height() <= printableHeight)
        return;
    // Pictures larger than the page are handed on as PNG; one that cannot be
    // decoded stays as it came, for the engine to try.
    reader.setDevice(nullptr);
    // Asking for the size has moved the read position, so the second reader must start again at
    // the first byte.
    buffer.seek(0);
    QImageReader decoder(&buffer);
    // The limit is in megabytes; a picture that would need more memory when decoded fails to read
    // and keeps its original bytes.
    decoder.setAllocationLimit(256);
    const QImage image = decoder.read();
    buffer.close();
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (image.save(&out, "PNG") && !png.isEmpty())
        Data = png;
}

// The caller's picture wins over file and download and bypasses the task's cache, so the caller is
// asked again at each request. Each result found is also stored in FPageResources under Src as
// written; ViewerDocumentForOffice looks it up there to embed it, and a picture missing there
// loses its src in the Word or RTF output.
THtmlResource THTMTask::ImageRequest(const QString &Src)
{
    THtmlResource res;
    if (IsCanceled() || Src.isEmpty())
        return res;
    if (FOnGetImage) {
        QByteArray data;
        if (FOnGetImage(this, Src, data)) {
            FitCallerPicture(data);
            res.Data = data;
            res.Found = true;
            FPageResources.insert(Src, data);
            return res;
        }
    }
    // A relative name on a web page is remote as well, and a web address named by a local page is
    // remote too.
    const bool remote = IsWebAddress(Src) || IsWebAddress(FURL);
    res = remote ? RemoteResource(Src) : LocalResource(Src);
    if (res.Found)
        FPageResources.insert(Src, res.Data);
    return res;
}

// Tries up to three places and returns the first that InsidePageFolder accepts, or an empty
// string, which LocalResource treats as not found.
QString THTMTask::ResolveLocal(const QString &Src) const
{
    QString p = Src;
    if (p.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        p = QUrl::fromPercentEncoding(p.mid(5).toUtf8());
    // Names written with Windows separators mean the same file.
    p.replace(u'\\', u'/');
    const QString pageFolder = QFileInfo(FNewSourceFile).absolutePath();
    const bool climbs = HasParentStep(Src);
    if (climbs)
        p = QDir::cleanPath(pageFolder + u'/' + p);
    if (QDir::isAbsolutePath(p) && InsidePageFolder(p))
        return p;
    // Leading slashes are dropped here, so "/pic/a.png" is looked for below the folder of FURL
    // instead of at the root of the disk.
    const QString inFolder = QDir::cleanPath(QFileInfo(FURL).absolutePath() + u'/' + StripSlashes(p));
    if (InsidePageFolder(inFolder))
        return inFolder;
    // A name with ".." may be meant from a style sheet's folder. With the page in /w/p and a sheet
    // in /w/p/css/, "../img/a.png" first gives /w/img/a.png, which is outside, and here
    // /w/p/img/a.png.
    if (climbs) {
        const QString relative = QString(Src).replace(u'\\', u'/');
        for (const QString &base : FBasePaths) {
            const QString candidate = QDir::cleanPath(base + relative);
            if (InsidePageFolder(candidate))
                return candidate;
        }
    }
    return QString();
}

THtmlResource THTMTask::LocalResource(const QString &Src)
{
    THtmlResource res;
    const QString file = ResolveLocal(Src);
    if (file.isEmpty())
        return res;
    // The canonical path as key lets different spellings of one file share a single cache entry.
    const QString key = CanonicalFilePath(file);
    if (FImages.contains(key))
        return FromCache(key);
    if (QFileInfo(file).suffix().compare(QLatin1String("css"), Qt::CaseInsensitive) == 0) {
        // ResolveLocal appends names directly to this folder, so it must end with a slash.
        const QString folder = QFileInfo(key).absolutePath() + u'/';
        if (!FBasePaths.contains(folder))
            FBasePaths << folder;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return res;
    res.Data = in.readAll();
    res.Found = true;
    FImages.insert(key, TCached{res.Data, 0});
    return res;
}

bool THTMTask::MaySendCredentials(const QString &Address) const
{
    auto *props = HTMLProperties();
    if (props->SiteUser().isEmpty() || !FRemote)
        return false;
    const QUrl page(FNewSourceFile);
    const QUrl request(Address);
    auto https = [](const QUrl &u) { return u.isValid() && u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; };
    return https(page) && https(request) && !page.host().isEmpty()
           && page.host().compare(request.host(), Qt::CaseInsensitive) == 0 && page.port(443) == request.port(443);
}

THtmlResource THTMTask::RemoteResource(const QString &Src)
{
    auto *props = HTMLProperties();
    // Tested before the cache, so with internet access off even a resource downloaded earlier is
    // not handed out.
    if (props->DisableINet())
        return {};
    QString address;
    if (Src.startsWith(u'/') && !FHost.isEmpty())
        address = FHost + Src.mid(1); // the host already ends with its slash
    else if (IsWebAddress(Src))
        address = Src;
    else
        address = FURL + StripSlashes(Src);
    if (FImages.contains(address))
        return FromCache(address);
    return DownloadResource(address, address);
}

THtmlResource THTMTask::DownloadResource(const QString &Address, const QString &Key)
{
    THtmlResource res;
    auto *props = HTMLProperties();
    const int slash = std::max(Address.lastIndexOf(u'/'), Address.lastIndexOf(u'\\'));
    QString name = MakeValidFileName(Address.mid(slash + 1));
    const int query = name.indexOf(u'?');
    if (query >= 0)
        name.truncate(query);
    const QString ext = QFileInfo(name).suffix().toLower();
    TAdvHttp &http = Http();
    try {
        http.SetURL(Address);
    } catch (const std::exception &) {
        return res; // no address at all: a broken reference of the page, as a browser shows it
    }
    Http(); // secure mode and time limit after the address
    const QString host = http.HostName().toLower();
    if (FDownHost.contains(host))
        return res;
    // The site's login goes to the page's own site over HTTPS only.
    const bool credentials = MaySendCredentials(Address);
    // The client is shared by all requests of the task, so both fields are set each time; empty
    // values clear a login left by an earlier request.
    http.UserName = credentials ? props->SiteUser() : QString();
    http.Password = credentials ? props->SitePass() : QString();
    QString error;
    try {
        if (!http.StartSync())
            error = TAdvHttp::FormatMessage(http.LastError());
    } catch (const std::exception &E) {
        error = QString::fromUtf8(E.what());
    }
    if (!error.isEmpty()) {
        // A cancel here makes later ImageRequest calls return at once. The host is marked as
        // failed whatever the user answers.
        if (ShowMessage(QByteArrayLiteral("http_error"), error + u'\r' + http.URL(), 1) == crCancel)
            MarkCanceled();
        FDownHost.insert(host);
        return res;
    }
    // An error status costs only this resource: the host did answer, so it stays out of FDownHost
    // and its other resources are still requested.
    const int status = http.HTTPStatus();
    if (status < 200 || status > 299)
        return res; // the site has no such resource; its error page is no picture
    QByteArray data = http.ResponseStream();
    if (IsHtmlAnswerForImage(data, ext))
        return res;
    res.Data = data;
    res.Found = true;
    if (data.size() < CacheLimit)
        FImages.insert(Key, TCached{data, 0});
    else
        ReleaseLargeResponse(); // handed on, not kept
    return res;
}

QByteArray THTMTask::IncludeRequest(const QString &Command, const QStringList &Params)
{
    if (Command.compare(QLatin1String("include"), Qt::CaseInsensitive) != 0 || Params.isEmpty())
        return {};
    const QString first = Params.first();
    if (!first.startsWith(QLatin1String("file="), Qt::CaseInsensitive))
        return {};
    const QString name = first.mid(5).trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return {};
    const QString file = QDir::cleanPath(QFileInfo(FNewSourceFile).absolutePath() + u'/' + QString(name).replace(u'\\', u'/'));
    // The name itself is tested as well, because joining it to the folder would turn an absolute
    // "/x.htm" into a file inside the folder.
    if (QDir::isAbsolutePath(QString(name).replace(u'\\', u'/')) || !InsidePageFolder(file))
        return {};
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 16 MB (16777216 bytes); the rest of a longer file is cut off.
    return in.read(16 << 20);
}
