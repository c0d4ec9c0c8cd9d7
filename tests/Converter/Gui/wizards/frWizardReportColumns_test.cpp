/*
 * Checks the wizard page that offers one check box for each column of the project's catalogue and
 * turns the checked ones into the layout of a report. A test creates a project with a generated
 * catalogue, prepares the layout, and runs the page over the report's options. The boxes must
 * mirror the layout on entry, and Start writes them back. The project has to be created before the
 * report is used, as the catalogue comes from it.
 */
#include "wizards/frWizardReportColumns.h"

#include "GuiTestSupport.h"
#include "ProjectFixture.h"
#include "ReportLayout.h"
#include "ReportStartUp.h"
#include "wizards/WizardMan.h"
#include "WizardTestSupport.h"
#include "wizards/cmWizard.h"
#include "pmReportProp.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Names and captions count from 1, so CatalogueOf(2) holds c1 and c2, and box 0 of the page is
// "Column 1". Both %1 marks in the pattern receive the same number.
QByteArray CatalogueOf(int Count)
{
    QByteArray xml = "<columns>";
    for (int i = 0; i < Count; ++i)
        xml += QStringLiteral("<column name=\"c%1\" type=\"uvarchar\" caption=\"Column %1\"/>").arg(i + 1).toUtf8();
    return xml + "</columns>";
}

QStringList LayoutNames(const TPMReportProperties &Report)
{
    QStringList names;
    for (const auto &column : *ReportLayoutOf(Report))
        names << column->Name;
    return names;
}

// SetUp registers the report modules and TearDown clears ReportLayoutClass, so that the
// registration does not reach into later tests.
class ReportColumnsPageTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterReportModules(); }
    void TearDown() override { ReportLayoutClass = {}; }
    bool Run(TPMReportProperties &Report, const std::function<void(TCustomWizard &, TWizardReportColumnsFrame &)> &Script)
    {
        const auto definition = PageDefinition({QStringLiteral("ReportColumns")});
        TCustomWizard wizard;
        wizard.Build(definition.get(), nullptr);
        TWizardDriver driver([&](TCustomWizard &w) {
            auto *page = qobject_cast<TWizardReportColumnsFrame *>(w.CurrentFrame());
            if (!page) {
                ADD_FAILURE() << "no columns page";
                w.reject();
                return;
            }
            Script(w, *page);
        });
        return wizard.Execute(&Report);
    }
};

TEST_F(ReportColumnsPageTest, BoxesOfTheCatalogueInTwoColumns)
{
    TTestProject project("<converters/>", CatalogueOf(20));
    TPMReportProperties report;
    // A new report starts with the whole catalogue in its layout, so it is emptied before the two
    // columns are added.
    ReportLayoutOf(report)->Clear();
    for (const char *name : {"c2", "c11"})
        ReportLayoutOf(report)->Add(QLatin1String(name));
    EXPECT_TRUE(Run(report, [](TCustomWizard &w, TWizardReportColumnsFrame &page) {
        const QList<QCheckBox *> &boxes = page.CheckBoxes();
        ASSERT_EQ(boxes.size(), 20);
        EXPECT_EQ(boxes[0]->text(), QStringLiteral("Column 1"));
        QStringList checked;
        for (QCheckBox *box : boxes)
            if (box->isChecked())
                checked << box->text();
        EXPECT_EQ(checked, (QStringList{QStringLiteral("Column 2"), QStringLiteral("Column 11")}));
        // Nine boxes down, then a second column from the top, growing
        // below the first; the group box as tall as the taller column.
        EXPECT_EQ(boxes[8]->x(), boxes[0]->x());
        EXPECT_GT(boxes[9]->x(), boxes[0]->x() + boxes[0]->width());
        EXPECT_EQ(boxes[9]->y(), boxes[0]->y());
        EXPECT_GT(boxes[19]->y(), boxes[8]->y());
        EXPECT_GE(page.gbColumns()->height(), boxes[19]->geometry().bottom());
        // Together with the line above, this allows less than 20 pixels of spare height below the
        // last box.
        EXPECT_LT(page.gbColumns()->height(), boxes[19]->geometry().bottom() + 20);
        for (QCheckBox *box : boxes)
            EXPECT_LE(box->geometry().right(), page.gbColumns()->width());
        Snapshot(&w, QStringLiteral("TwentyColumns"));
        // The layout takes the checked boxes in their order.
        boxes[11]->setChecked(true);
        // From c2 and c11 checked, adding c12, removing c2 and adding c1 leaves c1, c11 and c12.
        // The result follows the order of the boxes, not that of the clicks.
        boxes[1]->setChecked(false);
        boxes[0]->setChecked(true);
        w.Button(wbStart)->click();
    }));
    EXPECT_EQ(LayoutNames(report), (QStringList{QStringLiteral("c1"), QStringLiteral("c11"), QStringLiteral("c12")}));
}

TEST_F(ReportColumnsPageTest, NothingCheckedLeavesNoColumns)
{
    TTestProject project("<converters/>", CatalogueOf(4));
    TPMReportProperties report;
    EXPECT_EQ(LayoutNames(report).size(), 4);
    EXPECT_TRUE(Run(report, [](TCustomWizard &w, TWizardReportColumnsFrame &page) {
        for (QCheckBox *box : page.CheckBoxes()) {
            EXPECT_TRUE(box->isChecked());
            box->setChecked(false);
        }
        Snapshot(&w, QStringLiteral("FourColumns"));
        w.Button(wbStart)->click();
    }));
    // An empty choice is stored as an empty layout; it does not bring back the full catalogue that
    // the report started with.
    EXPECT_TRUE(LayoutNames(report).isEmpty());
}

} // namespace
