#include "preview/MailWebView.h"

#include "framework/GuiUtils.h"
#include "HtmlRenderEngine.h"
#include "WebSafety.h"

#include <QApplication>
#include <QBuffer>
#include <QHash>
#include <QKeyEvent>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <vector>
#include <QWebEngineUrlSchemeHandler>

namespace {

const char *const PartScheme = "mailpart";
const char *const RemoteScheme = "mailremote";
// Schemes a message writes itself: content ids, label pictures, the avatar.
const char *const OpaqueSchemes[] = {"cid", "sys", "internal"};

QHash<int, QPointer<TMailWebPage>> &Pages()
{
    static QHash<int, QPointer<TMailWebPage>> pages;
    return pages;
}

int NextSerialMailWebView()
{
    static int serial = 0;
    return ++serial;
}

// "p<serial>" of a page's host name; 0 for anything else.
int SerialOfHost(const QString &Host)
{
    if (!Host.startsWith(u'p'))
        return 0;
    bool ok = false;
    const int serial = Host.mid(1).toInt(&ok);
    return ok ? serial : 0;
}

// One handler for every scheme of ours: finds the page a request belongs
// to and lets it answer.
class TMailSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *Job) override
    {
        GuardedCall([&] { Route(Job); });
    }

private:
    static void Route(QWebEngineUrlRequestJob *Job)
    {
        const QUrl url = Job->requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String(PartScheme) || scheme == QLatin1String(RemoteScheme)) {
            // mailpart://p<serial>/<generation>/<name>
            TMailWebPage *page = TMailWebPage::FindPage(SerialOfHost(url.host()));
            const QString path = url.path(QUrl::FullyDecoded);
            const int slash = path.indexOf(u'/', 1);
            const int generation = path.mid(1, slash < 0 ? -1 : slash - 1).toInt();
            if (!page) {
                Job->fail(QWebEngineUrlRequestJob::RequestDenied);
                return;
            }
            if (scheme == QLatin1String(RemoteScheme)) {
                page->ServeRemote(Job, QUrl(url.query(QUrl::FullyDecoded)), generation);
                return;
            }
            // A reference the interceptor sent on is the query; a relative
            // name of the message is the path after the generation.
            const QString src = url.hasQuery() ? url.query(QUrl::FullyDecoded)
                                               : (slash < 0 ? QString() : path.mid(slash + 1));
            page->ServePart(Job, src, generation);
            return;
        }
        // cid:, sys:// and internal: name no page: the page's interceptor
        // sends them on under its own address; asked directly, they are
        // refused.
        Job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

class TPageInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit TPageInterceptor(TMailWebPage *Page) : FPage(Page) {}
    void interceptRequest(QWebEngineUrlRequestInfo &Info) override
    {
        if (FPage)
            FPage->Intercept(Info);
        else
            Info.block(true);
    }

private:
    QPointer<TMailWebPage> FPage;
};

} // namespace

void RegisterMailWebSchemes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The views share their graphics context with the application; this
    // must be said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const auto flags = QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                       | QWebEngineUrlScheme::LocalAccessAllowed;
    for (const char *name : {PartScheme, RemoteScheme}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        // A web address may be sent on to the loader's scheme only when
        // that scheme is not a local one.
        scheme.setFlags(name == RemoteScheme ? QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
                                             : flags);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    for (const char *name : OpaqueSchemes) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(flags);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    // The renderer of conversion jobs loads its pages through a scheme of
    // its own, known before the application exists as well.
    RegisterHtmlRenderScheme();
}

bool IsMailPartScheme(const QString &Scheme)
{
    const QString s = Scheme.toLower();
    if (s == QLatin1String(PartScheme) || s == QLatin1String(RemoteScheme))
        return true;
    for (const char *name : OpaqueSchemes)
        if (s == QLatin1String(name))
            return true;
    return false;
}

namespace {

struct TViewHold
{
    bool Held = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> Waiting;
};

TViewHold &ViewHold()
{
    static TViewHold hold;
    return hold;
}

} // namespace

void HoldWebViews()
{
    ViewHold().Held = true;
}

void ReleaseWebViews()
{
    TViewHold &hold = ViewHold();
    hold.Held = false;
    // Work that comes while these run (a frame made by one of them) runs at
    // once: the hold is over.
    auto waiting = std::move(hold.Waiting);
    hold.Waiting.clear();
    for (auto &[context, work] : waiting)
        if (context)
            GuardedCall(work);
}

bool WebViewsHeld()
{
    return ViewHold().Held;
}

void WhenWebViewsAllowed(QObject *Context, std::function<void()> Work)
{
    TViewHold &hold = ViewHold();
    if (!hold.Held) {
        Work();
        return;
    }
    hold.Waiting.emplace_back(QPointer<QObject>(Context), std::move(Work));
}

QWebEngineProfile *MailWebProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // No storage name: off the record, nothing is kept on disk.
    profile = new QWebEngineProfile(qApp);
    RestrictWebProfile(profile);
    auto *handler = new TMailSchemeHandler(profile);
    for (const char *name : {PartScheme, RemoteScheme})
        profile->installUrlSchemeHandler(name, handler);
    for (const char *name : OpaqueSchemes)
        profile->installUrlSchemeHandler(name, handler);
    return profile;
}

// ---------------------------------------------------------------------------

TMailWebPage::TMailWebPage(QObject *Parent)
    : QWebEnginePage(MailWebProfile(), Parent), FSerial(NextSerialMailWebView())
{
    Pages().insert(FSerial, this);
    FInterceptor = std::make_unique<TPageInterceptor>(this);
    setUrlRequestInterceptor(FInterceptor.get());
}

