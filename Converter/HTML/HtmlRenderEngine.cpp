#include "HtmlRenderEngine.h"

#include "text/MailHtmlScrub.h"
#include "WebSafety.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QStringDecoder>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <algorithm>
#include <utility>

namespace {

const char *const RenderScheme = "htmlrender";
// Web addresses are sent on under a scheme of their own: the engine lets a
// web address go on only to a scheme that is not a local one.
const char *const RemoteScheme = "htmlremote";

QHash<int, QPointer<THtmlRenderEngine>> &Engines()
{
    static QHash<int, QPointer<THtmlRenderEngine>> engines;
    return engines;
}

int NextSerial()
{
    static int serial = 0;
    return ++serial;
}

int SerialOfHost(const QString &Host)
{
    if (!Host.startsWith(u'r'))
        return 0;
    bool ok = false;
    const int serial = Host.mid(1).toInt(&ok);
    return ok ? serial : 0;
}

class TRenderSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *Job) override
    {
        THtmlRenderEngine *engine = THtmlRenderEngine::FindEngine(SerialOfHost(Job->requestUrl().host()));
        if (!engine) {
            Job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        try {
            engine->Serve(Job);
        } catch (...) {
            // An exception must not cross the engine's call. The page goes
            // on without the reference, but the engine keeps the failure and
            // the render waiting for the page fails with it: a page that
            // lacks a picture of the user's message is no output.
            engine->ServeFailed(std::current_exception());
            Job->fail(QWebEngineUrlRequestJob::RequestFailed);
        }
    }
};

class TRenderInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit TRenderInterceptor(THtmlRenderEngine *Engine) : FEngine(Engine) {}
    void interceptRequest(QWebEngineUrlRequestInfo &Info) override
    {
        if (FEngine)
            FEngine->Intercept(Info);
        else
            Info.block(true);
    }

private:
    QPointer<THtmlRenderEngine> FEngine;
};

QWebEngineProfile *RenderProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // No storage name: off the record, nothing is kept on disk.
    profile = new QWebEngineProfile(qApp);
    RestrictWebProfile(profile);
    auto *handler = new TRenderSchemeHandler(profile);
    profile->installUrlSchemeHandler(RenderScheme, handler);
    profile->installUrlSchemeHandler(RemoteScheme, handler);
    return profile;
}

} // namespace

void RegisterHtmlRenderScheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // A local scheme, so that the page's file addresses and message parts
    // are asked for at all; the interceptor sends each of them to our
    // handler, which gives out only what the owner's resolver allows.
    QWebEngineUrlScheme scheme(RenderScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    QWebEngineUrlScheme remote(RemoteScheme);
    remote.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    remote.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(remote);
    // Message parts and attachments: an address the engine does not know
    // is never asked for, so these are made known (the preview may have
    // done so already).
    for (const char *name : {"cid", "attach"}) {
        if (!QWebEngineUrlScheme::schemeByName(name).name().isEmpty())
            continue;
        QWebEngineUrlScheme part(name);
        part.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        part.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                      | QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(part);
    }
}

namespace {

// Html without its active content (ScrubActiveHtml). Markup is ASCII in
// every 8-bit charset and in UTF-8, so those bytes are scanned one for one;
// UTF-16 text is scanned as text and handed on as UTF-8 with its mark.
QByteArray WithoutActiveContent(const QByteArray &Html, bool &Utf8)
{
    const bool le = Html.startsWith("\xFF\xFE");
    if (le || Html.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        Utf8 = true;
        return ScrubActiveHtml(decoder(QByteArrayView(Html).sliced(2))).toUtf8();
    }
    return ScrubActiveHtml(QString::fromLatin1(Html)).toLatin1();
}

} // namespace

