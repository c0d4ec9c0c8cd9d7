/*
 * Checks the report options object: its defaults, how the report type drives extension and
 * destination, saving and loading, copying, and what must be registered before reports can run.
 * The tests that make a report first build a project from scheme and catalogue XML, because the
 * layout's columns are checked against that catalogue. The fixture puts the test layout class and
 * a temporary default folder into global variables and empties them after each test. The last test
 * stands apart and turns font styles into letters and back.
 */
#include "pmReportProp.h"
#include "ProjectFixture.h"
#include "TestReportLayout.h"
#include "XMLImpl.h"
#include "XMLIni.h"
#include "pmReportSource.h"
#include "xFileUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The order matters: a default layout is expected to list these four in just this order. The names
// "Nope" and "Gone" used further down must stay absent from it.
const QByteArray Catalogue = "<columns>"
                             "<column name=\"FileName\"/><column name=\"Subject\"/><column name=\"Date\"/>"
                             "<column name=\"Size\"/>"
                             "</columns>";

class PMReportPropTest : public ::testing::Test
{
protected:
    // The default folder is what a new report builds its destination from, so pointing it at the
    // temporary folder makes that path predictable.
    void SetUp() override
    {
        RegisterTestReportLayout();
        DefaultFolder = FDir.path();
    }
    // LastDestinationFolder is emptied although SetUp never sets it, so that a folder left there
    // by one test cannot reach the next.
    void TearDown() override
    {
        ReportLayoutClass = {};
        DefaultFolder.clear();
        LastDestinationFolder.clear();
    }
    // The cast is unchecked. It holds only for reports made while the test layout class is
    // registered, which SetUp takes care of, and the layout must not be null.
    static TTestReportLayout &LayoutOf(const TReportProperties &Report)
    {
        return static_cast<TTestReportLayout &>(*Report.Layout());
    }

    // GoogleTest makes a new fixture object for each test, so each test has its own folder,
    // removed when that object is destroyed after TearDown.
    QTemporaryDir FDir;
};

} // namespace

TEST_F(PMReportPropTest, NewOptionsMakeAPDFReportOfEveryColumn)
{
    // This scheme has no layout element, so the default layout has to fall back to all columns of
    // the catalogue.
    TTestProject project("<converters/>", Catalogue);
    TPMReportProperties report;
    EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctPDF);
    EXPECT_TRUE(report.ShowPaperOptions());
    EXPECT_EQ(report.DefaultExt, QStringLiteral("pdf"));
    EXPECT_EQ(report.Destination(), FDir.path() + QStringLiteral("/Report.pdf"));
    EXPECT_FALSE(report.OpenDestination());
    EXPECT_TRUE(LayoutOf(report).FitAndAutosize);
    EXPECT_EQ(LayoutOf(report).View, TCustomReportLayout::TReportViewProperties(TCustomReportLayout::rstFullFileName));
    EXPECT_EQ(LayoutOf(report).Columns,
              (QStringList{QStringLiteral("FileName"), QStringLiteral("Subject"), QStringLiteral("Date"),
                           QStringLiteral("Size")}));
    EXPECT_TRUE(report.CanStart());
    // A destination of blanks counts as none. Nothing else has changed since CanStart returned
    // true, so the destination alone decides here.
    report.SetDestination(QStringLiteral("  "));
    EXPECT_FALSE(report.CanStart());
}

TEST_F(PMReportPropTest, TheSchemeCanGiveTheDefaultLayout)
{
    // "Nope" is not in the catalogue, so of the two columns named by the scheme just "Subject" may
    // reach the layout.
    TTestProject project("<report><layout><column name=\"Subject\"/><column name=\"Nope\"/></layout></report>",
                         Catalogue);
    TPMReportProperties report;
    EXPECT_EQ(LayoutOf(report).Columns, QStringList{QStringLiteral("Subject")});
}

