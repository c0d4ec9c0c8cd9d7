/*
 * Runs a request on one reusable libcurl handle and maps its outcome to the INET_ERROR codes. The
 * setters keep the URL both as text and in parts; Perform sends from the parts. Start calls Run on
 * the caller's thread or a worker, and Run repeats Perform while the server asks for credentials.
 * During a transfer libcurl calls back into TAdvHttpCallbacks, which collect headers and body and
 * watch FCancelled. Results are stored under FState, and handlers are called after it is released,
 * since the accessors they may use lock it again.
 */
#include "uAdvHttp.h"

#include "xCodePage.h"

#include <QUrl>
#include <climits>
#include <curl/curl.h>
#include <mutex>

namespace {

// libcurl's global setup has to come before the first handle and must not run twice at once, so
// constructors on several threads meet at the once_flag.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An abort by Write or Header arrives as a write error, which has no case here and would become
// INET_ERROR_INTERNAL. Perform therefore looks at its own flags before it asks for this mapping.
int MapCurlError(CURLcode code)
{
    switch (code) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return INET_ERROR_TIMEOUT;
    case CURLE_URL_MALFORMAT: return INET_ERROR_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return INET_ERROR_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return INET_ERROR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return INET_ERROR_CANNOT_CONNECT;
    case CURLE_ABORTED_BY_CALLBACK: return INET_ERROR_OPERATION_CANCELLED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return INET_ERROR_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED: return INET_ERROR_SECURITY_CHANNEL;
    case CURLE_TOO_MANY_REDIRECTS: return INET_ERROR_REDIRECT_FAILED;
    case CURLE_FILESIZE_EXCEEDED: return INET_ERROR_RESPONSE_TOO_LARGE;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return INET_ERROR_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return INET_ERROR_CONNECTION_RESET;
    default: return INET_ERROR_INTERNAL;
    }
}

bool IsHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Every "%" that is not followed by two hexadecimal digits, as "%25".
QString EscapeStrayPercents(const QString &text)
{
    // Looks two characters ahead, so a "%" among the last two is always stray: "%41" stays, "%4"
    // becomes "%254" and "100%" becomes "100%25".
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && !(i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])))
            out += QLatin1StringView("%25");
        else
            out += text[i];
    }
    return out;
}

// Keeps blanks, line breaks and other separators out of the request line, into which the method
// goes as it is. The test for 128 is needed because isLetterOrNumber also accepts letters outside
// ASCII.
bool IsToken(const QString &method)
{
    if (method.isEmpty())
        return false;
    for (QChar c : method)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_')))
            return false;
    return true;
}

} // namespace

// Owns the handle. The header only declares this type, so the constructor and destructor of
// TAdvHttp must stay below this definition for the unique_ptr to compile.
struct TAdvHttp::TCurl
{
    CURL *Handle = nullptr;
    ~TCurl()
    {
        if (Handle)
            curl_easy_cleanup(Handle);
    }
};

// Plain functions for libcurl; they reach the component through its pointer.
struct TAdvHttpCallbacks
{
    // Returning anything but n makes libcurl end the transfer, which is how a cancel or an
    // oversized body stops it. Perform tells the two apart by FTooLarge and FCancelled.
    static size_t Write(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<TAdvHttp *>(user);
        const size_t n = size * count;
        if (self->FCancelled)
            return 0;
        {
            std::lock_guard<std::mutex> lock(self->FState);
            // A chunk is taken whole or not at all: with a limit of 100 and 60 bytes held, 40 more
            // are kept, while 41 end the transfer.
            if (self->FResponse.size() + static_cast<qint64>(n) > self->MaxResponseSize) {
                self->FTooLarge = true;
                return 0;
            }
            self->FResponse.append(data, static_cast<qsizetype>(n));
            // The size of the latest chunk, not a running total; Perform sets FBytesReceived to
            // the total at the end.
            self->FBytesAvailable = static_cast<qint64>(n);
        }
        // Called outside the lock, because a handler that reads ResponseStream takes the same
        // non-recursive mutex and would otherwise block forever.
        if (self->OnDataAvailable)
            self->OnDataAvailable(self);
        return n;
    }

    // libcurl hands over one header line per call, the status line included, so the start of a new
    // response can be seen by its "HTTP/".
    static size_t Header(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<TAdvHttp *>(user);
        const size_t n = size * count;
        const QByteArray line(data, static_cast<qsizetype>(n));
        // Each response of a redirect or challenge starts over.
        if (line.startsWith("HTTP/"))
            self->FHeaderBuffer.clear();
        self->FHeaderBuffer += line;
        // The limit counts the status line and line ends too, and applies to one response, as the
        // buffer restarts with each.
        if (self->FHeaderBuffer.size() > 8192) {
            self->FHeadersTooLarge = true;
            return 0;
        }
        return n;
    }