// The page: navigates only to its own address, makes no windows, keeps its
// console to itself.
class THtmlRenderEngine::TPage : public QWebEnginePage
{
public:
    TPage(THtmlRenderEngine *Owner) : QWebEnginePage(RenderProfile()), FOwner(Owner) {}

protected:
    bool acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool IsMainFrame) override
    {
        return IsMainFrame && Type != NavigationTypeLinkClicked && Type != NavigationTypeFormSubmitted
               && Url.scheme() == QLatin1String(RenderScheme) && Url.host() == FOwner->BaseHost();
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    THtmlRenderEngine *FOwner;
};

THtmlRenderEngine::THtmlRenderEngine(QObject *Parent) : QObject(Parent), FSerial(NextSerial())
{
    Engines().insert(FSerial, this);
}

THtmlRenderEngine::~THtmlRenderEngine()
{
    Engines().remove(FSerial);
    if (FPage)
        FPage->setUrlRequestInterceptor(nullptr);
    FPage.reset();
}

THtmlRenderEngine *THtmlRenderEngine::FindEngine(int Serial)
{
    return Engines().value(Serial);
}

std::optional<QString> THtmlRenderEngine::ReferenceOf(const QUrl &Url)
{
    if (Url.scheme().compare(QLatin1String(RenderScheme), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = Url.path(QUrl::FullyDecoded);
    const int slash = path.indexOf(u'/', 1);
    QString ref = slash < 0 ? QString() : path.mid(slash + 1);
    if (Url.hasFragment())
        ref += u'#' + Url.fragment(QUrl::FullyDecoded);
    return ref;
}

QString THtmlRenderEngine::BaseHost() const
{
    return QStringLiteral("r%1").arg(FSerial);
}

bool THtmlRenderEngine::WaitFor(const std::function<bool()> &Done, int Limit)
{
    if (FWaiting)
        throw EHtmlRenderError(QStringLiteral("The HTML renderer is busy"));
    if (Done())
        return true;
    FWaiting = true;
    FResolving = 0;
    QEventLoop loop;
    FLoop = &loop;
    QElapsedTimer clock;
    clock.start();
    // The engine's answers end the wait at once (Wake); the check ends it
    // when the engine has had its time (what the resolver took aside) and
    // guards against an answer that came by another way.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        if (Done() || clock.elapsed() - FResolving >= Limit)
            loop.quit();
    });
    guard.start(std::clamp(Limit / 20, 10, 100));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    FLoop = nullptr;
    FWaiting = false;
    return Done();
}

void THtmlRenderEngine::Wake()
{
    if (FLoop)
        FLoop->quit();
}

void THtmlRenderEngine::Load(const QByteArray &Html, bool Utf8, TResolveEvent Resolve)
{
    if (FWaiting)
        throw EHtmlRenderError(QStringLiteral("The HTML renderer is busy"));
    if (!FPage) {
        FPage = std::make_unique<TPage>(this);
        FInterceptor = std::make_unique<TRenderInterceptor>(this);
        FPage->setUrlRequestInterceptor(FInterceptor.get());
    }
    ++FGeneration;
    FRefused = 0;
    FServeFailure = nullptr;
    FResolve = std::move(Resolve);
    FHtml = WithoutActiveContent(Html, Utf8);
    if (Utf8 && !FHtml.startsWith("\xEF\xBB\xBF"))
        FHtml.prepend("\xEF\xBB\xBF");
    FContentType = Utf8 ? QByteArrayLiteral("text/html;charset=utf-8") : QByteArrayLiteral("text/html");
    bool finished = false;
    bool ok = false;
    const auto conn = connect(FPage.get(), &QWebEnginePage::loadFinished, this, [&](bool Ok) {
        finished = true;
        ok = Ok;
        Wake();
    });
    FPage->load(QUrl(QStringLiteral("%1://%2/%3/").arg(QLatin1String(RenderScheme), BaseHost()).arg(FGeneration)));
    const bool inTime = WaitFor([&] { return finished; }, std::max(1, LoadTimeoutMs));
    disconnect(conn);
    FZoom = 1; // a new document
    if (!inTime)
        FPage->triggerAction(QWebEnginePage::Stop);
    ThrowServeFailure();
    if (!inTime)
        throw EHtmlRenderError(QStringLiteral("The HTML page did not load in time"));
    if (!ok)
        throw EHtmlRenderError(QStringLiteral("The HTML page could not be loaded"));
}

