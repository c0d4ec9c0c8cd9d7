/*
 * Checks named one-shot timers that call back a method of an owner object. AddTimer ties an
 * interval and a name to a TAllTimersEvent; the tests then run the Qt event loop through Wait or
 * WaitUntil, so that due timers can reach their handlers. The handlers leave a record in their
 * owner, which the tests compare along with the Count of timers still listed. The cases differ in
 * who re-arms, deletes or outlives whom.
 */
#include "Timers.h"

#include "Exceptions.h"
#include "TestSupport.h"
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Runs a local event loop instead of sleeping, so that timers due in this span are delivered
// before it returns.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TCall
{
    char Which;
    int Handle;
    qint64 At;
};

// Records calls for the tests to compare. FTimers may stay null for owners that use just A and B;
// DeleteSelf and Rearm need it set.
class TOwner : public QObject
{
public:
    explicit TOwner(TTimers *timers = nullptr) : FTimers(timers) { FClock.start(); }
    void A(QObject *, int handle) { Calls.push_back({'a', handle, FClock.elapsed()}); }
    void B(QObject *, int handle) { Calls.push_back({'b', handle, FClock.elapsed()}); }
    void DeleteSelf(QObject *, int handle)
    {
        Calls.push_back({'d', handle, FClock.elapsed()});
        FTimers->DelTimer(handle);
    }
    void Rearm(QObject *, int handle)
    {
        Calls.push_back({'r', handle, FClock.elapsed()});
        // The call is recorded before this check, so the first and second call re-arm the timer,
        // and the third finds a size of 3 and stops.
        if (Calls.size() < 3)
            FTimers->AddTimer(20, "again", TAllTimersEvent(this, &TOwner::Rearm), toReset);
    }
    std::vector<TCall> Calls;
    TTimers *FTimers;
    QElapsedTimer FClock;
};

} // namespace

TEST(TTimers, SecondArmingWithoutResetKeepsFirstTimerAndEvent)
{
    TTimers timers;
    TOwner owner;
    // Intervals far above the pauses, so that a loaded machine keeps the order.
    const int h1 = timers.AddTimer(400, "WaitFolderChange_1", TAllTimersEvent(&owner, &TOwner::A));
    Wait(20);
    // Names match whatever their letter case, so this finds the first timer. Without toReset its
    // handler and its due time stay, and just the handle comes back.
    const int h2 = timers.AddTimer(400, "waitfolderchange_1", TAllTimersEvent(&owner, &TOwner::B));
    EXPECT_EQ(h1, h2);
    ASSERT_TRUE(WaitUntil([&] { return !owner.Calls.empty(); }));
    Wait(100);
    ASSERT_EQ(owner.Calls.size(), 1u);
    EXPECT_EQ(owner.Calls[0].Which, 'a');
    EXPECT_EQ(owner.Calls[0].Handle, h1);
    EXPECT_EQ(timers.Count(), 0);     // fired timers leave the list
}

TEST(TTimers, SecondArmingWithResetRestartsWithSecondEvent)
{
    TTimers timers;
    TOwner owner;
    const int h1 = timers.AddTimer(2000, "n", TAllTimersEvent(&owner, &TOwner::A));
    Wait(600);
    // Read on the same clock as At. The bound of 1700 below lies between the 1400 left of the
    // first arming and the 1900 at which a coarse timer may come early.
    const qint64 rearmed = owner.FClock.elapsed();
    const int h2 = timers.AddTimer(2000, "N", TAllTimersEvent(&owner, &TOwner::B), toReset);
    EXPECT_EQ(h1, h2);
    ASSERT_TRUE(WaitUntil([&] { return !owner.Calls.empty(); }));
    Wait(100);
    ASSERT_EQ(owner.Calls.size(), 1u);
    EXPECT_EQ(owner.Calls[0].Which, 'b');
    // One interval after the second arming, not the first (which would be at
    // about rearmed + 1400). Coarse timers may fire up to 5% early.
    EXPECT_GE(owner.Calls[0].At, rearmed + 1700);
}

TEST(TTimers, EmptyNamesAreAlwaysNewTimers)
{
    TTimers timers;
    TOwner owner;
    const int h1 = timers.AddTimer(10, "", TAllTimersEvent(&owner, &TOwner::A));
    const int h2 = timers.AddTimer(10, "", TAllTimersEvent(&owner, &TOwner::A));
    EXPECT_NE(h1, h2);
    EXPECT_EQ(timers.Count(), 2);
    EXPECT_TRUE(WaitUntil([&] { return owner.Calls.size() == 2u; }));
}

TEST(TTimers, HandlerDeletingOrRearmingItsOwnTimer)
{
    TTimers timers;
    TOwner owner(&timers);
    timers.AddTimer(10, "self", TAllTimersEvent(&owner, &TOwner::DeleteSelf));
    const int other = timers.AddTimer(60000, "other", TAllTimersEvent(&owner, &TOwner::A));
    ASSERT_TRUE(WaitUntil([&] { return !owner.Calls.empty(); }));
    ASSERT_EQ(owner.Calls.size(), 1u);
    EXPECT_EQ(timers.Count(), 1); // only "other" is left
    timers.DelTimer(other);
    EXPECT_EQ(timers.Count(), 0);

    owner.Calls.clear();
    timers.AddTimer(20, "again", TAllTimersEvent(&owner, &TOwner::Rearm));
    ASSERT_TRUE(WaitUntil([&] { return owner.Calls.size() >= 3u; }));
    Wait(100);
    ASSERT_EQ(owner.Calls.size(), 3u); // armed once, re-armed twice by itself
    EXPECT_EQ(owner.Calls[0].Handle, owner.Calls[2].Handle);
    EXPECT_EQ(timers.Count(), 0);
}

