/*
 * Binds a loopback port, then serves connections one after another on a background thread: each
 * request is read, counted, stored, passed to the handler and answered, and its connection is
 * closed. The handler runs on that background thread, so whatever it shares with the test needs
 * its own synchronisation. The stop flag ends the waits for input and the stalled state, which
 * lets the destructor join the thread.
 */
#pragma once
// A small HTTP server on 127.0.0.1 for one test, on a thread of its own, so
// that a client blocking the test's own thread is still answered.
#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A small HTTP server on 127.0.0.1 for one test. The handler answers the raw
// request with the raw response; an empty answer keeps the connection open
// without a word (a stalled peer) until the server stops.
class TTestServer
{
public:
    using THandler = std::function<QByteArray(const QByteArray &request)>;

    explicit TTestServer(THandler handler) : FHandler(std::move(handler))
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so test programs running in parallel don't
        // collide; getsockname then tells which one it was.
        addr.sin_port = 0;
        ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(FListen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        // Started last: the thread uses the listening socket, and FPort no longer changes, so it
        // is read without a lock.
        FThread = std::thread([this] { Loop(); });
    }
    ~TTestServer()
    {
        // The flag must be set before the join, or Loop would never end; the socket is closed only
        // once nothing polls it.
        FStop = true;
        FThread.join();
        ::close(FListen);
    }
    int Port() const { return FPort; }
    QString Url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(path));
    }
    int Requests() const { return FRequests; }
    QByteArray LastRequest()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FLast;
    }

private:
    // Waits in slices of 20 ms so that a stop is noticed soon. A hang-up also counts as readable;
    // the read that follows then returns 0.
    bool WaitReadable(int fd)
    {
        while (!FStop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    void Loop()
    {
        while (WaitReadable(FListen)) {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                continue;
            QByteArray request;
            while (WaitReadable(fd)) {
                char buf[4096];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, n);
                const qsizetype end = request.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                const qsizetype at = request.toLower().indexOf("content-length:");
                // Skips the 15 characters of the header's name and reads up to the line's end.
                // With the blank line found at 60 and a length of 5, the request is complete at 69
                // bytes.
                const qsizetype length = at < 0 ? 0 : request.mid(at + 15, request.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                if (request.size() >= end + 4 + length)
                    break;
            }
            ++FRequests;
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FLast = request;
            }
            const QByteArray answer = FHandler(request);
            if (answer.isEmpty()) {
                // No other connection is accepted during this stall.
                while (!FStop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                qsizetype sent = 0;
                while (sent < answer.size()) {
                    // Without MSG_NOSIGNAL, a client that has hung up would end the test program
                    // with SIGPIPE.
                    const ssize_t n = ::send(fd, answer.constData() + sent, answer.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
            }
            ::close(fd);
        }
    }

    THandler FHandler;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    std::mutex FMutex;
    QByteArray FLast;
    std::thread FThread;
};
