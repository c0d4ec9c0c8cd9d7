#include "PDFContentPage.h"

#include <gtest/gtest.h>

namespace {

// Every character 6 points wide, lines 10 points high, on pages 200 x 100
// with margins of 10: the first page holds 6 lines below the title, the
// others 8.
double Width(const QString &, const QString &Piece)
{
    return 6.0 * Piece.toUcs4().size();
}

TContentGeometry Geometry()
{
    TContentGeometry g;
    g.PageSize = QSizeF(200, 100);
    g.Left = g.Right = g.Top = g.Bottom = 10;
    g.LineHeight = 10;
    g.FirstY = 30;
    return g;
}

QList<TContentEntry> Entries(int Count, int Level = 0)
{
    QList<TContentEntry> entries;
    for (int i = 1; i <= Count; ++i)
        entries << TContentEntry{QStringLiteral("e%1").arg(i), i, Level};
    return entries;
}

} // namespace

TEST(PDFContentPage, WrapsAtBlanksAndInsideLongWords)
{
    const auto measure = [](const QString &S) { return 6.0 * S.toUcs4().size(); };
    struct TCase
    {
        QString Text;
        double Width;
        QStringList Lines;
    } cases[] = {
        {"aaa bbb", 24, {"aaa", "bbb"}},
        {"aaa bbb", 42, {"aaa bbb"}},
        {"abcdefghij x", 24, {"abcd", "efgh", "ij x"}},
        {"", 24, {""}},
        {"  spaced   out  ", 60, {"spaced out"}},
        // A character beyond the 16-bit range is never cut in two.
        {QString::fromUcs4(U"\U0001F600\U0001F600\U0001F600"), 12, {QString::fromUcs4(U"\U0001F600\U0001F600"), QString::fromUcs4(U"\U0001F600")}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(WrapContentText(c.Text, c.Width, measure), c.Lines) << c.Text.toStdString();
}

TEST(PDFContentPage, PagesFollowTheEntriesThatFit)
{
    struct TCase
    {
        int Entries;
        bool AddOddPage;
        int Used;
        int Pages;
    } cases[] = {
        {6, false, 1, 1}, // the last entry ends exactly at the bottom margin
        {7, false, 2, 2},
        {14, false, 2, 2},
        {15, false, 3, 3},
        {6, true, 1, 2},
        {7, true, 2, 2},
        {15, true, 3, 4},
        {0, false, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Entries);
        const TContentLayout layout = LayoutContent(Entries(c.Entries), Geometry(), Width, 0, c.AddOddPage);
        EXPECT_EQ(layout.UsedPages, c.Used);
        EXPECT_EQ(layout.Pages, c.Pages);
        for (const TContentItem &item : layout.Items)
            EXPECT_LE(item.Y + item.Lines.size() * 10, 90) << item.Entry;
    }
}

TEST(PDFContentPage, LabelsCountCoverAndContentsPages)
{
    // With a cover page and two contents pages, page 5 of the merged files
    // is page 8.
    const TContentLayout layout = LayoutContent(Entries(10), Geometry(), Width, 1, false);
    ASSERT_EQ(layout.Pages, 2);
    EXPECT_EQ(layout.Items[4].Label, QStringLiteral("8"));
    EXPECT_EQ(layout.Items[4].TargetPage, 8);
    EXPECT_EQ(layout.Items[6].ContentsPage, 1);
    EXPECT_EQ(layout.Items[6].Y, 10);
    // The number ends at the right margin.
    EXPECT_EQ(layout.Items[4].NumberX, 190 - 6);
}

TEST(PDFContentPage, DeeperLevelsIndentAndWrappedCaptionsPushTheNextEntry)
{
    QList<TContentEntry> entries{{QStringLiteral("top"), 1, 0},
                                 {QStringLiteral("a caption far too long for one line of this page"), 2, 1},
                                 {QStringLiteral("deep"), 3, 2},
                                 {QStringLiteral("top again"), 4, 0}};
    const TContentLayout layout = LayoutContent(entries, Geometry(), Width, 0, false);
    ASSERT_EQ(layout.Items.size(), 4);
    EXPECT_EQ(layout.Items[0].X, 10);
    EXPECT_EQ(layout.Items[1].X, 26);
    EXPECT_EQ(layout.Items[2].X, 42);
    EXPECT_EQ(layout.Items[3].X, 10);
    const int lines = int(layout.Items[1].Lines.size());
    EXPECT_GT(lines, 1);
    EXPECT_EQ(layout.Items[2].Y, layout.Items[1].Y + lines * 10);
    for (const QString &line : layout.Items[1].Lines)
        EXPECT_LE(26 + Width({}, line), layout.Items[1].NumberX - 16) << line.toStdString();
}

TEST(PDFContentPage, AnEntryTallerThanAPageKeepsTheLinesThatFit)
{
    QList<TContentEntry> entries{{QStringLiteral("short"), 1, 0}, {QString(400, u'x'), 2, 0}};
    const TContentLayout layout = LayoutContent(entries, Geometry(), Width, 0, false);
    ASSERT_EQ(layout.Items.size(), 2);
    EXPECT_EQ(layout.Items[1].ContentsPage, 1);
    EXPECT_EQ(layout.Items[1].Lines.size(), 8);
}
