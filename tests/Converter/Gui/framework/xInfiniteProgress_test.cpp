/*
 * Checks a ring of twelve segments that turn one after another from a start to a finish colour and
 * then back. The tests call the tick method themselves, so position, direction and colours after a
 * given count are exact and depend on no clock. Geometry and colour steps are checked through
 * static functions with worked rows, and painting by single pixels of a grabbed picture.
 */
#include "framework/xInfiniteProgress.h"

#include "GuiTestSupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// No event loop runs in these tests, so the widget's own timer can't add ticks between these.
int Ticks(TxInfiniteProgress &p, int Count)
{
    for (int i = 0; i < Count; ++i)
        p.Tick();
    return Count;
}

} // namespace

TEST(InfiniteProgress, SegmentGeometry)
{
    // The width is rounded, then an odd result goes down to the even number below, with 2 as the
    // least. The length is one and a half times the width: 14 gives 21.
    const struct
    {
        int Side;
        int Width;
        int Length;
    } rows[] = {
        {128, 14, 21}, // 128 / 3.14591... / 3 = 13.56 -> 14
        {16, 2, 3},    // below 2 becomes 2
        {0, 2, 3},
        {32, 2, 3},    // 3.39 -> 3, odd -> 2
        {64, 6, 9},    // 6.78 -> 7, odd -> 6
        {100, 10, 15}, // 10.6 -> 11 -> 10
        {200, 20, 30}, // 21.2 -> 21 -> 20
        {236, 24, 36}, // 25.006 -> 25 -> 24
        {118, 12, 18}, // 12.503 -> 13 -> 12
    };
    for (const auto &row : rows)
        EXPECT_EQ(TxInfiniteProgress::SegmentSizeFor(row.Side), QSize(row.Width, row.Length)) << row.Side;

    TxInfiniteProgress p;
    p.resize(200, 128); // the shorter side counts
    EXPECT_EQ(p.SegmentSize(), QSize(14, 21));
}

TEST(InfiniteProgress, IntervalIsASixthOfTheValue)
{
    TxInfiniteProgress p;
    EXPECT_EQ(p.Interval(), 64);
    EXPECT_EQ(p.TimerPeriod(), 10);
    // Whole-number division drops the rest: 64 / 6 gives 10, 32 / 6 gives 5, and anything below 6
    // gives a period of 0.
    const struct
    {
        int Value;
        int Period;
    } rows[] = {{32, 5}, {120, 20}, {5, 0}, {64, 10}};
    for (const auto &row : rows) {
        p.SetInterval(row.Value);
        EXPECT_EQ(p.TimerPeriod(), row.Period) << row.Value;
    }
}

