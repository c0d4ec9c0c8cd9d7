/*
 * Checks how the preview grids divide their width, label and colour formats, and pass the
 * selection between them. The first two tests call a grid directly without showing it; the last
 * puts two linked grids in a shown window and sends mouse clicks, so their cells need a laid-out
 * position first.
 */
#include "preview/TapeGrid.h"

#include "GuiTestSupport.h"

#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

TEST(TapeGrid, PageCellsShareTheWidthWithAMinimum)
{
    struct TCase
    {
        int Cells, Width;
        // Expected widths, left to right. The division's remainder goes to the last column: 200
        // over 3 cells gives 66 each, and the 2 pixels left make the last one 68.
        QList<int> Widths;
    } cases[] = {
        {3, 200, {66, 66, 68}}, // no room for each one's least width: shared alike
        {3, 600, {200, 200, 200}},
        {3, 601, {200, 200, 201}},
        {1, 500, {500}},
        {4, 300, {75, 75, 75, 75}},
    };
    for (const TCase &c : cases) {
        TPageGrid grid;
        for (int i = 0; i < c.Cells; ++i)
            grid.Add(QImage(), QStringLiteral("Page %1").arg(i), QColor(), QString());
        // The size has to be set before FitColumns, since the columns are fitted to the grid's
        // current width.
        grid.resize(c.Width, grid.RowHeight());
        grid.FitColumns();
        QList<int> widths;
        for (int i = 0; i < grid.ColCount(); ++i)
            widths << grid.ColWidth(i);
        EXPECT_EQ(widths, c.Widths) << c.Cells << " cells in " << c.Width;
    }
}

TEST(TapeGrid, FormatsAreUpperCasedAndColouredGray)
{
    TTapeGrid grid;
    TFormatColors colors;
    grid.Add(QImage(), QStringLiteral("a.pdf"), colors.Color(QStringLiteral("pdf")), QStringLiteral("pdf"));
    EXPECT_EQ(grid.Item(0).Format, "PDF");
    EXPECT_EQ(grid.Item(0).FormatColor, QColor(0xA9, 0xA9, 0xA9));
    // Registered in lower case and looked up in upper case below, so the lookup must ignore case.
    colors.AddFormat(Qt::red, {QStringLiteral("pdf")});
    EXPECT_EQ(colors.Color(QStringLiteral("PDF")), QColor(Qt::red));
    grid.Clear();
    EXPECT_EQ(grid.ItemCount(), 0);
    // An empty grid still reports one column, so emptiness has to be read from ItemCount.
    EXPECT_EQ(grid.ColCount(), 1);
}

// A click in one of two linked grids takes the selected look from the
// other; a disabled cell is not chosen.
TEST(TapeGrid, LinkedGridsShareOneSelectedLook)
{
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *tape = new TTapeGrid(&holder);
    auto *pages = new TPageGrid(&holder);
    layout->addWidget(tape);
    layout->addStretch(1);
    layout->addWidget(pages);
    tape->Add(QImage(), QStringLiteral("A long attachment name that wraps onto a second line.docx"), QColor(0xA9, 0xA9, 0xA9),
              QStringLiteral("docx"));
    for (const char *caption : {"HTML", "Text", "Headers"})
        pages->Add(QImage(), QString::fromLatin1(caption), QColor(), QString());
    pages->SetItemEnabled(1, false);
    // Linked from one side only, yet the checks below expect the look to move in both directions.
    pages->AddLink(tape);
    holder.resize(700, 260);
    holder.show();

    QList<int> chosen;
    pages->SetOnSelectCell([&](int Col) { chosen << Col; });
    tape->SetActive(true);
    EXPECT_FALSE(pages->Active());
    Snapshot(&holder, QStringLiteral("tape-active"));

    QTest::mouseClick(pages, Qt::LeftButton, {}, pages->CellRect(2).center());
    EXPECT_TRUE(pages->Active());
    EXPECT_FALSE(tape->Active());
    EXPECT_EQ(pages->Col(), 2);
    QTest::mouseClick(pages, Qt::LeftButton, {}, pages->CellRect(1).center());
    EXPECT_EQ(pages->Col(), 2);
    // The click on disabled cell 1 must not reach the callback either, so only the 2 was recorded.
    EXPECT_EQ(chosen, QList<int>({2}));
    Snapshot(&holder, QStringLiteral("pages-active"));

    QTest::mouseClick(tape, Qt::LeftButton, {}, tape->CellRect(0).center());
    EXPECT_TRUE(tape->Active());
    EXPECT_FALSE(pages->Active());
}

} // namespace