    // Called regularly even while no data arrives, so a Stop also ends a request that waits for a
    // silent server. A non-zero result aborts the transfer.
    static int Progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<TAdvHttp *>(user)->FCancelled ? 1 : 0;
    }
};

TAdvHttp::TAdvHttp() : FCurl(std::make_unique<TCurl>()) { GlobalInit(); }

// The worker uses this object's members, and destroying a joinable std::thread ends the program,
// so the request is cancelled and joined before any member goes.
TAdvHttp::~TAdvHttp()
{
    FCancelled = true;
    WaitFor();
}

// Drops the handle together with its open connections. The pointer is reset so that Perform
// creates a new handle and TCurl does not free the old one again.
void TAdvHttp::CloseHandle()
{
    if (FCurl->Handle) {
        curl_easy_cleanup(FCurl->Handle);
        FCurl->Handle = nullptr;
    }
}

void TAdvHttp::SetUserAgent(const QString &Value)
{
    if (Value == FUserAgent)
        return;
    FUserAgent = Value;
    // A running request may be using the handle on the worker, so it is closed only when idle. The
    // next Perform reads the new value in either case.
    if (!FBusy)
        CloseHandle();
}

void TAdvHttp::SetProxy(const QString &Value)
{
    if (Value == FProxy)
        return;
    FProxy = Value;
    if (!FBusy)
        CloseHandle();
}

void TAdvHttp::SetSSL(bool Value)
{
    if (Value == FSSL)
        return;
    FSSL = Value;
    RebuildURL();
}