namespace {

// The answer of one engine call. The engine may answer after a wait that
// timed out has ended; the answer then finds no state and changes nothing.
template <typename T> struct TAnswer
{
    bool Done = false;
    T Value;
};

} // namespace

QVariant THtmlRenderEngine::RunScript(const QString &Script)
{
    if (!FPage)
        return QVariant();
    auto answer = std::make_shared<TAnswer<QVariant>>();
    std::weak_ptr<TAnswer<QVariant>> weak = answer;
    // The application's own world: the page's scripts stay off.
    FPage->runJavaScript(Script, QWebEngineScript::ApplicationWorld, [this, weak](const QVariant &V) {
        if (const auto a = weak.lock()) {
            a->Value = V;
            a->Done = true;
            Wake();
        }
    });
    const bool inTime = WaitFor([&] { return answer->Done; }, TimeoutMs);
    ThrowServeFailure();
    if (!inTime)
        throw EHtmlRenderError(QStringLiteral("The HTML page did not answer in time"));
    return answer->Value;
}

QSize THtmlRenderEngine::Measure(int LayoutWidth)
{
    const QList<QSize> sizes = Measure(QList<int>{LayoutWidth});
    return sizes.value(0);
}

QList<QSize> THtmlRenderEngine::Measure(const QList<int> &LayoutWidths)
{
    QStringList widths;
    for (int w : LayoutWidths)
        widths << QString::number(w);
    // All widths in one call: each answer of the engine costs a round trip.
    const QVariant v = RunScript(QStringLiteral(
        "(function(ws){var d=document.documentElement;var old=d.style.width;var out=[];"
        "for(var k=0;k<ws.length;k++){var w=ws[k];d.style.width=w>0?w+'px':old;"
        "var m=Math.max(d.scrollWidth,document.body?document.body.scrollWidth:0);"
        "var h=Math.max(d.scrollHeight,document.body?document.body.scrollHeight:0);"
        "var all=document.getElementsByTagName('*');for(var i=0;i<all.length&&i<200000;i++){"
        "var r=all[i].getBoundingClientRect();if(r.right>m)m=r.right;}"
        "out.push(Math.floor(m),Math.ceil(h));}"
        "d.style.width=old;return out;})([%1])").arg(widths.join(u',')));
    const QVariantList list = v.toList();
    QList<QSize> sizes;
    for (qsizetype i = 0; i < LayoutWidths.size(); ++i)
        sizes << (list.size() == 2 * LayoutWidths.size() ? QSize(list[2 * i].toInt(), list[2 * i + 1].toInt()) : QSize());
    return sizes;
}

void THtmlRenderEngine::SetZoom(double Factor)
{
    if (Factor == FZoom)
        return;
    RunScript(QStringLiteral("document.documentElement.style.zoom=%1;0").arg(
        Factor == 1 ? QStringLiteral("''") : QString::number(Factor, 'f', 4)));
    FZoom = Factor;
}

QByteArray THtmlRenderEngine::PrintToPdf(const QPageLayout &Layout)
{
    if (!FPage)
        throw EHtmlRenderError(QStringLiteral("No HTML page is loaded"));
    auto answer = std::make_shared<TAnswer<QByteArray>>();
    std::weak_ptr<TAnswer<QByteArray>> weak = answer;
    FPage->printToPdf([this, weak](const QByteArray &Data) {
        if (const auto a = weak.lock()) {
            a->Value = Data;
            a->Done = true;
            Wake();
        }
    }, Layout);
    const bool inTime = WaitFor([&] { return answer->Done; }, TimeoutMs);
    ThrowServeFailure();
    if (!inTime || answer->Value.isEmpty())
        throw EHtmlRenderError(QStringLiteral("The HTML page could not be printed"));
    return answer->Value;
}

