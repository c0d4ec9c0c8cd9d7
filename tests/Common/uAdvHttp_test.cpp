/*
 * Drives TAdvHttp against small local servers whose handlers turn a raw request into a raw reply.
 * A test sets the URL and fields, runs the request with StartSync or with Start(false) and
 * WaitFor, then reads the status, body and LastError. A handler returning an empty array plays a
 * peer that never answers, which the timeout and cancel tests rely on. Transport failures surface
 * as EInetError while RaiseExceptions is on and as a false result when it is off, with the code in
 * LastError both ways.
 */
#include "TestHttpServer.h"
#include "uAdvHttp.h"
#include "OutsideTools.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {


// Builds a complete reply whose Content-Length is taken from the body, so Response(200, "ok")
// announces 2 bytes. The extra text goes in just before the blank line that ends the headers, so
// each header in it must carry its own "\r\n".
QByteArray Response(int status, const QByteArray &body, const QByteArray &extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

} // namespace

TEST(TAdvHttp, UrlAndItsParts)
{
    TAdvHttp http;
    http.SetURL("https://Example.org:8443/a/b.png?x=1");
    EXPECT_TRUE(http.SSL());
    EXPECT_EQ(http.Port(), 8443);
    // The host comes back in lower case although the address spelled it Example.org.
    EXPECT_EQ(http.HostName(), "example.org");
    EXPECT_EQ(http.URLPath(), "/a/b.png?x=1");
    EXPECT_EQ(http.ExtraInfo(), "");

    http.UserName = "u";
    http.SetURL("http://example.org/c");
    EXPECT_TRUE(http.SSL()); // http leaves the secure mode as it was
    EXPECT_EQ(http.Port(), 80);
    EXPECT_EQ(http.UserName, ""); // a new URL drops the credentials

    try {
        http.SetURL("ftp://example.org/file");
        FAIL() << "ftp accepted";
    } catch (const EInetError &e) {
        EXPECT_EQ(e.Message(), "Invalid protocol");
    }
    // A known scheme with no host after it is refused as well.
    EXPECT_THROW(http.SetURL("http://"), EInetError);

    // The secure mode is still on from the https address above, so it has to be cleared by hand
    // before URL() can build an http address from the parts.
    http.SetSSL(false);
    http.SetHostName("h");
    http.SetPort(8080);
    http.SetURLPath("/p q");
    http.SetExtraInfo("a=1");
    // Extra info without a leading mark is taken as a query and gets a "?", while "#top" below
    // already has its mark and stays unchanged.
    EXPECT_EQ(http.ExtraInfo(), "?a=1");
    EXPECT_EQ(http.URL(), "http://h:8080/p%20q?a=1");
    http.SetExtraInfo("#top");
    EXPECT_EQ(http.ExtraInfo(), "#top");
    // Port 80 is the default for http, so URL() leaves it out, unlike 8080 above.
    http.SetPort(80);
    EXPECT_EQ(http.URL(), "http://h/p%20q#top");

    // An empty address is no error: it resets the port to 0 and clears the host.
    http.SetURL("");
    EXPECT_EQ(http.Port(), 0);
    EXPECT_EQ(http.HostName(), "");
}