// Both checks throw before a field is changed, so a refused URL leaves the former one in place. An
// empty value is no error: it clears the address and sets the port to 0.
void TAdvHttp::SetURL(const QString &Value)
{
    if (Value.isEmpty()) {
        FURL.clear();
        FPort = 0;
        FHostName.clear();
        FURLPath.clear();
        return;
    }
    const QString text = Value.trimmed();
    // Tolerant parsing encodes what a URL may not hold; a "%" that starts no
    // escape is escaped first, or the parser would take every "%" as text
    // and escape the escapes too.
    const QUrl url(EscapeStrayPercents(text), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        throw EInetError(FormatMessage(INET_ERROR_INVALID_URL), INET_ERROR_INVALID_URL);
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        FSSL = true;
    else if (scheme != u"http")
        throw EInetError(QStringLiteral("Invalid protocol"), INET_ERROR_UNRECOGNIZED_SCHEME);
    FURL = url.toString(QUrl::FullyEncoded);
    FHostName = url.host(QUrl::FullyEncoded);
    FPort = url.port(scheme == u"https" ? 443 : 80);
    QString path = url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        path += u'?' + url.query(QUrl::FullyEncoded);
    if (url.hasFragment())
        path += u'#' + url.fragment(QUrl::FullyEncoded);
    FURLPath = path;
    FExtraInfo.clear();
    // Credentials written into the URL are not used.
    UserName.clear();
    Password.clear();
}

void TAdvHttp::SetURLPath(const QString &Value)
{
    FURLPath = Value;
    RebuildURL();
}

void TAdvHttp::SetExtraInfo(const QString &Value)
{
    FExtraInfo = Value;
    // Text without a leading mark is taken as a query: "a=1" becomes "?a=1", while "#top" stays.
    if (!Value.isEmpty() && !Value.startsWith(u'#') && !Value.startsWith(u'?'))
        FExtraInfo.prepend(u'?');
    RebuildURL();
}

void TAdvHttp::SetPort(int Value)
{
    FPort = Value;
    RebuildURL();
}

void TAdvHttp::SetHostName(const QString &Value)
{
    FHostName = Value;
    RebuildURL();
}

// Renews only the text that URL() returns, after a part was changed.
void TAdvHttp::RebuildURL()
{
    QString url = FSSL ? QStringLiteral("https://") : QStringLiteral("http://");
    // A colon in the host means an IPv6 address, which needs brackets to keep it apart from the
    // port: "::1" becomes "[::1]".
    url += FHostName.contains(u':') ? u'[' + FHostName + u']' : FHostName;
    if (FPort != 80)
        url += u':' + QString::number(FPort);
    QString rest = FURLPath + FExtraInfo;
    if (!rest.isEmpty() && !rest.startsWith(u'/'))
        rest.prepend(u'/');
    url += rest.replace(u' ', QStringLiteral("%20"));
    // The cut to 2084 characters shortens this text only; Perform joins the parts itself and sends
    // the full length.
    FURL = url.left(2084);
}

QString TAdvHttp::Text() const { return AnsiToString(ResponseStream()); }

// Perform sends this body only while RequestHeaders is empty.
void TAdvHttp::SetText(const QString &Value) { FRequest = StringToAnsi(Value); }

// Takes FState itself, so callers must not hold it. Code and text change under one lock, and
// OnError runs after it is released; codes 0 and 997 are stored without the event.
void TAdvHttp::Fail(int code, const QString &message)
{
    {
        std::lock_guard<std::mutex> lock(FState);
        FLastError = code;
        FErrorText = message;
    }
    if (code != 0 && code != 997 && OnError)
        OnError(this);
}

// Sends the request once and returns true whenever a response came in completely, whatever its
// status: a 404 is a success here with LastError 0. False means that Fail has recorded a reason.
bool TAdvHttp::Perform()
{
    if (!FCurl->Handle) {
        FCurl->Handle = curl_easy_init();
        if (!FCurl->Handle) {
            Fail(INET_ERROR_INTERNAL, FormatMessage(INET_ERROR_INTERNAL));
            return false;
        }
    }
    CURL *h = FCurl->Handle;
    // Clears the options of the previous request, such as its body or proxy, but keeps open
    // connections for reuse. Every option must therefore be set again below.
    curl_easy_reset(h);

    if (!IsToken(Method)) {
        Fail(INET_ERROR_INTERNAL, QStringLiteral("Invalid request method"));
        return false;
    }
    QString host = FHostName.contains(u':') ? u'[' + FHostName + u']' : FHostName;
    QString path = FURLPath + FExtraInfo;
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    path.replace(u' ', QStringLiteral("%20"));
    // The port is always written out, so the parts alone decide where the request goes.
    const QByteArray url = ((FSSL ? QStringLiteral("https://") : QStringLiteral("http://")) + host + u':'
                            + QString::number(FPort) + path).toUtf8();
    const QByteArray agent = FUserAgent.toUtf8();
    const QByteArray proxy = FProxy.toUtf8();
    const QByteArray proxyUser = ProxyUserName.toUtf8();
    const QByteArray proxyPass = ProxyPassword.toUtf8();
    const QByteArray user = UserName.toUtf8();
    const QByteArray pass = Password.toUtf8();
    const QByteArray method = Method.toUpper().toLatin1();

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects: never from https down to http; up from http only when allowed.
    const char *redirects = FSSL ? "https" : (InternetFlags & ifIgnoreRedirectToHttps) ? "http,https" : "http";
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, (InternetFlags & ifNoAutoRedirect) ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this libcurl may use signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(qMax(1, ConnectTimeout)));
    const qint64 limit = FTimeLimit > 0 ? FTimeLimit : TotalTimeout;
    // libcurl reads 0 as no limit, so the value is raised to at least 1 ms; the upper bound
    // matters where long has 32 bits.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(qBound<qint64>(1, limit, qint64(LONG_MAX))));
    // Refuses a response whose announced length is over the limit; the count in Write covers one
    // that announces none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxResponseSize));
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());
    if (!FProxy.isEmpty())
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    if (!ProxyUserName.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPass.constData());
    }
    if (!(InternetFlags & ifNoAuth) && (!UserName.isEmpty() || !Password.isEmpty())) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, pass.constData());
        // Lets libcurl choose among the methods the server offers, so the first request goes out
        // without the credentials and is repeated with them.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (!(InternetFlags & ifKeepConnection))
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);

    struct curl_slist *headers = nullptr;
    // A header without a value removes it: libcurl would otherwise announce larger bodies with
    // "Expect: 100-continue" and wait for the answer.
    headers = curl_slist_append(headers, "Expect:");
    QStringList accept;
    // Blank entries are skipped and at most 100 are used, joined into one header such as
    // "text/html, image/png".
    for (const QString &t : AcceptTypes)
        if (!t.trimmed().isEmpty() && accept.size() < 100)
            accept << t.trimmed();
    if (!accept.isEmpty())
        headers = curl_slist_append(headers, ("Accept: " + accept.join(u", ").toLatin1()).constData());
    // ifReload is among the default flags, so this header is sent unless the caller changes them.
    if (InternetFlags & (ifReload | ifPragmaNoCache))
        headers = curl_slist_append(headers, "Pragma: no-cache");

    // libcurl does not copy the data given as CURLOPT_POSTFIELDS, so body has to live until
    // curl_easy_perform returns.
    QByteArray body;
    // Form fields take precedence: when there are some, FRequest is not sent.
    if (!RequestHeaders.isEmpty()) {
        body = StringToAnsi(RequestHeaders.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    } else
        body = FRequest;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    if (method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (method == "GET" && body.isEmpty())
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else {
        // The size is given explicitly, so a body may hold zero bytes. A GET with a body also
        // comes this way and gets its method name back through CURLOPT_CUSTOMREQUEST.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        if (method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TAdvHttpCallbacks::Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TAdvHttpCallbacks::Header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TAdvHttpCallbacks::Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // Progress is called only when this is switched off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    {
        std::lock_guard<std::mutex> lock(FState);
        FResponse.clear();
    }
    FHeaderBuffer.clear();
    FTooLarge = false;
    FHeadersTooLarge = false;
    const CURLcode rc = curl_easy_perform(h);
    // The handle outlives this call, so it must let go of the list before the list is freed.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Both texts belong to the handle and are copied into strings below, before it is used again.
    char *ip = nullptr;
    const bool hasIp = curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip;
    char *effective = nullptr;
    const bool redirected =
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective && url != effective;
    QStringList responseHeaders;
    // Trimming removes the carriage return, and the empty line that ends the headers is dropped.
    for (const QByteArray &line : FHeaderBuffer.split('\n')) {
        const QByteArray l = line.trimmed();
        if (!l.isEmpty())
            responseHeaders << QString::fromLatin1(l);
    }
    {
        // Stored under one lock, so another thread does not see the new status beside the old
        // headers.
        std::lock_guard<std::mutex> lock(FState);
        FHTTPStatus = static_cast<int>(status);
        if (hasIp)
            FHostAddress = QString::fromLatin1(ip);
        if (redirected)
            FRedirectedUrl = QString::fromUtf8(effective);
        FBytesSent = body.size();
        FBytesReceived = FResponse.size();
        FResponseHeaders = responseHeaders;
    }
    // Comes once, after the transfer, however many redirects were followed, and also when the
    // request then failed.
    if (redirected && OnRedirect)
        OnRedirect(this);

    // The order matters: the limits and a cancel stop the transfer through the callbacks, so their
    // flags name the cause better than rc does.
    if (rc != CURLE_OK) {
        if (FHeadersTooLarge)
            Fail(INET_ERROR_INSUFFICIENT_BUFFER, FormatMessage(INET_ERROR_INSUFFICIENT_BUFFER));
        else if (FTooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            Fail(INET_ERROR_RESPONSE_TOO_LARGE, FormatMessage(INET_ERROR_RESPONSE_TOO_LARGE));
        else if (FCancelled)
            Fail(INET_ERROR_OPERATION_CANCELLED, FormatMessage(INET_ERROR_OPERATION_CANCELLED));
        else {
            const int code = MapCurlError(rc);
            Fail(code, FormatMessage(code) + QStringLiteral(" (") + QString::fromUtf8(curl_easy_strerror(rc)) + u')');
        }
        // Cleared only after Fail, so an OnError handler can still read the part of the body that
        // arrived.
        std::lock_guard<std::mutex> lock(FState);
        FResponse.clear();
        return false;
    }
    return true;
}

// Returns false when cancelled beforehand or when Perform failed. A challenge that stays
// unanswered still returns true and shows only in LastError.
bool TAdvHttp::Run()
{
    // The cancel mark is cleared by Start, on the caller's thread, so a Stop
    // that comes before this thread runs still counts.
    {
        std::lock_guard<std::mutex> lock(FState);
        FLastError = 0;
        FErrorText.clear();
        FHTTPStatus = 0;
        FRedirectedUrl.clear();
        FBytesSent = FBytesReceived = FBytesAvailable = 0;
        FResponse.clear();
        FResponseHeaders.clear();
    }
    if (FCancelled) {
        Fail(INET_ERROR_OPERATION_CANCELLED, FormatMessage(INET_ERROR_OPERATION_CANCELLED));
        return false;
    }
    bool ok = true;
    // With AuthRetries at 3 the request is sent up to four times. Handlers may set new
    // credentials, which the next Perform reads; after the last try they are still called, but
    // nothing is sent again.
    for (int repetitions = 0;; ++repetitions) {
        if (!Perform()) {
            ok = false;
            break;
        }
        const int status = HTTPStatus();
        const bool challenge = status == 401 || status == 407;
        if (!challenge)
            break;
        if (status == 401 && OnNeedAuth)
            OnNeedAuth(this);
        if (status == 407 && OnNeedProxyAuth)
            OnNeedProxyAuth(this);
        if (repetitions >= AuthRetries || FCancelled) {
            // Ends as cancelled: the request was sent, but nothing came of it.
            {
                std::lock_guard<std::mutex> lock(FState);
                FResponse.clear();
            }
            // ok stays true, so Start does not throw here; StartSync returns false because
            // LastError is set. HTTPStatus keeps the 401 or 407.
            Fail(INET_ERROR_OPERATION_CANCELLED, FormatMessage(INET_ERROR_OPERATION_CANCELLED));
            break;
        }
    }
    if (!(InternetFlags & ifKeepConnection))
        CloseHandle();
    if (ok && LastError() == 0 && !FCancelled && OnRequestComplete)
        OnRequestComplete(this);
    return ok;
}

bool TAdvHttp::Start(bool Sync)
{
    // Assigning to a std::thread that is still joinable ends the program, so the former worker is
    // joined first, and this call blocks while it runs. The cancel mark is reset only afterwards,
    // or a pending Stop would be lost to that request.
    WaitFor();
    FCancelled = false;
    if (Sync) {
        FBusy = true;
        bool ok;
        // Event handlers run inside Run and may throw; Busy must not stay true then.
        try {
            ok = Run();
        } catch (...) {
            FBusy = false;
            throw;
        }
        FBusy = false;
        if (!ok && RaiseExceptions) {
            std::lock_guard<std::mutex> lock(FState);
            throw EInetError(FErrorText, FLastError);
        }
        return ok;
    }
    // Set before the thread exists, so Busy is already true when Start returns.
    FBusy = true;
    FWorker = std::thread([this] {
        try {
            Run();
        } catch (...) {
            // Nothing may leave the thread: the request ends failed, as the
            // caller reads it (LastError, ErrorText).
            Fail(INET_ERROR_INTERNAL, FormatMessage(INET_ERROR_INTERNAL));
        }
        FBusy = false;
    });
    return true;
}

bool TAdvHttp::StartSync(int Timeout)
{
    // Resets the limit on every way out, also when Start throws, so that a later plain Start uses
    // TotalTimeout again.
    struct TLimit
    {
        qint64 &Limit;
        ~TLimit() { Limit = 0; }
    } limit{FTimeLimit};
    // Widened before multiplying, as int would overflow from 2147484 seconds on; a Timeout of 5
    // gives 5000 ms.
    FTimeLimit = Timeout > 0 ? qint64(Timeout) * 1000 : 0;
    return Start(true) && LastError() == 0;
}

// Only sets the mark and returns at once; the transfer ends when a callback next sees it. Use
// WaitFor to know that a worker is done.
void TAdvHttp::Stop() { FCancelled = true; }

// Does nothing when no worker was started or it was already joined. An event handler on the worker
// must not call this, since a thread cannot join itself.
void TAdvHttp::WaitFor()
{
    if (FWorker.joinable())
        FWorker.join();
}

// Perform adds libcurl's own text in parentheses for errors it maps. A code without a case gives
// its number, such as "Error 5".
QString TAdvHttp::FormatMessage(int Error)
{
    switch (Error) {
    case 0: return QStringLiteral("The operation completed successfully");
    case INET_ERROR_INSUFFICIENT_BUFFER: return QStringLiteral("The response headers are too large");
    case INET_ERROR_TIMEOUT: return QStringLiteral("The operation timed out");
    case INET_ERROR_INTERNAL: return QStringLiteral("An internal error occurred");
    case INET_ERROR_INVALID_URL: return QStringLiteral("The URL is invalid");
    case INET_ERROR_UNRECOGNIZED_SCHEME: return QStringLiteral("The URL does not use a recognized protocol");
    case INET_ERROR_NAME_NOT_RESOLVED: return QStringLiteral("The server name or address could not be resolved");
    case INET_ERROR_OPERATION_CANCELLED: return QStringLiteral("The operation was canceled");
    case INET_ERROR_CANNOT_CONNECT: return QStringLiteral("A connection with the server could not be established");
    case INET_ERROR_CONNECTION_ABORTED: return QStringLiteral("The connection with the server was terminated abnormally");
    case INET_ERROR_CONNECTION_RESET: return QStringLiteral("The connection with the server was reset");
    case INET_ERROR_INVALID_CA: return QStringLiteral("The server's certificate could not be verified");
    case INET_ERROR_REDIRECT_FAILED: return QStringLiteral("The redirection failed");
    case INET_ERROR_SECURITY_CHANNEL: return QStringLiteral("A secure connection could not be established");
    case INET_ERROR_RESPONSE_TOO_LARGE: return QStringLiteral("The response exceeds the size limit");
    default: return QStringLiteral("Error %1").arg(Error);
    }
}
