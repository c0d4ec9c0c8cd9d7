/*
 * Turns an Exchange address into an SMTP address through a resolver installed from outside. The
 * first lookup of a non-empty address fixes the resolver for the process, so it must be installed
 * before then; a later one is stored but not used.
 */
#include "outlook/MAPIHelper.h"

#include "text/CharsetConv.h"

#include <QString>
#include <atomic>
#include <mutex>

namespace {

std::mutex gLock;
std::shared_ptr<IExchangeAddressResolver> gInstalled; // guarded by gLock
std::shared_ptr<IExchangeAddressResolver> gSession;   // set once by EnsureSession
std::once_flag gSessionOnce;
std::atomic<int> gAttempts{0};

// The session is attempted once per process; a missing resolver is not
// looked for again.
std::shared_ptr<IExchangeAddressResolver> EnsureSession()
{
    std::call_once(gSessionOnce, [] {
        ++gAttempts;
        std::lock_guard<std::mutex> guard(gLock);
        gSession = gInstalled;
    });
    // Read without gLock: call_once makes the finished write visible to every caller.
    return gSession;
}

} // namespace

void SetExchangeAddressResolver(std::shared_ptr<IExchangeAddressResolver> resolver)
{
    std::lock_guard<std::mutex> guard(gLock);
    gInstalled = std::move(resolver);
}

// 0 before the first real lookup, then 1, even when no resolver was installed.
int ExchangeSessionAttempts()
{
    return gAttempts;
}

bool TMAPIHelper::FindSMTP(const QByteArray &address, QByteArray &smtp)
{
    smtp.clear();
    // Returns before EnsureSession, so an empty address does not use up the single attempt.
    if (address.isEmpty())
        return false;
    const auto session = EnsureSession();
    if (!session)
        return false;
    QString result;
    if (!session->Resolve(AnsiToString(address), result) || result.isEmpty())
        return false;
    smtp = StringToAnsi(result);
    return true;
}