void THtmlRenderEngine::Serve(QWebEngineUrlRequestJob *Job)
{
    const QUrl url = Job->requestUrl();
    const QString path = url.path(QUrl::FullyDecoded);
    const int slash = path.indexOf(u'/', 1);
    const int generation = path.mid(1, slash < 0 ? -1 : slash - 1).toInt();
    if (generation != FGeneration || slash < 0) {
        Job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Query: "k=<kind>" and, for an address the interceptor sent on,
    // "&u=" and the whole address percent-encoded.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    const int u = query.indexOf("&u=");
    const QString reference = u >= 0 ? QString::fromUtf8(QByteArray::fromPercentEncoding(query.mid(u + 3)))
                                     : path.mid(slash + 1);
    if (reference.isEmpty() && query.isEmpty()) {
        auto *buffer = new QBuffer(Job);
        buffer->setData(FHtml);
        Job->reply(FContentType, buffer);
        return;
    }
    const THtmlResourceKind kind = query.startsWith("k=css")
                                       ? THtmlResourceKind::StyleSheet
                                       : THtmlResourceKind::Picture;
    QElapsedTimer resolving;
    resolving.start();
    const THtmlResource res = FResolve && !reference.isEmpty() ? FResolve(reference, kind) : THtmlResource();
    if (FWaiting)
        FResolving += resolving.elapsed();
    if (!res.Found) {
        Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *buffer = new QBuffer(Job);
    buffer->setData(res.Data);
    QByteArray type = res.ContentType;
    if (type.isEmpty())
        type = kind == THtmlResourceKind::StyleSheet ? QByteArrayLiteral("text/css") : QByteArrayLiteral("application/octet-stream");
    Job->reply(type, buffer);
}

void THtmlRenderEngine::ServeFailed(std::exception_ptr Failure)
{
    if (!FServeFailure)
        FServeFailure = std::move(Failure);
}

void THtmlRenderEngine::ThrowServeFailure()
{
    if (FServeFailure)
        std::rethrow_exception(std::exchange(FServeFailure, nullptr));
}

void THtmlRenderEngine::Intercept(QWebEngineUrlRequestInfo &Info)
{
    const QUrl url = Info.requestUrl();
    const QString scheme = url.scheme().toLower();
    const auto type = Info.resourceType();
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
        if (scheme != QLatin1String(RenderScheme) || url.host() != BaseHost())
            Info.block(true);
        return;
    }
    const bool picture = type == QWebEngineUrlRequestInfo::ResourceTypeImage;
    const bool style = type == QWebEngineUrlRequestInfo::ResourceTypeStylesheet;
    if (scheme == QLatin1String("data")
        && (picture || style || type == QWebEngineUrlRequestInfo::ResourceTypeFontResource))
        return;
    if (!picture && !style) {
        ++FRefused;
        Info.block(true);
        return;
    }
    const QString kind = style ? QStringLiteral("css") : QStringLiteral("img");
    if (scheme == QLatin1String(RemoteScheme))
        return;
    if (scheme == QLatin1String(RenderScheme)) {
        if (url.host() != BaseHost()) {
            ++FRefused;
            Info.block(true);
            return;
        }
        if (url.hasQuery())
            return;
        // A relative reference of the page: the handler learns its kind.
        QUrl next = url;
        next.setQuery(QStringLiteral("k=") + kind, QUrl::StrictMode);
        Info.redirect(next);
        return;
    }
    // Any other address goes to our handler whole; the resolver decides.
    QUrl next;
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    next.setScheme(QLatin1String(web ? RemoteScheme : RenderScheme));
    next.setHost(BaseHost());
    next.setPath(QStringLiteral("/%1/").arg(FGeneration));
    next.setQuery(QStringLiteral("k=") + kind + QStringLiteral("&u=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(url.toEncoded()))),
                  QUrl::StrictMode);
    Info.redirect(next);
}