TEST_F(PMReportPropTest, TheReportTypeSetsExtensionAndDestination)
{
    TTestProject project("<converters/>", Catalogue);
    TPMReportProperties report;
    report.SetDestination(FDir.path() + QStringLiteral("/out/audit.pdf"));
    const std::tuple<int, const char *, const char *> cases[] = {
        {100, "text", "txt"}, {101, "excel", "xlsx"}, {102, "csv", "csv"}, {103, "pdf", "pdf"}, {104, "html", "html"}};
    // The cases run on one report, so each starts from the extension the one before left:
    // audit.pdf becomes audit.txt, then audit.xlsx, and so on up to audit.html. The report leaves
    // the loop as type 104, which the next check relies on.
    for (const auto &[type, name, ext] : cases) {
        report.SetConvertType(type);
        EXPECT_EQ(report.ConvertType(), type);
        EXPECT_EQ(TPMReportProperties::ReportTypeName(type), QLatin1String(name));
        EXPECT_EQ(report.CurrentExt(), QLatin1String(ext));
        // The name the destination has stays; the extension is the type's.
        EXPECT_EQ(report.Destination(), FDir.path() + QStringLiteral("/out/audit.") + QLatin1String(ext));
        EXPECT_EQ(report.ShowPaperOptions(), type == 103);
    }
    // A type outside the report types changes nothing.
    for (int bad : {99, 105, -1, 0}) {
        // 99 and 105 are the direct neighbours of the valid range 100 to 104, so an off-by-one in
        // the range check would show.
        report.SetConvertType(bad);
        EXPECT_EQ(report.ConvertType(), 104) << bad;
        EXPECT_EQ(report.CurrentExt(), QStringLiteral("html")) << bad;
    }
    // Setting the type the report has (the type page saved again) keeps a
    // name the user typed as it is; a change of type changes only its
    // extension. A destination without a file name (a folder, or none)
    // becomes "Report" in that folder, or in the default folder.
    const std::pair<const char *, const char *> names[] = {{"/out/mine.html", "/out/mine.csv"},
                                                           {"/out/no extension", "/out/no extension.csv"},
                                                           {"/out/two.dots.txt", "/out/two.dots.csv"},
                                                           {"/out/", "/out/Report.csv"},
                                                           {"", "/Report.csv"}};
    for (const auto &[given, made] : names) {
        // The empty entry is passed as a null string instead of the bare temporary folder, so that
        // the last row tests the fallback to the default folder.
        report.SetDestination(*given ? FDir.path() + QLatin1String(given) : QString());
        // In the first row the report is already type 104, so mine.html stays untouched here.
        // Later rows arrive as type 102 from the row before, so this is a real change:
        // two.dots.txt goes to two.dots.html and then to two.dots.csv, losing its last extension
        // only.
        report.SetConvertType(104);
        report.SetConvertType(102);
        EXPECT_EQ(report.Destination(), FDir.path() + QLatin1String(made)) << given;
    }
    report.SetDestination(FDir.path() + QStringLiteral("/out/mine.csv"));
    report.SetConvertType(102);
    EXPECT_EQ(report.Destination(), FDir.path() + QStringLiteral("/out/mine.csv"));
}

