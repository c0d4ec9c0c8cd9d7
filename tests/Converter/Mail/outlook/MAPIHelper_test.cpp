#include "outlook/MAPIHelper.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

class TCountingResolver : public IExchangeAddressResolver
{
public:
    int Calls = 0;
    bool Resolve(const QString &, QString &smtp) override
    {
        ++Calls;
        smtp = QStringLiteral("x@example.org");
        return true;
    }
};

} // namespace

// Without the address-book library every resolution fails, and the first
// attempt is the only one: a resolver that appears later is not used.
TEST(MAPIHelper, WithoutResolverEveryLookUpFailsAndIsNotRetried)
{
    TMAPIHelper helper;
    QByteArray smtp = "stale";
    const int before = ExchangeSessionAttempts(); // other tests of this program may have tried already
    EXPECT_FALSE(helper.FindSMTP(QByteArray(), smtp));
    EXPECT_TRUE(smtp.isEmpty());
    EXPECT_EQ(ExchangeSessionAttempts(), before); // an empty address touches nothing

    EXPECT_FALSE(helper.FindSMTP("/o=Org/cn=Recipients/cn=ann", smtp));
    EXPECT_EQ(ExchangeSessionAttempts(), 1);

    auto late = std::make_shared<TCountingResolver>();
    SetExchangeAddressResolver(late);
    EXPECT_FALSE(helper.FindSMTP("/o=Org/cn=Recipients/cn=bob", smtp));
    EXPECT_EQ(ExchangeSessionAttempts(), 1);
    EXPECT_EQ(late->Calls, 0);
    SetExchangeAddressResolver(nullptr);
}
