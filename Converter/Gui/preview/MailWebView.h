#pragma once
// The safe HTML views of the mail preview. A message is a stranger's page:
// it is shown, never allowed to act. Every view runs on one process-wide
// off-the-record profile (no persistent cookies, cache or storage) with
// JavaScript, plugins, local-file access and error pages off. A page loads
// nothing by itself: every request is either served by our own URL scheme
// handler (the message page, the message's parts, the label and avatar
// pictures), or, for http and https pictures the user allowed for this
// message, fetched by the preview's own loader with its limits; anything
// else is refused by the page's request interceptor. Links never navigate:
// a clicked link is handed to the owner, new windows are never made, and
// forms, redirects and frames go nowhere.
//
// The schemes (registered before the application starts):
//   "mailpart" the message page and relative names in it
//              (mailpart://<page>/<generation>/<name>)
//   "cid"      content ids, "sys" label pictures, "internal" the avatar;
//              the page's interceptor sends them on as
//              mailpart://<page>/<generation>/?<reference>
//   "mailremote" a web picture the interceptor handed to the loader
//              (mailremote://<page>/<generation>/?<address>)
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <functional>

class QWebEngineProfile;
class QWebEngineUrlRequestJob;

// Registers the schemes and the application attribute the views need; runs
// before the application object is made (RegisterGuiModules).
void RegisterMailWebSchemes();
// The one profile of the preview views (made on first use, freed with the
// application).
QWebEngineProfile *MailWebProfile();
// Whether the scheme is one of ours (served by TMailWebPage's resolver).
bool IsMailPartScheme(const QString &Scheme);

// The browser engine starts with the first web view and keeps the GUI
// thread for a good part of a second. The program holds views back while
// its main window is made and painted: frames made meanwhile show a
// placeholder and make their views when the hold ends.
void HoldWebViews();
void ReleaseWebViews();
bool WebViewsHeld();
// Runs Work once views may be made: at once when they are not held, else
// when the hold ends (in the order asked), unless Context is gone by then.
void WhenWebViewsAllowed(QObject *Context, std::function<void()> Work);

// What a page resolves: the picture or part a request names, as bytes and
// a content type; empty bytes with an empty type mean "not found".
struct TMailResource
{
    QByteArray Data;
    QByteArray ContentType;
    bool Found = false;
};

class TMailWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // Src is the reference as the message writes it ("cid:x", "sys://Label",
    // "internal:...", "image.png" for a relative name).
    using TResolveEvent = std::function<TMailResource(const QString &Src)>;
    // A web picture allowed for this message: Job must be answered (or it
    // fails by itself when the page goes).
    using TRemoteEvent = std::function<void(const QUrl &Url, QWebEngineUrlRequestJob *Job)>;
    using TLinkEvent = std::function<void(const QUrl &Url)>;

    explicit TMailWebPage(QObject *Parent = nullptr);
    ~TMailWebPage() override;

    // Shows an HTML text (any size) as the page of a new generation: the
    // requests of the previous page are answered no more.
    void ShowHtml(const QString &Html);
    int Generation() const { return FGeneration; }
    int Serial() const { return FSerial; }
    // The page's address of the current generation; relative names in the
    // message resolve under it.
    QUrl BaseUrl() const;

    void SetOnResolve(TResolveEvent E) { FOnResolve = std::move(E); }
    void SetOnRemote(TRemoteEvent E) { FOnRemote = std::move(E); }
    void SetOnLinkClicked(TLinkEvent E) { FOnLinkClicked = std::move(E); }
    // Web pictures are refused until allowed; each message starts refused.
    void SetRemoteAllowed(bool Value) { FRemoteAllowed = Value; }
    bool RemoteAllowed() const { return FRemoteAllowed; }
    // Web pictures the interceptor refused since the page was shown.
    int RemoteBlocked() const { return FRemoteBlocked; }
    // Requests that reached neither our handler nor the loader (file:,
    // ftp:, a script, a frame): refused, and counted for the tests.
    int Refused() const { return FRefused; }

    // --- For the scheme handler and the interceptor
    static TMailWebPage *FindPage(int Serial);
    void ServePart(QWebEngineUrlRequestJob *Job, const QString &Src, int Generation);
    void ServeRemote(QWebEngineUrlRequestJob *Job, const QUrl &Url, int Generation);
    // The interceptor's verdict on one request of this page.
    void Intercept(QWebEngineUrlRequestInfo &Info);

signals:
    // A web picture was refused while remote pictures are off.
    void RemoteBlockedChanged(int Count);

protected:
    bool acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool IsMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType Type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    // Scheme://p<serial>/<generation>/?<reference, percent-encoded>
    QUrl PageAddress(const QString &Scheme, const QString &Reference) const;

    QByteArray FHtml; // the current page, UTF-8 with a byte-order mark
    int FGeneration = 0;
    const int FSerial;
    bool FRemoteAllowed = false;
    int FRemoteBlocked = 0;
    int FRefused = 0;
    TResolveEvent FOnResolve;
    TRemoteEvent FOnRemote;
    TLinkEvent FOnLinkClicked;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> FInterceptor;
};

// A view over a TMailWebPage; the frame gives it its own context menu.
class TMailWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit TMailWebView(QWidget *Parent = nullptr);
    TMailWebPage *MailPage() const { return FPage; }
    // Tab and Shift+Tab leave the view for the window's next (previous)
    // stop rather than going from link to link of the page.
    void SetTabLeavesView(bool Value) { FTabLeaves = Value; }

protected:
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    TMailWebPage *FPage; // owned by the view (child object)
    bool FTabLeaves = false;
};