TEST(TAdvHttp, LenientUrlsArePercentEncoded)
{
    // Addresses as HTML pages carry them: blanks, "|", braces, 8-bit
    // letters, stray "%"; escapes already there are kept.
    TTestServer server([](const QByteArray &) { return Response(200, "picture"); });
    // Pairs the raw text appended to the server address with the encoded form expected from
    // URLPath(). In "/100%/x%2" neither "%" is followed by two hex digits, so both become "%25",
    // giving "/100%25/x%252". The letter é becomes its two UTF-8 bytes, "%C3%A9".
    struct Case
    {
        const char *tail;
        const char *path;
    } cases[] = {
        {"/img/a b|c{d}.png", "/img/a%20b%7Cc%7Bd%7D.png"},
        {"/q?name=a b&set={1|2}#frag ment", "/q?name=a%20b&set=%7B1%7C2%7D#frag%20ment"},
        {"/already%20escaped%7C.png", "/already%20escaped%7C.png"},
        {"/100%/x%2", "/100%25/x%252"},
        {"/caf\u00e9.gif", "/caf%C3%A9.gif"},
    };
    TAdvHttp http;
    for (const Case &c : cases) {
        const QString url = server.Url("") + QString::fromUtf8(c.tail);
        ASSERT_NO_THROW(http.SetURL(url)) << c.tail;
        EXPECT_EQ(http.URLPath(), QString::fromLatin1(c.path)) << c.tail;
        ASSERT_TRUE(http.StartSync()) << c.tail;
        // URLPath() keeps the fragment, but a fragment is not sent to a server, so it is cut off
        // before the comparison with the request line.
        const QByteArray path = QByteArray(c.path).split('#').first();
        EXPECT_TRUE(server.LastRequest().startsWith("GET " + path + " HTTP/1.1\r\n"))
            << server.LastRequest().left(80).constData();
    }
    // Blanks around an address are not part of it; a blank in the host is
    // still refused.
    http.SetURL(QStringLiteral("  ") + server.Url("/x") + QStringLiteral(" "));
    EXPECT_EQ(http.URLPath(), "/x");
    EXPECT_THROW(http.SetURL(QStringLiteral("http://a b/x")), EInetError);
}

TEST(TAdvHttp, StatusCodesHeadersAndBody)
{
    TTestServer server([](const QByteArray &req) {
        if (req.startsWith("GET /missing"))
            return Response(404, "no such page");
        // Byte 0x80 tells the two likely encodings apart: it is the euro sign in windows-1252 but
        // a control character in Latin-1.
        return Response(200, "caf\xe9 \x80", "X-Test: yes\r\n");
    });
    TAdvHttp http;
    // The empty entry must vanish without leaving a stray comma in the Accept header.
    http.AcceptTypes = QStringList{"image/png", "", "text/html"};
    http.SetURL(server.Url("/ok"));
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.HTTPStatus(), 200);
    EXPECT_TRUE(http.Success());
    EXPECT_EQ(http.LastError(), 0);
    EXPECT_EQ(http.Text(), QString::fromUtf8("café €")); // 8-bit text, windows-1252
    EXPECT_TRUE(http.ResponseHeaders().contains("X-Test: yes"));
    // The status line is kept as the first entry, ahead of the real headers.
    EXPECT_TRUE(http.ResponseHeaders().first().startsWith("HTTP/1.1 200"));
    const QByteArray req = server.LastRequest();
    EXPECT_TRUE(req.contains("User-Agent: Quorvell WinInet Component\r\n"));
    EXPECT_TRUE(req.contains("Accept: image/png, text/html\r\n"));

    http.SetURL(server.Url("/missing"));
    EXPECT_TRUE(http.StartSync()); // an error page is a completed request
    EXPECT_EQ(http.HTTPStatus(), 404);
    EXPECT_FALSE(http.Success());
    EXPECT_EQ(http.ResponseStream(), "no such page");
}

