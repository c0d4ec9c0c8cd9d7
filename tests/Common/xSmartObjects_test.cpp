#include "xSmartObjects.h"

#include <QList>
#include <gtest/gtest.h>

namespace {
struct Tracked
{
    explicit Tracked(QList<int> *log, int id) : Log(log), Id(id) {}
    ~Tracked() { *Log << Id; }
    QList<int> *Log;
    int Id;
};
} // namespace

TEST(SmartObjects, GuardFreesWhatTheVariableHoldsAtTheEnd)
{
    QList<int> freed;
    Tracked *first = new Tracked(&freed, 1);
    Tracked *variable = nullptr;
    {
        auto guard = AutoFree(&variable);
        variable = new Tracked(&freed, 2);
        auto copy = guard; // a second reference keeps it alive
        guard.reset();
        EXPECT_TRUE(freed.isEmpty());
    }
    EXPECT_EQ(freed, QList<int>{2});
    EXPECT_NE(variable, nullptr); // the variable itself is not cleared
    delete first;

    // A variable that holds nothing at the end frees nothing.
    Tracked *none = nullptr;
    {
        auto guard = AutoFree(&none);
    }
    EXPECT_EQ(freed, (QList<int>{2, 1}));
}
