/*
 * Checks the wizard page on which the user picks the report's format, and what that choice changes
 * elsewhere. A click on a format saves it to the report's options at once, gives the destination
 * the matching extension and lists the wizard's steps again, so that conditional pages come and
 * go. The scripts work on the open wizard and compare the options between clicks. One test goes on
 * to the file page, to see that the destination shown there is the one saved.
 */
#include "wizards/frWizardReportType.h"

#include "GuiTestSupport.h"
#include "ProjectFixture.h"
#include "ReportStartUp.h"
#include "wizards/WizardMan.h"
#include "WizardTestSupport.h"
#include "wizards/cmWizard.h"
#include "wizards/frWizardFile.h"
#include "wizards/frWizardFolder.h"
#include "TestSupport.h"
#include "wizards/WizardPathEdit.h"
#include "pmReportProp.h"
#include "wizards/xWizardBox.h"
#include "xXML.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QByteArray CatalogueWizardReportType = "<columns>"
                             "<column name=\"FileName\" type=\"uvarchar\" caption=\"File name\"/>"
                             "<column name=\"Subject\" type=\"uvarchar\" caption=\"Subject\"/>"
                             "</columns>";

// Returns the captions of the pages listed at this moment, so that a script can compare the list
// before and after a click.
QStringList Steps(const TCustomWizard &Wizard)
{
    QStringList out;
    for (const TWizardBoxEntry &e : Wizard.PageBox()->Pages())
        out << e.Text;
    return out;
}

// Registers the report modules for each test and clears the layout class afterwards. FPaper
// provides the page class "TestPaper", which stands in for a step that depends on the format.
class ReportTypePageTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterReportModules(); }
    void TearDown() override { ReportLayoutClass = {}; }
    TTestProject FProject{"<converters/>", CatalogueWizardReportType};
    TStandInPage FPaper{QStringLiteral("TestPaper"), MakeWizardFrameClass<TTestWizardPage>()};
};

TEST_F(ReportTypePageTest, FormatFollowsTheOptionsAndAClickListsTheStepsAgain)
{
    TPMReportProperties report;
    report.SetConvertType(TPMReportProperties::ctExcel);
    // A step shown for PDF reports only.
    TxmlNode definition(QStringLiteral("wizard"));
    TxmlNode *type = definition.Add(QStringLiteral("page"));
    type->SetValues(QStringLiteral("class"), QStringLiteral("ReportType"));
    type->SetValues(QStringLiteral("caption"), QStringLiteral("Report type"));
    TxmlNode *paper = definition.Add(QStringLiteral("page"));
    paper->SetValues(QStringLiteral("class"), QStringLiteral("TestPaper"));
    paper->SetValues(QStringLiteral("caption"), QStringLiteral("Paper"));
    // The condition is evaluated against the report's options, so the step is listed for PDF and
    // left out for the other formats tried here.
    paper->SetValues(QStringLiteral("if"), QStringLiteral("ShowPaperOptions=True"));
    TCustomWizard wizard;
    wizard.Build(&definition, nullptr);
    TWizardDriver driver([&](TCustomWizard &w) {
        auto *page = qobject_cast<TWizardReportTypeFrame *>(w.CurrentFrame());
        ASSERT_TRUE(page);
        // Button numbers count from ctText: 0 is text, 1 Excel, 2 CSV and 3 PDF.
        EXPECT_EQ(page->ItemIndex(), 1);
        EXPECT_EQ(page->rgFormat()->size(), QSize(253, 173));
        EXPECT_EQ(Steps(w), QStringList{QStringLiteral("Report type")});
        Snapshot(&w, QStringLiteral("Excel"));
        // Each click saves the page and lists the steps again.
        page->Buttons()->button(3)->click();
        EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctPDF);
        // No destination was set in this test, so the page itself supplied the name "Report" along
        // with the extension.
        EXPECT_TRUE(report.Destination().endsWith(QLatin1String("/Report.pdf")));
        EXPECT_EQ(Steps(w), (QStringList{QStringLiteral("Report type"), QStringLiteral("Paper")}));
        page->Buttons()->button(0)->click();
        EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctText);
        EXPECT_EQ(Steps(w), QStringList{QStringLiteral("Report type")});
        page->Buttons()->button(2)->click();
        Snapshot(&w, QStringLiteral("CSV"));
        w.Button(wbStart)->click();
    });
    EXPECT_TRUE(wizard.Execute(&report));
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctCSV);
    EXPECT_TRUE(report.Destination().endsWith(QLatin1String("/Report.csv")));
}