TEST(InfiniteProgress, ColourSteps)
{
    const TProgressColors colours; // grey C0C0C0 to blue 0000FF
    // The change is rounded, halves away from zero, and then added to the start. So 244.5 comes
    // out in two ways: forward 192 + 52.5 is 192 + 53 = 245, backward 255 - 10.5 is 255 - 11 =
    // 244.
    const struct
    {
        int Direction;
        int Step;
        quint32 Argb;
    } rows[] = {
        {1, 0, 0xFFC0C0C0},  {1, 1, 0xFFA0A0CB}, // blue 192 + 63/6 = 202.5 -> 203
        {1, 3, 0xFF6060E0},  {1, 5, 0xFF2020F5}, // 192 + 52.5 -> 245
        {1, 6, 0xFF0000FF},  {-1, 0, 0xFF0000FF}, {-1, 1, 0xFF2020F4}, // 255 - 10.5 -> 244
        {-1, 6, 0xFFC0C0C0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(TxInfiniteProgress::StepColor(colours, row.Direction, row.Step), row.Argb)
            << row.Direction << " " << row.Step;
    // Alpha is always full, whatever the colours say.
    TProgressColors translucent;
    translucent.ActiveStart = 0x10000000;
    translucent.ActiveFinish = 0x20FFFFFF;
    EXPECT_EQ(TxInfiniteProgress::StepColor(translucent, 1, 6), 0xFFFFFFFFu);
}

TEST(InfiniteProgress, ForwardPassThenBackward)
{
    TxInfiniteProgress p;
    p.SetActive(true);
    EXPECT_TRUE(p.Active());
    for (int i = 0; i < TxInfiniteProgress::SegmentCount; ++i)
        EXPECT_EQ(p.SegmentColor(i), 0xFFC0C0C0u);
    // A segment shows steps 0 to 6 on seven ticks, then the next one starts.
    Ticks(p, 6);
    EXPECT_EQ(p.CurrentSegment(), 0);
    EXPECT_EQ(p.SegmentStep(0), 6);
    Ticks(p, 1);
    EXPECT_EQ(p.CurrentSegment(), 1);
    EXPECT_EQ(p.SegmentStep(0), 0);
    EXPECT_EQ(p.SegmentColor(0), 0xFF0000FFu);
    EXPECT_EQ(p.SegmentColor(1), 0xFFC0C0C0u);
    // The forward pass turns every segment blue, then the direction turns.
    Ticks(p, 7 * 11);
    // 7 + 77 ticks make 84, which is twelve segments of seven ticks, so the pass has just ended
    // and the position is back at 0.
    EXPECT_EQ(p.CurrentSegment(), 0);
    EXPECT_EQ(p.Direction(), -1);
    for (int i = 0; i < TxInfiniteProgress::SegmentCount; ++i)
        EXPECT_EQ(p.SegmentColor(i), 0xFF0000FFu) << i;
    // The backward pass turns them grey again.
    Ticks(p, 7 * 12);
    EXPECT_EQ(p.Direction(), 1);
    for (int i = 0; i < TxInfiniteProgress::SegmentCount; ++i)
        EXPECT_EQ(p.SegmentColor(i), 0xFFC0C0C0u) << i;
}

TEST(InfiniteProgress, SwitchingOffAndOnCarriesOn)
{
    TxInfiniteProgress p;
    TProgressColors colours;
    colours.ActiveStart = 0xFF808080;
    p.SetColors(colours);
    p.SetActive(true);
    // 101 ticks: 84 for the forward pass, 14 for backward segments 0 and 1, and 3 into the next.
    Ticks(p, 7 * 14 + 3); // backward pass, segment 2, step 3
    p.SetActive(false);
    EXPECT_FALSE(p.Active());
    for (int i = 0; i < TxInfiniteProgress::SegmentCount; ++i)
        EXPECT_EQ(p.SegmentColor(i), colours.Disabled);
    // Position, direction and step survive the pause but the colours don't: every segment restarts
    // in the start colour, even in the middle of a backward pass.
    p.SetActive(true);
    EXPECT_EQ(p.CurrentSegment(), 2);
    EXPECT_EQ(p.Direction(), -1);
    EXPECT_EQ(p.SegmentStep(2), 3);
    for (int i = 0; i < TxInfiniteProgress::SegmentCount; ++i)
        EXPECT_EQ(p.SegmentColor(i), colours.ActiveStart);
}

TEST(InfiniteProgress, Painting)
{
    TxInfiniteProgress p;
    p.resize(128, 128);
    p.SetActive(true);
    // After 38 ticks segments 0 to 4 are fully blue, 5 is halfway and the rest are still grey.
    Ticks(p, 7 * 5 + 3);
    const QImage shown = p.grab().toImage();
    // Background white, the segment at 12 o'clock blue, the one at 6 grey.
    EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(Qt::white));
    const int w = p.SegmentSize().width();
    // Twelve widths with a fifth added to each make the circumference: 14 * 1.2 * 12 = 201.6, and
    // divided by pi and 2 that is a radius of 32. Five pixels further out lies well inside a
    // segment 21 long.
    const int radius = int(w * 1.2 * 12 / M_PI / 2);
    EXPECT_EQ(QColor(shown.pixel(64, 64 - radius - 5)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shown.pixel(64, 64 + radius + 5)), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(QColor(shown.pixel(64, 64)), QColor(Qt::white)); // the hub is empty
    Snapshot(&p, QStringLiteral("running"));

    // A background drawn by the owner replaces the plain colour.
    p.SetOnDrawBackground([](QWidget *, QPainter &Canvas, const QRect &R) { Canvas.fillRect(R, QColor(0x10, 0x20, 0x30)); });
    // The owner's background has to be drawn while the widget is switched off too.
    p.SetActive(false);
    EXPECT_EQ(QColor(p.grab().toImage().pixel(2, 2)), QColor(0x10, 0x20, 0x30));
}
