#pragma once
// One HTTP or HTTPS request at a time over libcurl: a URL or its parts in,
// the status code, the raw response headers and the body in memory out.
// StartSync blocks its thread until the request ends, so it belongs on a
// worker thread; Start(false) runs the request on a thread of its own.
// The settings are the caller's: change them only while no request runs.
// The response (status, headers, body, counters, last error) may be read
// from any thread at any time, also while the worker fills it.
//
// Safe by construction: certificates and host names are always verified
// (the flags that asked to ignore them have no effect), only http and https
// are spoken, a redirect never leaves https for http, and every request has
// a total time limit and a cap on the response size.
#include "Exceptions.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

enum TInternetFlag {
    ifCacheIfNetFail = 1 << 0,
    ifDontCache = 1 << 1,
    ifHyperLink = 1 << 2,
    ifIgnoreCertCnInvalid = 1 << 3,   // no effect: host names are always verified
    ifIgnoreCertDateInvalid = 1 << 4, // no effect: certificates are always verified
    ifIgnoreRedirectToHttp = 1 << 5,  // no effect: https never redirects to http
    ifIgnoreRedirectToHttps = 1 << 6,
    ifKeepConnection = 1 << 7,
    ifNeedFile = 1 << 8,
    ifNoAuth = 1 << 9,
    ifNoAutoRedirect = 1 << 10,
    ifNoCacheWrite = 1 << 11,
    ifNoCookies = 1 << 12,
    ifNoUi = 1 << 13,
    ifPragmaNoCache = 1 << 14,
    ifReload = 1 << 15,
    ifResynchronize = 1 << 16,
};
Q_DECLARE_FLAGS(TInternetFlags, TInternetFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TInternetFlags)

// Error codes, as the callers know them.
enum : int {
    INET_ERROR_INSUFFICIENT_BUFFER = 122,
    INET_ERROR_INTERNAL = 12004,
    INET_ERROR_TIMEOUT = 12002,
    INET_ERROR_INVALID_URL = 12005,
    INET_ERROR_UNRECOGNIZED_SCHEME = 12006,
    INET_ERROR_NAME_NOT_RESOLVED = 12007,
    INET_ERROR_OPERATION_CANCELLED = 12017,
    INET_ERROR_CANNOT_CONNECT = 12029,
    INET_ERROR_CONNECTION_ABORTED = 12030,
    INET_ERROR_CONNECTION_RESET = 12031,
    INET_ERROR_INVALID_CA = 12045,
    INET_ERROR_REDIRECT_FAILED = 12156,
    INET_ERROR_SECURITY_CHANNEL = 12157,
    INET_ERROR_RESPONSE_TOO_LARGE = 12158,
};

class EInetError : public Exception
{
public:
    EInetError(QString message, int code) : Exception(std::move(message)), FCode(code) {}
    int ErrorCode() const { return FCode; }

private:
    int FCode;
};

class TAdvHttp
{
public:
    using TEvent = std::function<void(TAdvHttp *)>;

    TAdvHttp();
    ~TAdvHttp();
    TAdvHttp(const TAdvHttp &) = delete;
    TAdvHttp &operator=(const TAdvHttp &) = delete;

    // Settings
    int ConnectTimeout = 30000;            // ms, per connection
    int TotalTimeout = 120000;             // ms, whole request including redirects
    qint64 MaxResponseSize = 256LL << 20;  // bytes of body kept at most
    bool RaiseExceptions = true;
    bool DefaultUi = true; // there is no system authentication dialog here: challenges are retried
    QStringList RequestHeaders; // form fields sent as the body
    QStringList AcceptTypes;
    QString Method = QStringLiteral("GET");
    int AuthRetries = 3;
    TInternetFlags InternetFlags = TInternetFlags(ifIgnoreRedirectToHttps) | ifKeepConnection | ifNoUi | ifReload;