TEST_F(PMReportPropTest, SavingKeepsEveryValue)
{
    TTestProject project("<converters/>", Catalogue);
    TPMReportProperties report;
    // The change from PDF also turns the default destination into Report.xlsx, which the loaded
    // copy must show at the end.
    report.SetConvertType(TPMReportProperties::ctExcel);
    report.SetName(QStringLiteral("Audit"));
    report.SetDescription(QStringLiteral("Mail of 2023"));
    report.SetLimitCount(7);
    LayoutOf(report).Clear();
    LayoutOf(report).Add(QStringLiteral("Subject"));
    LayoutOf(report).Add(QStringLiteral("Date"));

    const QString file = FDir.filePath(QStringLiteral("desktop.xml"));
    {
        TXMLIni ini(file);
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Properties"), true));
        // A stray value in the key shows that saving empties the key first: it must be gone
        // afterwards.
        ini.WriteString(QStringLiteral("Leftover"), QStringLiteral("x"));
        // Saved twice: the second save replaces the first, layout included.
        report.SaveToIni(static_cast<IXMLIni &>(ini));
        report.SaveToIni(static_cast<IXMLIni &>(ini));
        // The empty default makes a missing value read as empty text. The same trick below shows
        // that nothing is stored under "ConvertType"; the type is kept by name under "ReportType".
        EXPECT_EQ(ini.ReadString(QStringLiteral("Leftover"), QString()), QString());
        EXPECT_EQ(ini.ReadString(QStringLiteral("ReportType"), QString()), QStringLiteral("excel"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Name"), QString()), QStringLiteral("Audit"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Description"), QString()), QStringLiteral("Mail of 2023"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("LimitCount"), QString()), QStringLiteral("7"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Destination"), QString()), report.Destination());
        EXPECT_EQ(ini.ReadString(QStringLiteral("ConvertType"), QString()), QString());
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Properties\\Layout"), false));
        // Had the second save added its layout to the first one, the count would be 2.
        EXPECT_EQ(UnwrapXMLNode(ini.GetKeyNode())->List(QStringLiteral("layout"))->Count(), 1);
        // The second TXMLIni reads the same path from disk, so the values must be written out
        // before this block ends.
        ASSERT_TRUE(ini.Flush());
    }

    TXMLIni ini(file);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Properties"), false));
    TPMReportProperties loaded;
    // Set to the opposite of what was saved, so that the false expected at the end must come from
    // loading and not from the default.
    loaded.SetOpenDestination(true);
    loaded.LoadFromIni(static_cast<IXMLIni &>(ini));
    EXPECT_EQ(loaded.ConvertType(), TPMReportProperties::ctExcel);
    EXPECT_EQ(loaded.Name(), QStringLiteral("Audit"));
    EXPECT_EQ(loaded.Description(), QStringLiteral("Mail of 2023"));
    EXPECT_EQ(loaded.LimitCount(), 7);
    EXPECT_EQ(loaded.Destination(), FDir.path() + QStringLiteral("/Report.xlsx"));
    EXPECT_EQ(LayoutOf(loaded).Columns, (QStringList{QStringLiteral("Subject"), QStringLiteral("Date")}));
    EXPECT_FALSE(loaded.OpenDestination());
}

TEST_F(PMReportPropTest, LoadingFillsGapsWithDefaults)
{
    TTestProject project("<converters/>", Catalogue);
    // Names match in any letter case. A number counts from the first type, so "2" gives 100 + 2 =
    // 102. Empty text, an unknown name and "9", which is past the last type, all give PDF, 103.
    const std::tuple<const char *, int> types[] = {
        {"text", 100}, {"HTML", 104}, {"", 103}, {"word", 103}, {"2", 102}, {"9", 103}};
    for (const auto &[stored, type] : types) {
        TMemPropertyStore store;
        store.WriteValue(QStringLiteral("ReportType"), QLatin1String(stored));
        TPMReportProperties report;
        // Starting from text shows that an unusable value leads to PDF and does not just leave the
        // type the report had.
        report.SetConvertType(TPMReportProperties::ctText);
        report.LoadFromIni(store);
        EXPECT_EQ(report.ConvertType(), type) << stored;
    }

    // A saved layout left empty by the catalogue gets the default columns.
    TxmlNode root(QStringLiteral("root"));
    // This ini has no file name and works on the tree set below. The root lives on the stack and
    // is declared first, so it outlives the ini that points to it.
    TXMLIni ini{QString()};
    ini.SetRoot(WrapXMLNode(&root));
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Report\\Layout"), true));
    UnwrapXMLNode(ini.GetKeyNode())
        ->Add(QStringLiteral("layout"))
        ->Add(QStringLiteral("column"))
        ->SetValues(QStringLiteral("name"), QStringLiteral("Gone"));
    // Loading starts at the current key, so the ini has to go back from the layout key to its
    // parent.
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Report"), false));
    TPMReportProperties report;
    // With one column set beforehand, the four expected below can be neither the old layout kept
    // nor an empty one.
    LayoutOf(report).Clear();
    LayoutOf(report).Add(QStringLiteral("Size"));
    report.LoadFromIni(static_cast<IXMLIni &>(ini));
    EXPECT_EQ(LayoutOf(report).Count(), 4);
}

TEST_F(PMReportPropTest, AssignCopiesTypeAndColumns)
{
    TTestProject project("<converters/>", Catalogue);
    TPMReportProperties source;
    source.SetConvertType(TPMReportProperties::ctHTML);
    source.SetDestination(FDir.filePath(QStringLiteral("mine.html")));
    LayoutOf(source).Clear();
    LayoutOf(source).Add(QStringLiteral("Date"));
    // A new report is PDF with all four columns, so every value checked below differs from what
    // the copy starts with.
    TPMReportProperties copy;
    copy.Assign(source);
    EXPECT_EQ(copy.ConvertType(), TPMReportProperties::ctHTML);
    EXPECT_EQ(copy.CurrentExt(), QStringLiteral("html"));
    EXPECT_EQ(copy.Destination(), FDir.filePath(QStringLiteral("mine.html")));
    EXPECT_EQ(LayoutOf(copy).Columns, QStringList{QStringLiteral("Date")});
}

TEST_F(PMReportPropTest, ReportsNeedSourceLayoutAndCatalogue)
{
    TTestProject project("<converters/>", Catalogue);
    EXPECT_FALSE(TPMReportProperties::CheckReportCorrect());
    // The factory returns null, which is enough: the check asks whether a source is registered and
    // does not need a working one.
    ReportSourceManager().SetSource(0, [](TPMReportProperties *, const QString &) {
        return std::unique_ptr<TReportSource>();
    });
    EXPECT_TRUE(TPMReportProperties::CheckReportCorrect());
    ReportLayoutClass = {};
    EXPECT_FALSE(TPMReportProperties::CheckReportCorrect());
    // The source manager is reached through a global function, so the entry is taken out again for
    // later tests. The checks above are EXPECT, not ASSERT, so this line runs even when one of
    // them fails.
    ReportSourceManager().SetSource(0, {});
}

TEST(PMReportPropRoutinesTest, FontStylesAsText)
{
    // The letters come out in the fixed order B, I, U, S, in whatever order the flags are
    // combined; the last row mixes them on purpose.
    const std::pair<TFontStyles, const char *> styles[] = {
        {{}, ""}, {fsBold, "B"}, {fsBold | fsUnderline, "BU"}, {fsItalic | fsStrikeOut | fsBold | fsUnderline, "BIUS"}};
    for (const auto &[style, text] : styles) {
        EXPECT_EQ(FontStyleToText(style), QLatin1String(text));
        EXPECT_EQ(TextToFontStyle(QLatin1String(text)), style) << text;
    }
    // Reading is looser than writing: small letters, another order and blanks between letters are
    // accepted.
    EXPECT_EQ(TextToFontStyle(QStringLiteral("bu")), fsBold | fsUnderline);
    EXPECT_EQ(TextToFontStyle(QStringLiteral("s i")), fsStrikeOut | fsItalic);
}
