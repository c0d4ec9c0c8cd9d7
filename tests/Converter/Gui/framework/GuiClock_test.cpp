/*
 * Tests the clock that lets GUI timers run faster than real time. A TClockSpeed sets the speed for
 * its scope, RealInterval turns clock time into real time, and AddGuiTimer needs the timer service
 * that TGuiTestServices brings.
 */
#include "framework/GuiClock.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "Timers.h"
#include "dmProject.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

class TTimerTarget : public QObject
{
public:
    void Fired(QObject *, int) { ++Count; }
    int Count = 0;
};

} // namespace

TEST(GuiClock, IntervalsAreRoundedUpSoNothingFiresEarly)
{
    const struct
    {
        int Speed;
        int Interval;
        int Real;
    } rows[] = {
        {1, 500, 500}, {1, 0, 0}, {1, -5, 0}, {100, 30000, 300}, {100, 150, 2}, {100, 1, 1}, {0, 400, 400},
    };
    // Speed 100 turns 150 ms into 1.5, rounded up to 2, and 1 ms into 1, not 0. Negative intervals
    // give 0, and speed 0 counts as 1.
    for (const auto &row : rows) {
        TClockSpeed speed(row.Speed);
        EXPECT_EQ(GuiClock::RealInterval(row.Interval), row.Real) << row.Speed << " " << row.Interval;
    }
    EXPECT_EQ(GuiClock::Speed(), 1);
}

TEST(GuiClock, AThirtySecondRuleRunsInMilliseconds)
{
    TGuiTestServices services;
    TTimerTarget target;
    TClockSpeed speed(1000);
    const qint64 start = GuiClock::TickCount();
    QElapsedTimer real;
    real.start();
    // At speed 1000 the 30000 ms take about 30 ms of real time. The clock check below accepts
    // 28500 or more.
    AddGuiTimer(30000, QStringLiteral("resort"), TAllTimersEvent(&target, &TTimerTarget::Fired));
    ASSERT_TRUE(WaitUntil([&] { return target.Count == 1; }));
    // Thirty seconds passed on the clock, a fraction of that in real time.
    EXPECT_GE(GuiClock::TickCount() - start, 30000 * 95 / 100);
    EXPECT_LT(real.elapsed(), 10000);
    // The name was free again after the timer fired.
    EXPECT_EQ(services.TimerService().Count(), 0);
}

TEST(GuiClock, NeverGoesBackWhenTheSpeedChanges)
{
    qint64 last = GuiClock::TickCount();
    // The drop from 50 to 1 matters most: time simply multiplied by the current speed would jump
    // back there. Ending with 1 restores normal speed.
    for (int speed : {50, 1, 7, 1}) {
        GuiClock::SetSpeed(speed);
        const qint64 now = GuiClock::TickCount();
        EXPECT_GE(now, last);
        last = now;
    }
}

TEST(GuiClock, WithoutTimerServiceNothingIsArmed)
{
    TTimerTarget target;
    // No services object is made here, as the test depends on Timers being null. Adding then
    // returns 0, and deleting the unknown name must do no harm.
    ASSERT_EQ(Timers, nullptr);
    EXPECT_EQ(AddGuiTimer(10, QStringLiteral("x"), TAllTimersEvent(&target, &TTimerTarget::Fired)), 0);
    DelGuiTimer(QStringLiteral("x"));
}