TMailWebPage::~TMailWebPage()
{
    Pages().remove(FSerial);
    setUrlRequestInterceptor(nullptr);
}

TMailWebPage *TMailWebPage::FindPage(int Serial)
{
    return Pages().value(Serial);
}

QUrl TMailWebPage::BaseUrl() const
{
    return QUrl(QStringLiteral("%1://p%2/%3/").arg(QLatin1String(PartScheme)).arg(FSerial).arg(FGeneration));
}

QUrl TMailWebPage::PageAddress(const QString &Scheme, const QString &Reference) const
{
    QUrl url;
    url.setScheme(Scheme);
    url.setHost(QStringLiteral("p%1").arg(FSerial));
    url.setPath(QStringLiteral("/%1/").arg(FGeneration));
    url.setQuery(QString::fromLatin1(QUrl::toPercentEncoding(Reference)), QUrl::StrictMode);
    return url;
}

void TMailWebPage::ShowHtml(const QString &Html)
{
    ++FGeneration;
    FRemoteBlocked = 0;
    FRefused = 0;
    // The byte-order mark decides the encoding over anything the message's
    // own meta element claims: the text is already decoded.
    FHtml = QByteArray("\xEF\xBB\xBF") + Html.toUtf8();
    load(BaseUrl());
}

void TMailWebPage::ServePart(QWebEngineUrlRequestJob *Job, const QString &Src, int Generation)
{
    if (Generation != FGeneration) {
        Job->fail(QWebEngineUrlRequestJob::RequestAborted);
        return;
    }
    if (Src.isEmpty()) {
        auto *buffer = new QBuffer(Job);
        buffer->setData(FHtml);
        Job->reply(QByteArrayLiteral("text/html"), buffer);
        return;
    }
    const TMailResource res = FOnResolve ? FOnResolve(Src) : TMailResource();
    if (!res.Found) {
        Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *buffer = new QBuffer(Job);
    buffer->setData(res.Data);
    Job->reply(res.ContentType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : res.ContentType, buffer);
}

void TMailWebPage::ServeRemote(QWebEngineUrlRequestJob *Job, const QUrl &Url, int Generation)
{
    const QString scheme = Url.scheme().toLower();
    if (Generation != FGeneration || !FRemoteAllowed || !FOnRemote
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    FOnRemote(Url, Job);
}

void TMailWebPage::Intercept(QWebEngineUrlRequestInfo &Info)
{
    const QUrl url = Info.requestUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(PartScheme) || scheme == QLatin1String(RemoteScheme))
        return;
    if (IsMailPartScheme(scheme)) {
        // The message's own references go to this page's address, where
        // the handler knows whose they are.
        Info.redirect(PageAddress(QLatin1String(PartScheme), QUrl::fromPercentEncoding(url.toEncoded())));
        return;
    }
    const auto type = Info.resourceType();
    const bool picture = type == QWebEngineUrlRequestInfo::ResourceTypeImage
                         || type == QWebEngineUrlRequestInfo::ResourceTypeFavicon;
    if (scheme == QLatin1String("data") && (picture || type == QWebEngineUrlRequestInfo::ResourceTypeStylesheet
                                            || type == QWebEngineUrlRequestInfo::ResourceTypeFontResource))
        return;
    if (picture && type != QWebEngineUrlRequestInfo::ResourceTypeFavicon
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        if (FRemoteAllowed) {
            // The loader fetches it with the message's limits.
            Info.redirect(PageAddress(QLatin1String(RemoteScheme), QString::fromLatin1(url.toEncoded())));
            return;
        }
        Info.block(true);
        QPointer<TMailWebPage> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                emit self->RemoteBlockedChanged(++self->FRemoteBlocked);
        }, Qt::QueuedConnection);
        return;
    }
    ++FRefused;
    Info.block(true);
}

bool TMailWebPage::acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool IsMainFrame)
{
    if (Type == NavigationTypeLinkClicked) {
        // A jump inside the shown page stays; every other link goes to the
        // owner, which hands http, https and mailto to the desktop.
        if (IsMainFrame && Url.adjusted(QUrl::RemoveFragment) == BaseUrl() && Url.hasFragment())
            return true;
        if (FOnLinkClicked) {
            const QUrl link = Url;
            GuardedCall([&] { FOnLinkClicked(link); });
        }
        return false;
    }
    // Only the page we load ourselves; no frames, forms, refreshes or
    // redirects of the message.
    return IsMainFrame && Url.adjusted(QUrl::RemoveFragment) == BaseUrl()
           && (Type == NavigationTypeTyped || Type == NavigationTypeOther || Type == NavigationTypeReload);
}

QWebEnginePage *TMailWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

TMailWebView::TMailWebView(QWidget *Parent) : QWebEngineView(Parent), FPage(new TMailWebPage(this))
{
    setPage(FPage);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(false);
}

bool TMailWebView::event(QEvent *Event)
{
    // The keys go to the page's widget, which the view makes (and may make
    // again) as a child: its Tab is looked at first.
    if (Event->type() == QEvent::ChildAdded)
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(Event)->child())) {
            child->removeEventFilter(this);
            child->installEventFilter(this);
        }
    return QWebEngineView::event(Event);
}

bool TMailWebView::eventFilter(QObject *Watched, QEvent *Event)
{
    if (FTabLeaves && Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWebEngineView::eventFilter(Watched, Event);
}