TEST(TAdvHttp, FormBodyAndMethod)
{
    TTestServer server([](const QByteArray &) { return Response(200, "ok"); });
    TAdvHttp http;
    http.SetURL(server.Url("/form"));
    http.Method = "POST";
    // With POST these lines travel as the form body, not as headers: each one is ended with "\r\n"
    // after the blank line, as the endsWith check shows.
    http.RequestHeaders = QStringList{"a=1", "b=2"};
    ASSERT_TRUE(http.StartSync());
    const QByteArray req = server.LastRequest();
    EXPECT_TRUE(req.startsWith("POST /form HTTP/1.1"));
    EXPECT_TRUE(req.contains("Content-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_TRUE(req.endsWith("\r\n\r\na=1\r\nb=2\r\n"));

    // Method is a plain field, so assigning it checks nothing. A value with a line break would add
    // a header line to the request, and StartSync refuses it.
    http.Method = "GET\r\nX-Injected: 1";
    EXPECT_THROW(http.StartSync(), EInetError);
}

// A relative Location is resolved against the current address and followed, and RedirectedUrl()
// then reports where the request ended. Targets with another scheme end the request with an error
// instead of being opened.
TEST(TAdvHttp, RedirectsStayOnHttpAndHttps)
{
    TTestServer server([](const QByteArray &req) {
        if (req.startsWith("GET /old"))
            return Response(302, "", "Location: /new\r\n");
        if (req.startsWith("GET /ftp"))
            return Response(302, "", "Location: ftp://127.0.0.1/x\r\n");
        if (req.startsWith("GET /file"))
            return Response(302, "", "Location: file:///etc/passwd\r\n");
        return Response(200, "new place");
    });
    TAdvHttp http;
    http.SetURL(server.Url("/old"));
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.ResponseStream(), "new place");
    EXPECT_TRUE(http.RedirectedUrl().endsWith("/new"));

    for (const char *path : {"/ftp", "/file"}) {
        http.SetURL(server.Url(path));
        EXPECT_THROW(http.StartSync(), EInetError) << path;
        // The error code stays readable after the exception has been thrown.
        EXPECT_EQ(http.LastError(), INET_ERROR_UNRECOGNIZED_SCHEME) << path;
    }
}

TEST(TAdvHttp, UnauthorizedLoopEndsAsCancelled)
{
    TTestServer server([](const QByteArray &) {
        return Response(401, "go away", "WWW-Authenticate: Basic realm=\"x\"\r\n");
    });
    TAdvHttp http;
    http.DefaultUi = false;
    int challenges = 0, errors = 0;
    // The handler supplies no credentials, so each repetition meets the same 401 and the retry
    // limit is what ends the loop.
    http.OnNeedAuth = [&](TAdvHttp *) { ++challenges; };
    http.OnError = [&](TAdvHttp *) { ++errors; };
    http.SetURL(server.Url("/secret"));
    EXPECT_FALSE(http.StartSync()); // no exception: the request itself went through
    EXPECT_EQ(http.LastError(), INET_ERROR_OPERATION_CANCELLED);
    EXPECT_EQ(server.Requests(), 4); // the first request and AuthRetries repetitions
    // The last 401 is also reported to OnNeedAuth, hence one challenge per request, while OnError
    // fires once for the whole run.
    EXPECT_EQ(challenges, 4);
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(http.Success());
}

TEST(TAdvHttp, TransportFailuresRaiseOrAnswerFalse)
{
    TTestServer stalled([](const QByteArray &) { return QByteArray(); });
    TAdvHttp http;
    // Milliseconds. The 5 second bound below is loose enough for a slow machine yet far below the
    // default limit of two minutes.
    http.TotalTimeout = 300;
    http.SetURL(stalled.Url("/slow"));
    const auto start = std::chrono::steady_clock::now();
    try {
        http.StartSync();
        FAIL() << "a stalled peer did not time out";
    } catch (const EInetError &e) {
        EXPECT_EQ(e.ErrorCode(), INET_ERROR_TIMEOUT);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(http.LastError(), INET_ERROR_TIMEOUT);
    // The same stalled request is repeated to show that only the way of reporting changes: false
    // instead of an exception, with the same error code.
    http.RaiseExceptions = false;
    EXPECT_FALSE(http.StartSync());
    EXPECT_EQ(http.LastError(), INET_ERROR_TIMEOUT);

    // A port nobody listens on.
    int port;
    {
        TTestServer gone([](const QByteArray &) { return QByteArray("x"); });
        // The server is destroyed at the end of this block, which leaves a port number that was
        // just in use but no longer has a listener.
        port = gone.Port();
    }
    http.SetURL(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_FALSE(http.StartSync());
    EXPECT_EQ(http.LastError(), INET_ERROR_CANNOT_CONNECT);

    TTestServer big([](const QByteArray &) { return Response(200, QByteArray(5000, 'x')); });
    // The 5000 byte body exceeds this limit. The request fails as a whole and ResponseStream() is
    // left empty rather than holding the first 1000 bytes.
    http.MaxResponseSize = 1000;
    http.SetURL(big.Url("/big"));
    EXPECT_FALSE(http.StartSync());
    EXPECT_EQ(http.LastError(), INET_ERROR_RESPONSE_TOO_LARGE);
    EXPECT_TRUE(http.ResponseStream().isEmpty());

    // The body is a single byte, far below MaxResponseSize, so it is the 9000 byte header that
    // gets this reply refused, with a different error code.
    TTestServer headers([](const QByteArray &) { return Response(200, "x", "X-Big: " + QByteArray(9000, 'h') + "\r\n"); });
    http.SetURL(headers.Url("/h"));
    EXPECT_FALSE(http.StartSync());
    EXPECT_EQ(http.LastError(), INET_ERROR_INSUFFICIENT_BUFFER);
}

TEST(TAdvHttp, AsynchronousRequestAndStop)
{
    TTestServer server([](const QByteArray &req) {
        return req.startsWith("GET /slow") ? QByteArray() : Response(200, "done");
    });
    TAdvHttp http;
    // Atomic because the callback may run on another thread than the one reading the count.
    std::atomic<int> completed{0};
    http.OnRequestComplete = [&](TAdvHttp *) { ++completed; };
    http.SetURL(server.Url("/fast"));
    ASSERT_TRUE(http.Start(false));
    // Start(false) returns before the reply is in, so the counter and the body may be checked only
    // after this wait.
    http.WaitFor();
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(http.ResponseStream(), "done");
    EXPECT_FALSE(http.Busy());

    http.SetURL(server.Url("/slow"));
    ASSERT_TRUE(http.Start(false));
    // Gives the request time to get under way, so that Stop() meets a running transfer. The next
    // test covers a stop with no pause at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(http.Busy());
    http.Stop();
    http.WaitFor();
    EXPECT_EQ(http.LastError(), INET_ERROR_OPERATION_CANCELLED);
    // The count is still 1 from the fast request: a stopped request does not report completion.
    EXPECT_EQ(completed, 1);
}

// Stop() may arrive before the worker has begun its transfer, and the cancel must still take
// effect. Five rounds on one object give that timing several chances and also show that a
// cancelled object can be started again.
TEST(TAdvHttp, StopRightAfterAnAsynchronousStartIsNeverLost)
{
    TTestServer stalled([](const QByteArray &) { return QByteArray(); });
    TAdvHttp http;
    http.TotalTimeout = 20000; // a lost cancel would end only here
    http.SetURL(stalled.Url("/slow"));
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(http.Start(false));
        http.Stop();
        http.WaitFor();
        EXPECT_EQ(http.LastError(), INET_ERROR_OPERATION_CANCELLED) << round;
        // Half of TotalTimeout: a round that ended through the timeout instead of the cancel would
        // take about 20 seconds and fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << round;
        EXPECT_FALSE(http.Busy());
    }
    // A new start is not cancelled by the old stop.
    TTestServer quick([](const QByteArray &) { return Response(200, "ok"); });
    http.SetURL(quick.Url("/ok"));
    EXPECT_TRUE(http.StartSync());
    EXPECT_EQ(http.ResponseStream(), "ok");
}

TEST(TAdvHttp, StartSyncHonoursItsTimeLimit)
{
    TTestServer stalled([](const QByteArray &) { return QByteArray(); });
    TAdvHttp http;
    http.RaiseExceptions = false;
    http.SetURL(stalled.Url("/slow"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(http.StartSync(1)); // seconds; the default limit is two minutes
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(http.LastError(), INET_ERROR_TIMEOUT);
    // The lower bound shows that the request really waited for its one second limit, with 100 ms
    // of slack for timer precision. Without it, an immediate failure could pass.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(http.TotalTimeout, 120000); // the setting itself stays
}

TEST(TAdvHttp, ResponseReadWhileTheWorkerFillsIt)
{
    // 8 << 20 is 8388608 bytes, large enough that the transfer is likely to be still running while
    // the loop below polls it.
    const QByteArray body(8 << 20, 'b');
    TTestServer server([&](const QByteArray &) { return Response(200, body, "X-Size: big\r\n"); });
    TAdvHttp http;
    http.SetURL(server.Url("/big"));
    ASSERT_TRUE(http.Start(false));
    qsizetype last = 0;
    bool grew = true;
    while (http.Busy()) {
        const QByteArray now = http.ResponseStream();
        // Every snapshot must be at least as long as the one before and consist only of "b", so a
        // torn or half-copied buffer would show up here.
        grew = grew && now.size() >= last && now.count('b') == now.size();
        last = now.size();
        // The results of these three calls are dropped on purpose: they are made only to read the
        // shared state while the worker changes it.
        http.ResponseHeaders();
        http.HTTPStatus();
        http.BytesAvailable();
    }
    http.WaitFor();
    EXPECT_TRUE(grew);
    EXPECT_EQ(http.ResponseStream().size(), body.size());
    EXPECT_EQ(http.BytesReceived(), body.size());
    EXPECT_TRUE(http.ResponseHeaders().contains("X-Size: big"));
}

TEST(TAdvHttp, CertificatesAreVerified)
{
    // https spoken to a plain server fails; so does a self-signed certificate.
    TTestServer plain([](const QByteArray &) { return Response(200, "plain"); });
    TAdvHttp http;
    http.RaiseExceptions = false;
    http.TotalTimeout = 1000;
    http.SetURL(QStringLiteral("https://127.0.0.1:%1/").arg(plain.Port()));
    EXPECT_FALSE(http.StartSync());
    // Only a nonzero code is required, since a failed handshake with a plain server is not tied to
    // one particular error here.
    EXPECT_NE(http.LastError(), 0);

    // Comes after the plain server check, which needs no outside program.
    REQUIRE_TOOL("openssl");
    const QString openssl = QStandardPaths::findExecutable("openssl");
    QTemporaryDir dir;
    QProcess req;
    req.start(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir.filePath("k.pem"), "-out",
                        dir.filePath("c.pem")});
    ASSERT_TRUE(req.waitForFinished(60000) && req.exitCode() == 0);
    int port;
    {
        TTestServer probe([](const QByteArray &) { return QByteArray("x"); });
        // Borrows a free port number: the probe server is gone after this block, and openssl then
        // listens on the same port.
        port = probe.Port();
    }
    QProcess server;
    // Merges both output channels so that the ACCEPT line is found whichever one it is printed to.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(openssl, {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port), "-cert",
                           dir.filePath("c.pem"), "-key", dir.filePath("k.pem"), "-www"});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray said; // s_server says ACCEPT once it listens
    // Connecting before s_server listens would give a connection error instead of a certificate
    // error. The loop ends on ACCEPT, or when no output comes for 20 seconds or the process ends.
    while (!said.contains("ACCEPT") && server.waitForReadyRead(20000))
        said += server.readAll();
    ASSERT_TRUE(said.contains("ACCEPT")) << said.constData();
    http.SetURL(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    // Raised from the 1000 ms used above, so that a slow handshake does not end as a timeout and
    // hide the certificate error.
    http.TotalTimeout = 5000;
    EXPECT_FALSE(http.StartSync());
    EXPECT_EQ(http.LastError(), INET_ERROR_INVALID_CA);
    // s_server keeps serving until it is killed. Waiting for its end lets the QProcess be
    // destroyed without a running child.
    server.kill();
    server.waitForFinished();
}