// A handler that waits in a nested event loop (as a modal box does), while
// another timer's handler re-arms the first timer.
class TModalOwner : public QObject
{
public:
    explicit TModalOwner(TTimers *timers) : FTimers(timers) {}
    // The first call arms inner and stays on the stack, waiting, until Inner has run; the second
    // returns at once, so the chain ends there.
    void Outer(QObject *, int)
    {
        ++OuterCalls;
        if (OuterCalls > 1)
            return;
        FTimers->AddTimer(10, "inner", TAllTimersEvent(this, &TModalOwner::Inner));
        WaitUntil([this] { return InnerDone; });
    }
    void Inner(QObject *, int)
    {
        // Outer's own first call is still running here. Its end must not drop this new arming, or
        // OuterCalls would stay at 1.
        FTimers->AddTimer(30, "outer", TAllTimersEvent(this, &TModalOwner::Outer), toReset);
        InnerDone = true;
    }
    TTimers *FTimers;
    int OuterCalls = 0;
    bool InnerDone = false;
};

TEST(TTimers, TimerReArmedDuringItsOwnHandlerByAnotherStaysArmed)
{
    TTimers timers;
    TModalOwner owner(&timers);
    timers.AddTimer(10, "outer", TAllTimersEvent(&owner, &TModalOwner::Outer));
    ASSERT_TRUE(WaitUntil([&] { return owner.InnerDone; }));
    // The outer handler has returned: "inner" is spent, "outer" is armed.
    ASSERT_TRUE(WaitUntil([&] { return owner.OuterCalls == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return timers.Count() == 0; }));
}

TEST(TTimers, DeletedTimersAndGoneOwnersNeverFire)
{
    TTimers timers;
    TOwner keeper;
    auto gone = std::make_unique<TOwner>();
    auto shared = std::make_shared<TOwner>();
    timers.AddTimer(20, "q", TAllTimersEvent(gone.get(), &TOwner::A));
    timers.AddTimer(20, "s", TAllTimersEvent(shared, &TOwner::A));
    timers.AddTimer(20, "k1", TAllTimersEvent(&keeper, &TOwner::A));
    timers.AddTimer(20, "k2", TAllTimersEvent(&keeper, &TOwner::B));
    timers.AddTimer(20, "kept", TAllTimersEvent(gone.get(), &TOwner::B));
    // Takes k1 and k2 by their owner, and the next line takes kept by its name in another letter
    // case; q and s remain, which makes 2.
    timers.DelTimers(&keeper);
    timers.DelTimer("KEPT");
    EXPECT_EQ(timers.Count(), 2);
    gone.reset();
    // A weak pointer sees whether the waiting timer holds the shared owner: it must not, so the
    // reset below frees it.
    std::weak_ptr<TOwner> weak = shared;
    shared.reset();
    // Would crash under ASan if a call reached a freed owner.
    EXPECT_TRUE(WaitUntil([&] { return timers.Count() == 0; }));
    EXPECT_TRUE(keeper.Calls.empty());
    EXPECT_TRUE(weak.expired());
}

TEST(TTimers, DestroyedServiceFiresNothing)
{
    TOwner owner;
    {
        TTimers timers;
        timers.AddTimer(10, "x", TAllTimersEvent(&owner, &TOwner::A));
    }
    Wait(40);
    EXPECT_TRUE(owner.Calls.empty());
}

namespace {

class TFailingOwner : public QObject
{
public:
    void Fail(QObject *, int) { throw Exception(QStringLiteral("Cannot read the file")); }
};

std::vector<QString> &ToldTimerFailures()
{
    static std::vector<QString> told;
    return told;
}

// Rethrows to learn the type. An exception of another type is noted as a question mark, which the
// test's comparison would then refuse.
void RememberTimerFailure(std::exception_ptr Failure)
{
    try {
        std::rethrow_exception(Failure);
    } catch (const Exception &e) {
        ToldTimerFailures().push_back(e.Message());
    } catch (...) {
        ToldTimerFailures().push_back(QStringLiteral("?"));
    }
}

} // namespace

// A handler that fails is told through the hook the user interface installs,
// with its own exception; the timer is spent as after any handler.
TEST(TTimers, AFailingHandlerIsToldThroughTheHook)
{
    // The list is a function static and lasts for the whole run, so it is emptied before use.
    ToldTimerFailures().clear();
    SetTimerFailureHook(&RememberTimerFailure);
    TTimers timers;
    TFailingOwner owner;
    timers.AddTimer(10, "fails", TAllTimersEvent(&owner, &TFailingOwner::Fail));
    EXPECT_TRUE(WaitUntil([&] { return timers.Count() == 0; }));
    // The hook is not tied to this TTimers, so it is taken out again before other tests run.
    SetTimerFailureHook(nullptr);
    EXPECT_EQ(ToldTimerFailures(), std::vector<QString>{QStringLiteral("Cannot read the file")});
}
