#pragma once
// Exchange (X.500) addresses to SMTP addresses. The resolution needs an
// outside address-book library that does not exist on this platform; the
// resolver below answers "not present", so the MSG reader falls back to the
// SMTP addresses stored in the item.
#include <QByteArray>
#include <memory>

// A source of SMTP addresses for Exchange addresses.
class IExchangeAddressResolver
{
public:
    virtual ~IExchangeAddressResolver() = default;
    // False when the address cannot be resolved.
    virtual bool Resolve(const QString &address, QString &smtp) = 0;
};

class TMAPIHelper
{
public:
    // False (SMTP empty) when Address is empty, no resolver is present, or
    // the resolver finds nothing.
    bool FindSMTP(const QByteArray &address, QByteArray &smtp);
};

// The process-wide resolver: none unless one is installed. The first look-up
// decides once per process whether a resolver is there; later look-ups do
// not try again.
void SetExchangeAddressResolver(std::shared_ptr<IExchangeAddressResolver> resolver);
// How many times the resolver was looked for (for tests: at most once).
int ExchangeSessionAttempts();
