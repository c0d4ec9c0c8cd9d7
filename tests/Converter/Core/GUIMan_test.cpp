/*
 * Tests the registry that maps event numbers to handler factories. ExecuteEvent makes a handler
 * for the event, runs it, returns its answer and releases it, also when it throws. THandler counts
 * its creations and living instances in TCounters, so the tests can see both without holding a
 * handler.
 */
#include "GUIMan.h"
#include "Exceptions.h"
#include <gtest/gtest.h>

namespace {
struct TCounters
{
    int made = 0;
    int alive = 0;
};

class THandler : public IGUIObject
{
public:
    THandler(TCounters &c, int32_t answer, bool fail) : FC(c), FAnswer(answer), FFail(fail)
    {
        ++FC.made;
        ++FC.alive;
    }
    ~THandler() override { --FC.alive; }
    int32_t Execute(QObject *, void *Data) override
    {
        // Throws before Data is touched, so a failing handler leaves the caller's value alone.
        if (FFail)
            throw Exception(QStringLiteral("handler failed"));
        *static_cast<int *>(Data) += 1;
        return FAnswer;
    }

private:
    TCounters &FC;
    int32_t FAnswer;
    bool FFail;
};

TGUIObjectFactory Factory(TCounters &c, int32_t answer, bool fail = false)
{
    // The counters are captured by reference and must outlive the registry that keeps this
    // factory, as well as the handlers it makes.
    return [&c, answer, fail] { return std::make_shared<THandler>(c, answer, fail); };
}
}

TEST(TGUIObjectManager, FirstRegistrationHandlesEveryEventAndIsReleased)
{
    TCounters first, second;
    TGUIObjectManager reg;
    reg.RegisterGUI(4, Factory(first, 2));
    // A second registration for the same number is ignored, not swapped in: its factory never
    // runs.
    reg.RegisterGUI(4, Factory(second, 0));
    int data = 0;
    EXPECT_EQ(reg.ExecuteEvent(nullptr, 4, &data), 2);
    EXPECT_EQ(reg.ExecuteEvent(nullptr, 4, &data), 2);
    EXPECT_EQ(data, 2);
    EXPECT_EQ(first.made, 2);
    EXPECT_EQ(first.alive, 0);
    EXPECT_EQ(second.made, 0);
}

TEST(TGUIObjectManager, EventWithoutHandlerAnswersCancelAndMakesNothing)
{
    TCounters c;
    TGUIObjectManager reg;
    reg.RegisterGUI(1, Factory(c, 0));
    int data = 0;
    // The answer 1 means cancel, and Data must stay unchanged.
    for (int32_t id : {6, 15, 0, -1}) {
        EXPECT_EQ(reg.ExecuteEvent(nullptr, id, &data), 1) << id;
    }
    EXPECT_EQ(c.made, 0);
    EXPECT_EQ(data, 0);
    EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, 987654, &data), 1);
    EXPECT_TRUE(reg.HasHandler(1));
    EXPECT_FALSE(reg.HasHandler(6));
}

TEST(TGUIObjectManager, HandlerExceptionReachesCallerAfterRelease)
{
    TCounters c;
    TGUIObjectManager reg;
    reg.RegisterGUI(10, Factory(c, 0, true));
    int data = 0;
    EXPECT_THROW(reg.ExecuteEvent(nullptr, 10, &data), Exception);
    EXPECT_EQ(c.made, 1);
    EXPECT_EQ(c.alive, 0);
}
