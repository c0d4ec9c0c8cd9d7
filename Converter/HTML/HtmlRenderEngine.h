#pragma once
// The browser engine as a page renderer for conversion jobs. One engine
// object serves every file of a job: it loads one page at a time, measures
// it and prints it to PDF. It runs on the GUI thread; each step waits in a
// local event loop that takes no user input and that cannot be entered
// twice (a second call while one waits raises).
//
// A page loads nothing by itself. The page is served under the scheme
// "htmlrender" (htmlrender://r<engine>/<generation>/), so relative
// references come back to us; every other reference a picture or a style
// sheet makes (file:, http:, cid:, ...) is sent on to the same handler by
// the page's interceptor. The owner's resolver answers each one or refuses
// it. Scripts, frames, fonts from elsewhere, media and forms go nowhere.
#include "Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QVariant;
class QWebEngineUrlRequestJob;
class QWebEngineUrlRequestInfo;
class QWebEngineUrlRequestInterceptor;

// The renderer failed (the page did not load, printing failed, a call while
// another waits).
class EHtmlRenderError : public Exception
{
public:
    using Exception::Exception;
};

enum class THtmlResourceKind { Picture, StyleSheet };

struct THtmlResource
{
    QByteArray Data;
    QByteArray ContentType; // empty: the engine sniffs it
    bool Found = false;
};

// Registers the renderer's scheme; runs before the application object is
// made (with the preview's schemes, RegisterMailWebSchemes).
void RegisterHtmlRenderScheme();

class THtmlRenderEngine : public QObject
{
    Q_OBJECT
public:
    // Reference: as the page writes it, relative ones relative to the
    // page ("img/a.png"), absolute ones whole ("file:///x", "cid:y").
    using TResolveEvent = std::function<THtmlResource(const QString &Reference, THtmlResourceKind Kind)>;

    explicit THtmlRenderEngine(QObject *Parent = nullptr);
    ~THtmlRenderEngine() override;

    // Loads a page; Utf8 says the bytes are UTF-8 (a byte-order mark then
    // decides over the page's own meta element), else the engine reads the
    // page's declaration. The page's active content goes first, as it goes
    // from mail bodies (ScrubActiveHtml): scripts, frames, and the object,
    // embed and applet elements, whose fallback content stays. Raises
    // EHtmlRenderError when the page does not load within LoadTimeoutMs.
    // A resolver that raises (a picture of the message that cannot be read)
    // makes this call, or the next one that waits for the page (Measure,
    // PrintToPdf), raise its exception; a reference it answers as not found
    // is only missing from the page.
    void Load(const QByteArray &Html, bool Utf8, TResolveEvent Resolve);
    // The widest laid-out box and the height of the document (CSS pixels)
    // with the page laid out LayoutWidth pixels wide (0: as it stands).
    QSize Measure(int LayoutWidth);
    // The same for several widths at once, in their order.
    QList<QSize> Measure(const QList<int> &LayoutWidths);
    // Zooms the loaded page (1: as it is) for the next print.
    void SetZoom(double Factor);
    // The loaded page printed into a PDF document of that layout.
    QByteArray PrintToPdf(const QPageLayout &Layout);
    // The value of a script run on the loaded page in the application's own
    // world (the page's scripts stay off).
    QVariant Evaluate(const QString &Script) { return RunScript(Script); }
    // The milliseconds loading a page may wait for the engine: the job's
    // time limit. The time the resolver takes (fetching a picture, asking
    // the user about a failed host) is not counted: each of its requests
    // has its own limit.
    int LoadTimeoutMs = 10000;
    // The milliseconds every other step (measuring, printing) may wait.
    int TimeoutMs = 60000;
    // References refused by the interceptor since the last Load (scripts,
    // frames, unknown kinds); for the tests.
    int Refused() const { return FRefused; }

    // The reference a link of a rendered page names when Url is an address
    // of the renderer's page (the relative name and fragment as written, ""
    // for the page itself); none for any other address.
    static std::optional<QString> ReferenceOf(const QUrl &Url);

    // --- For the scheme handler and the interceptor
    static THtmlRenderEngine *FindEngine(int Serial);
    void Serve(QWebEngineUrlRequestJob *Job);
    // A request whose serving raised: the first such failure of the page
    // is raised to the caller whose wait it fell in.
    void ServeFailed(std::exception_ptr Failure);
    void Intercept(QWebEngineUrlRequestInfo &Info);

private:
    class TPage;
    // Runs the event loop until Done() or Limit milliseconds of waiting on
    // the engine; false on timeout.
    bool WaitFor(const std::function<bool()> &Done, int Limit);
    // Ends the current wait; the engine's answers call it.
    void Wake();
    QVariant RunScript(const QString &Script);
    QString BaseHost() const;
    void ThrowServeFailure();

    const int FSerial;
    int FGeneration = 0;
    int FRefused = 0;
    bool FWaiting = false;
    qint64 FResolving = 0; // milliseconds the resolver took during the current wait
    QEventLoop *FLoop = nullptr; // the current wait's loop
    double FZoom = 1;                  // of the loaded page
    QByteArray FHtml;
    QByteArray FContentType;
    TResolveEvent FResolve;
    std::exception_ptr FServeFailure; // of the current page, raised by the wait it fell in
    std::unique_ptr<QWebEngineUrlRequestInterceptor> FInterceptor;
    std::unique_ptr<TPage> FPage;
};
