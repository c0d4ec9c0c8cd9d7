#include "list/ColumnFit.h"

#include <gtest/gtest.h>

// The room of a pane shared by the columns: the widest give up room first,
// none below its floor.
TEST(ColumnFit, TheWidestGiveWayDownToTheirFloors)
{
    struct TCase
    {
        const char *What;
        std::vector<int> Natural, Floor;
        int Room;
        std::vector<int> Expected;
    };
    const TCase cases[] = {
        {"all fit", {100, 300, 200}, {50, 50, 50}, 700, {100, 300, 200}},
        {"the widest cut to one limit", {100, 300, 200}, {50, 50, 50}, 400, {100, 150, 150}},
        {"a floor holds", {100, 300, 200}, {50, 250, 50}, 400, {75, 250, 75}},
        {"floors past the room", {300, 300}, {200, 250}, 300, {200, 250}},
        {"no room at all", {120, 80}, {60, 80}, -50, {60, 80}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(TColumnFit::ShareRoom(c.Natural, c.Floor, c.Room), c.Expected);
    }
}