    QString UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString &Value);
    QString Proxy() const { return FProxy; }
    void SetProxy(const QString &Value);
    QString ProxyUserName, ProxyPassword;
    QString UserName, Password;

    bool SSL() const { return FSSL; }
    void SetSSL(bool Value);
    QString URL() const { return FURL; }
    // Read leniently, as addresses come in HTML pages: blanks around it are
    // dropped, and characters a URL may not hold (blanks, "|", braces,
    // 8-bit letters, a "%" that starts no escape) are percent-encoded.
    // Raises EInetError on a URL without a host or with another scheme.
    void SetURL(const QString &Value);
    QString URLPath() const { return FURLPath; }
    void SetURLPath(const QString &Value);
    QString ExtraInfo() const { return FExtraInfo; }
    void SetExtraInfo(const QString &Value);
    int Port() const { return FPort; }
    void SetPort(int Value);
    QString HostName() const { return FHostName; }
    void SetHostName(const QString &Value);

    // Response body as 8-bit text (windows-1252); writing replaces the request body.
    QString Text() const;
    void SetText(const QString &Value);

    // The request body (a setting).
    QByteArray &RequestStream() { return FRequest; }

    // Run-time state: copies, taken under the response lock.
    int LastError() const { return Locked(FLastError); }
    QStringList ResponseHeaders() const { return Locked(FResponseHeaders); }
    QByteArray ResponseStream() const { return Locked(FResponse); }
    int HTTPStatus() const { return Locked(FHTTPStatus); }
    QString HostAddress() const { return Locked(FHostAddress); }
    QString RedirectedUrl() const { return Locked(FRedirectedUrl); }
    qint64 BytesSent() const { return Locked(FBytesSent); }
    qint64 BytesReceived() const { return Locked(FBytesReceived); }
    qint64 BytesAvailable() const { return Locked(FBytesAvailable); }
    bool Success() const { return HTTPStatus() == 200; }
    bool Busy() const { return FBusy; }

    // Events (run on the thread that performs the request).
    TEvent OnRedirect, OnDataAvailable, OnRequestComplete, OnNeedAuth, OnNeedProxyAuth, OnError;

    // Sync: runs the request now; else on a thread of its own (Busy until it
    // ends). True when it was sent and, when synchronous, completed.
    bool Start(bool Sync = true);
    // Start(true) and no error. Timeout, in seconds, limits the whole
    // request (in place of TotalTimeout) when it is above 0.
    bool StartSync(int Timeout = 0);
    // Cancels the running request, or the one just started: a Stop after
    // Start(false) is never lost to the worker starting late.
    void Stop();
    // Waits for a request started with Start(false).
    void WaitFor();

    static QString FormatMessage(int Error);

private:
    template <class T>
    T Locked(const T &field) const
    {
        std::lock_guard<std::mutex> lock(FState);
        return field;
    }
    void RebuildURL();
    void CloseHandle();
    bool Run();
    bool Perform();
    void Fail(int code, const QString &message);

    struct TCurl;
    std::unique_ptr<TCurl> FCurl;
    std::thread FWorker;
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FBusy{false};
    qint64 FTimeLimit = 0; // ms for the request being started, 0 = TotalTimeout

    QString FUserAgent = QStringLiteral("Quorvell WinInet Component");
    QString FProxy;
    bool FSSL = false;
    QString FURL;
    QString FURLPath;
    QString FExtraInfo;
    int FPort = 80;
    QString FHostName = QStringLiteral("localhost");

    QByteArray FRequest;

    // The response, shared with the worker: guarded by FState. Events are
    // never called while it is held.
    mutable std::mutex FState;
    int FLastError = 0;
    QString FErrorText;
    QStringList FResponseHeaders;
    QByteArray FResponse;
    int FHTTPStatus = 0;
    QString FHostAddress;
    QString FRedirectedUrl;
    qint64 FBytesSent = 0, FBytesReceived = 0, FBytesAvailable = 0;

    // The worker's own.
    QByteArray FHeaderBuffer;
    bool FTooLarge = false;
    bool FHeadersTooLarge = false;

    friend struct TAdvHttpCallbacks;
};
