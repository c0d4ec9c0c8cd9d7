/*
 * Drives a wizard's step list and checks which rows it builds, which it draws and how clicks move
 * through it. The fixture hands four captions to the box; a caption with a backslash falls into a
 * group, for which SetPages inserts a header entry, so entry indices run ahead of step indices.
 * Texts lists the entries, Drawn the ones shown, and RowY aims clicks by drawn row, not by entry
 * index. Which entries are drawn depends on the current position, so each click is worked out from
 * the position before it.
 */
#include "wizards/xWizardBox.h"

#include "ConvMan.h"
#include "GuiTestSupport.h"
#include "xXML.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Steps Start, Output\PDF, Output\TIFF, Finish with elements of their own.
class WizardBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *caption : {"Start", "Output\\PDF", "Output\\TIFF", "Finish"}) {
            TxmlNode *node = FDefinition.Add(QStringLiteral("page"));
            FSteps.append({QString::fromLatin1(caption), node});
        }
        FBox.resize(249, 300);
        FBox.BackgroundColor = Qt::white;
        FBox.SetPages(FSteps);
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const TWizardBoxEntry &e : FBox.Pages())
            out << e.Text + (e.Header ? QStringLiteral(" [header]") : QString());
        return out;
    }
    QStringList Drawn() const
    {
        QStringList out;
        for (int i : FBox.DrawnEntries())
            out << FBox.Pages()[i].Text;
        return out;
    }
    // The y of the middle of a drawn row.
    static int RowY(int Row) { return TxWizardBox::cVSpace + Row * TxWizardBox::cHeight + TxWizardBox::cHeight / 2; }

    // Declared first and so destroyed last: the steps and the box hold pointers to the nodes it
    // handed out.
    TxmlNode FDefinition{QStringLiteral("wizard")};
    QList<TWizardPageEntry> FSteps;
    TxWizardBox FBox;
};

} // namespace

TEST_F(WizardBoxTest, GroupsCollapseBehindTheirHeader)
{
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("Start"), QStringLiteral("Output [header]"),
                                    QStringLiteral("Output\\PDF"), QStringLiteral("Output\\TIFF"),
                                    QStringLiteral("Finish")}));
    EXPECT_TRUE(FBox.DrawnEntries().isEmpty()); // nothing is current: nothing shows
    FBox.SetPageIndex(0);
    EXPECT_EQ(Drawn(), QStringList({QStringLiteral("Start"), QStringLiteral("Output"), QStringLiteral("Finish")}));
    Snapshot(&FBox, QStringLiteral("Start"));
    // The step's node is looked up because the inserted header shifts indices: step 2 is entry 3.
    FBox.SetPageIndex(FBox.IndexOfNode(FSteps[2].Node));
    EXPECT_EQ(FBox.PageIndex(), 3);
    EXPECT_EQ(Drawn(), QStringList({QStringLiteral("Start"), QStringLiteral("Output"), QStringLiteral("Output\\PDF"),
                                    QStringLiteral("Output\\TIFF"), QStringLiteral("Finish")}));
    Snapshot(&FBox, QStringLiteral("TIFF"));

    // The current row is highlighted, the others are not; the list paints
    // its background where no row is.
    const QImage image = FBox.grab().toImage();
    // The grabbed image is in device pixels, so a point given in widget units is scaled by this
    // ratio.
    const qreal dpr = image.devicePixelRatio();
    auto at = [&](int x, int y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
    EXPECT_NE(at(240, RowY(3)), QColor(Qt::white));
    EXPECT_EQ(at(240, RowY(0)), QColor(Qt::white));
    EXPECT_EQ(at(100, RowY(6)), QColor(Qt::white));
}

TEST_F(WizardBoxTest, ACaptionOfTheGroupNameIsTheHeader)
{
    // The group name is matched without regard to case: output serves as header for the Output
    // steps, and three steps stay three entries.
    QList<TWizardPageEntry> steps{{QStringLiteral("output"), FSteps[0].Node}, FSteps[1], FSteps[2]};
    FBox.SetPages(steps);
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("output [header]"), QStringLiteral("Output\\PDF"),
                                    QStringLiteral("Output\\TIFF")}));
}

TEST_F(WizardBoxTest, ClicksAskAndMove)
{
    FBox.SetPageIndex(0);
    QList<QPair<int, int>> asked;
    int changes = 0;
    // Read by the handler on each call, so a later assignment turns its answers into refusals.
    bool allow = true;
    FBox.SetOnChanging([&](QObject *, int Current, int New, bool &Allow) {
        asked.append({Current, New});
        Allow = allow;
    });
    FBox.SetOnChange([&](QObject *) { ++changes; });
    FBox.show();

    // The header row stands for its first step.
    QTest::mouseClick(&FBox, Qt::LeftButton, {}, QPoint(60, RowY(1)));
    // Drawn row 1 is the header, entry 1; the move is asked for as entry 2, Output\PDF.
    EXPECT_EQ(asked.value(0), qMakePair(0, 2));
    EXPECT_EQ(FBox.PageIndex(), 2);
    EXPECT_EQ(changes, 1);
    // The current row, and below the rows, do nothing.
    QTest::mouseClick(&FBox, Qt::LeftButton, {}, QPoint(60, RowY(2)));
    QTest::mouseClick(&FBox, Qt::LeftButton, {}, QPoint(60, RowY(9)));
    EXPECT_EQ(asked.size(), 1);
    // A click in the top margin hits the first row.
    QTest::mouseClick(&FBox, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(FBox.PageIndex(), 0);
    // A refusal keeps the position.
    allow = false;
    // Back at Start the group is closed, so row 2 is now Finish and no longer Output\PDF.
    QTest::mouseClick(&FBox, Qt::LeftButton, {}, QPoint(60, RowY(2)));
    EXPECT_EQ(FBox.PageIndex(), 0);
    EXPECT_EQ(changes, 2);
}

TEST_F(WizardBoxTest, AChangeThatFailsGoesBack)
{
    FBox.SetPageIndex(0);
    FBox.SetOnChange([](QObject *) { throw EAbort(QStringLiteral("invalid file name")); });
    FBox.show();
    // The exception from OnChange ends inside the box, which returns to entry 0.
    QTest::mouseClick(&FBox, Qt::LeftButton, {}, QPoint(60, RowY(2)));
    EXPECT_EQ(FBox.PageIndex(), 0);
}