// The mouse on the middle of a format, as a user aims at it: the format is
// chosen and saved with its file type.
TEST_F(ReportTypePageTest, AMouseClickOnAFormatChoosesIt)
{
    TPMReportProperties report;
    const auto definition = PageDefinition({QStringLiteral("ReportType")});
    TCustomWizard wizard;
    wizard.Build(definition.get(), nullptr);
    TWizardDriver driver([&](TCustomWizard &w) {
        auto *page = qobject_cast<TWizardReportTypeFrame *>(w.CurrentFrame());
        ASSERT_TRUE(page);
        for (const int type : {TPMReportProperties::ctCSV, TPMReportProperties::ctText}) {
            SCOPED_TRACE(type);
            // The buttons have ids from 0 while the types start at ctText, hence the subtraction.
            QAbstractButton *button = page->Buttons()->button(type - TPMReportProperties::ctText);
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            EXPECT_TRUE(button->isChecked());
            // Read while the wizard is still open, which proves that the click alone saves the
            // format, without Next or Start. Text is clicked last and is the format expected after
            // the wizard closes.
            EXPECT_EQ(report.ConvertType(), type);
            EXPECT_TRUE(report.Destination().endsWith(u'.' + TPMReportProperties::ReportTypeExt(type)))
                << report.Destination().toStdString();
        }
        w.Button(wbStart)->click();
    });
    ASSERT_TRUE(wizard.Execute(&report));
    EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctText);
}

TEST_F(ReportTypePageTest, StartOnTheDestinationPageKeepsTheNameTheUserGave)
{
    // The file page belongs to another group of pages and has to be registered before a definition
    // can name it.
    RegisterFolderAndFilePages();
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    // A report of this name is there already.
    WriteTestFile(folder + QStringLiteral("/Report.csv"), "the earlier report");
    TPMReportProperties report;
    // The destination ends in ".pdf" while the format is CSV. The page must change the extension
    // to ".csv", then notice that this name is taken and move on to "Report (1).csv".
    report.SetDestination(folder + QStringLiteral("/Report.pdf"));
    report.SetConvertType(TPMReportProperties::ctCSV);
    const auto definition = PageDefinition({QStringLiteral("ReportType"), QStringLiteral("SelectFile")});
    // The first round starts with the proposal untouched, the second with a typed name. Either way
    // the name in the edit must be saved as it stands and not be numbered or replaced on the way
    // out.
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed);
        TCustomWizard wizard;
        wizard.Build(definition.get(), nullptr);
        TWizardDriver driver([&](TCustomWizard &w) {
            w.Button(wbNext)->click();
            auto *page = qobject_cast<TWizardFileFrame *>(w.CurrentFrame());
            ASSERT_TRUE(page);
            // The proposal never names the existing report.
            EXPECT_EQ(page->edFileName()->text(), folder + QStringLiteral("/Report (1).csv"));
            if (typed)
                page->edFileName()->setText(folder + QStringLiteral("/mine.csv"));
            w.Button(wbStart)->click();
        });
        ASSERT_TRUE(wizard.Execute(&report));
        EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctCSV);
        EXPECT_EQ(report.Destination(), folder + (typed ? QStringLiteral("/mine.csv") : QStringLiteral("/Report (1).csv")));
        // Points the second round at the existing report again. The wizard stores only options and
        // writes no report, so "Report (1).csv" is still free and the same proposal is expected.
        report.SetDestination(folder + QStringLiteral("/Report.csv"));
    }
    // Neither round may have touched the report that was there before.
    EXPECT_EQ(ReadTestFile(folder + QStringLiteral("/Report.csv")), QByteArray("the earlier report"));
}

// Lower and upper case spellings are both found, so a wizard definition need not match the case of
// the registered name.
TEST_F(ReportTypePageTest, PagesAreRegisteredByName)
{
    EXPECT_TRUE(WizardManager().Exists(QStringLiteral("reporttype")));
    EXPECT_TRUE(WizardManager().Exists(QStringLiteral("REPORTCOLUMNS")));
}

} // namespace
