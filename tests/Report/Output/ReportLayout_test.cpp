/*
 * Checks how a report layout picks its columns from an XML catalogue, orders them, and keeps them
 * through a save and a load. Each test that needs a catalogue sets up a test project first;
 * layouts then get their columns by name through Add or from a node tree through LoadFromNode. The
 * two ways differ: Add appends in call order and accepts duplicates, while loading reorders and
 * can add a column. The round-trip tests write to a file in a temporary folder in an inner scope
 * and read it back with fresh objects, so nothing in memory can stand in for what was stored.
 */
#include "ReportLayout.h"
#include "ProjectFixture.h"
#include "ReportStartUp.h"
#include "XMLImpl.h"
#include "XMLIni.h"
#include "pmReportProp.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Only FileName has a width here; the width sums below count on the others falling back to 64. The
// caption's last letter is given as its two UTF-8 bytes.
const QByteArray CatalogueReportLayout = "<columns>"
                             "<column name=\"FileName\" caption=\"File\" width=\"200\"/>"
                             "<column name=\"Subject\" caption=\"Betreff \xc3\xbc\"/>"
                             "<column name=\"FileIcon\" type=\"image\"/>"
                             "<column name=\"LineNo\" type=\"int\"/>"
                             "<column name=\"Date\" type=\"datetime\"/>"
                             "<column name=\"Thumbnail\" type=\"image\"/>"
                             "</columns>";

// Keeps order and duplicates, so one comparison checks both.
QStringList Names(const TReportLayout &Layout)
{
    QStringList names;
    for (const auto &column : Layout)
        names << column->Name;
    return names;
}

// A "layout" element with columns named as given.
std::unique_ptr<TxmlNode> LayoutNode(const QStringList &Columns)
{
    // LoadFromNode expects the parent of the "layout" element, so the wrapping root is what goes
    // back to the caller.
    auto root = std::make_unique<TxmlNode>(QStringLiteral("Layout"));
    TxmlNode *layout = root->Add(QStringLiteral("layout"));
    for (const QString &name : Columns)
        layout->Add(QStringLiteral("column"))->SetValues(QStringLiteral("name"), name);
    return root;
}

class ReportLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterReportModules(); }
    // ReportLayoutClass outlives the fixture, so it is emptied to keep one test's state out of the
    // next.
    void TearDown() override { ReportLayoutClass = {}; }
};

} // namespace

TEST_F(ReportLayoutTest, ColumnsComeFromTheCatalogue)
{
    // Not used by name again, but Add finds its columns through this project, so it has to exist
    // before the layout is filled.
    TTestProject project("<converters/>", CatalogueReportLayout);
    TReportLayout layout;
    // A name outside the catalogue gives null and adds nothing; the count of 3 further down relies
    // on that.
    EXPECT_EQ(layout.Add(QStringLiteral("Nope")), nullptr);
    // The lookup ignores case, and the column takes the catalogue's spelling, not the caller's.
    TReportColumn *subject = layout.Add(QStringLiteral("subject"));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->Name, QStringLiteral("Subject"));
    EXPECT_EQ(subject->Width, 64);
    EXPECT_EQ(subject->Caption, QStringLiteral("Betreff ü"));
    layout.Add(QStringLiteral("Subject"));
    layout.Add(QStringLiteral("FileName"));
    EXPECT_EQ(layout.Count(), 3);
    // With two Subject columns present, Find returns the first.
    EXPECT_EQ(layout.Find(QStringLiteral("SUBJECT")), subject);
    EXPECT_EQ(layout.SummaryWidth(), 64 + 64 + 200);
    TReportColumn empty;
    EXPECT_EQ(TReportLayout::ColWidth(empty), 64);

    // True moves a column one place towards the front: Subject, Subject, FileName becomes Subject,
    // FileName, Subject.
    layout.Move(QStringLiteral("FileName"), true);
    EXPECT_EQ(Names(layout), (QStringList{QStringLiteral("Subject"), QStringLiteral("FileName"), QStringLiteral("Subject")}));
    // Move acts on the first match, which is already at index 0, so it throws instead of doing
    // nothing.
    EXPECT_THROW(layout.Move(QStringLiteral("Subject"), true), EListError);
    layout.Delete(QStringLiteral("FileName"));
    // Delete takes out one duplicate at a time. The single Subject left is first and last at once,
    // so moving it back throws too.
    layout.Delete(QStringLiteral("Subject"));
    EXPECT_THROW(layout.Move(QStringLiteral("Subject"), false), EListError);
    EXPECT_THROW(layout.GetColumn(2), EListError);
}

TEST_F(ReportLayoutTest, LoadingPutsTheFileColumnsFirst)
{
    TTestProject project("<converters/>", CatalogueReportLayout);
    TReportLayout layout;
    // Pairs of stored and expected names. LineNo goes to the front, then FileIcon, then FileName,
    // and the rest keep their order. A name missing from the catalogue ("Gone") is dropped, and
    // FileName is added when it was not stored, even to an empty list.
    const std::pair<QStringList, QStringList> cases[] = {
        {{"Subject", "FileIcon", "filename", "LineNo"}, {"LineNo", "FileIcon", "FileName", "Subject"}},
        {{"Subject", "Gone", "Date"}, {"FileName", "Subject", "Date"}},
        {{}, {"FileName"}},
        {{"Date", "LineNo"}, {"LineNo", "FileName", "Date"}},
    };
    // The same layout is loaded again for each case, so a load must replace the columns of the one
    // before.
    for (const auto &[stored, expected] : cases) {
        auto root = LayoutNode(stored);
        layout.LoadFromNode(root.get());
        EXPECT_EQ(Names(layout), expected) << stored.join(u',').toStdString();
    }
    // No "layout" element: no columns.
    TxmlNode bare(QStringLiteral("Layout"));
    // The last case left three columns, so this load must clear them, and unlike an empty "layout"
    // element it adds no FileName.
    layout.LoadFromNode(&bare);
    EXPECT_EQ(layout.Count(), 0);
}

TEST_F(ReportLayoutTest, ACatalogueWithoutFileNameKeepsTheLayoutAsLoaded)
{
    TTestProject project("<converters/>", "<columns><column name=\"Subject\"/><column name=\"LineNo\"/></columns>");
    TReportLayout layout;
    auto root = LayoutNode({QStringLiteral("Subject"), QStringLiteral("LineNo")});
    layout.LoadFromNode(root.get());
    // LineNo stays last here, although the catalogue with FileName would have it moved to the
    // front.
    EXPECT_EQ(Names(layout), (QStringList{QStringLiteral("Subject"), QStringLiteral("LineNo")}));
}

TEST_F(ReportLayoutTest, ColumnsSurviveAFileWithCaptionsWidthsAndSettings)
{
    TTestProject project("<converters/>", CatalogueReportLayout);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("desktop.xml"));
    {
        TReportLayout layout;
        layout.OrderBy = {QStringLiteral("Date"), TReportLayout::rsdDesc};
        TReportColumn *subject = layout.Add(QStringLiteral("Subject"));
        subject->Caption = QStringLiteral("Тема 件名 \u00e9 \U0001F4E7");
        // A width of 0 does not survive the trip: it is read back as 96, not as the 64 that Add
        // gives.
        subject->Width = 0;
        TReportColumn *thumb = layout.Add(QStringLiteral("Thumbnail"));
        thumb->FSettings = std::make_shared<TReportColumnSettings>();
        thumb->FSettings->SetValue(QStringLiteral("height"), 100);
        thumb->FSettings->SetValue(QStringLiteral("dateformat"), QStringLiteral("yyyy-mm-dd"));
        thumb->FSettings->SetValue(QStringLiteral("scale"), 0.5);
        thumb->FSettings->SetValue(QStringLiteral("framed"), true);
        EXPECT_EQ(layout.RecordsPerPage(), 10); // 1080 / (100 + 8)
        TXMLIni ini(file);
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Layout"), true));
        layout.SaveToNode(UnwrapXMLNode(ini.GetKeyNode()));
        // Saved twice on purpose: the second save must replace the first "layout" element, which
        // the count of 1 checks after reopening.
        layout.SaveToNode(UnwrapXMLNode(ini.GetKeyNode()));
        ASSERT_TRUE(ini.Flush());
    }
    TXMLIni ini(file);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Layout"), false));
    TxmlNode *node = UnwrapXMLNode(ini.GetKeyNode());
    EXPECT_EQ(node->List(QStringLiteral("layout"))->Count(), 1);
    TReportLayout layout;
    layout.LoadFromNode(node);
    // FileName was never added before saving; loading put it in front.
    EXPECT_EQ(Names(layout), (QStringList{QStringLiteral("FileName"), QStringLiteral("Subject"), QStringLiteral("Thumbnail")}));
    EXPECT_EQ(layout.OrderBy.FieldName, QStringLiteral("Date"));
    EXPECT_EQ(layout.OrderBy.Direction, TReportLayout::rsdDesc);
    const TReportColumn *subject = layout.Find(QStringLiteral("Subject"));
    EXPECT_EQ(subject->Caption, QStringLiteral("Тема 件名 \u00e9 \U0001F4E7"));
    EXPECT_EQ(subject->Width, 96);
    const TReportColumn *thumb = layout.Find(QStringLiteral("Thumbnail"));
    ASSERT_TRUE(thumb->FSettings);
    // Setting names are found regardless of case, and the values come back with their types, not
    // as text.
    EXPECT_EQ(thumb->FSettings->GetValue(QStringLiteral("HEIGHT")), QVariant(100));
    EXPECT_EQ(thumb->FSettings->GetStr(QStringLiteral("dateformat")), QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(thumb->FSettings->GetValue(QStringLiteral("scale")), QVariant(0.5));
    EXPECT_EQ(thumb->FSettings->GetValue(QStringLiteral("framed")), QVariant(true));
    EXPECT_EQ(layout.RecordsPerPage(), 10);
    EXPECT_FALSE(layout.Find(QStringLiteral("FileName"))->FSettings);
}

TEST_F(ReportLayoutTest, ABadSettingIsSkipped)
{
    TxmlNode column(QStringLiteral("column"));
    // Name, type and value. Three cannot be read: "tall" as a number, the type 9999 and an empty
    // type. The value "-1" of flag reads as true, and "1,5" with a decimal comma as 1.5.
    const std::tuple<const char *, const char *, const char *> options[] = {
        {"height", "3", "120"}, {"bad_int", "3", "tall"}, {"bad_type", "9999", "1"}, {"no_type", "", "1"},
        {"wide", "8", "w"},     {"dateformat", "258", "dd.mm.yy"}, {"flag", "11", "-1"}, {"ratio", "5", "1,5"}};
    for (const auto &[name, type, value] : options) {
        TxmlNode *option = column.Add(QStringLiteral("options"));
        option->SetValues(QStringLiteral("name"), QLatin1String(name));
        option->SetValues(QStringLiteral("type"), QLatin1String(type));
        option->SetValues(QStringLiteral("value"), QLatin1String(value));
    }
    TReportColumnSettings settings;
    settings.LoadFromNode(&column);
    // Eight options less the three skipped ones.
    EXPECT_EQ(settings.Count(), 5);
    EXPECT_EQ(settings.GetValue(QStringLiteral("height")), QVariant(120));
    EXPECT_EQ(settings.GetStr(QStringLiteral("wide")), QStringLiteral("w"));
    EXPECT_EQ(settings.GetStr(QStringLiteral("dateformat")), QStringLiteral("dd.mm.yy"));
    EXPECT_EQ(settings.GetValue(QStringLiteral("flag")), QVariant(true));
    EXPECT_EQ(settings.GetValue(QStringLiteral("ratio")), QVariant(1.5));
    for (const char *skipped : {"bad_int", "bad_type", "no_type"})
        EXPECT_TRUE(settings.GetValue(QLatin1String(skipped)).isNull()) << skipped;

    // Saving replaces the "options" children.
    settings.SaveToNode(&column);
    // The node held eight before; the skipped ones are not written back.
    EXPECT_EQ(column.List(QStringLiteral("options"))->Count(), 5);
}

TEST_F(ReportLayoutTest, RecordsPerPage)
{
    TTestProject project("<converters/>", CatalogueReportLayout);
    TReportLayout layout;
    layout.Add(QStringLiteral("Subject"));
    EXPECT_EQ(layout.RecordsPerPage(), 45);
    TReportColumn *thumb = layout.Add(QStringLiteral("Thumbnail"));
    thumb->FSettings = std::make_shared<TReportColumnSettings>();
    // Would give 10 records if it were taken as a number, but a text height is ignored.
    thumb->FSettings->SetValue(QStringLiteral("height"), QStringLiteral("100")); // text, not an integer
    EXPECT_EQ(layout.RecordsPerPage(), 45);
    // 1080 / (10 + 8) would be 60, yet the result stays at 45.
    thumb->FSettings->SetValue(QStringLiteral("height"), 10);
    EXPECT_EQ(layout.RecordsPerPage(), 45);
    // 1080 / (52 + 8) = 18.
    thumb->FSettings->SetValue(QStringLiteral("height"), 52);
    EXPECT_EQ(layout.RecordsPerPage(), 18);
}

TEST_F(ReportLayoutTest, ReportOptionsSaveAndLoadTheLayout)
{
    TTestProject project("<converters/>", CatalogueReportLayout);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("desktop.xml"));
    {
        TPMReportProperties report;
        report.SetConvertType(TPMReportProperties::ctText);
        TReportLayout *layout = ReportLayoutOf(report);
        ASSERT_NE(layout, nullptr);
        // A new report starts with all six columns of the catalogue.
        EXPECT_EQ(layout->Count(), 6);
        EXPECT_EQ(layout->Paper()->Options(),
                  ReportPaper::TPaperProperties::ppoFitToPage | ReportPaper::TPaperProperties::ppoAutosize);
        // The layout belongs to the report, so changes made through this pointer are what
        // SaveToIni writes.
        layout->Clear();
        layout->Add(QStringLiteral("Date"));
        layout->Add(QStringLiteral("FileName"));
        layout->SetPageColumns(2);
        // The summary view and the empty paper options below differ from what a load sets, so the
        // last checks show that loading overrides them, while page columns and paper size are
        // kept.
        layout->SetViewProperties(TCustomReportLayout::rstSummary);
        layout->Paper()->SetSize(ReportPaper::TPaperProperties::papLetter);
        layout->Paper()->SetOptions({});
        TXMLIni ini(file);
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Properties"), true));
        report.SaveToIni(static_cast<IXMLIni &>(ini));
        ASSERT_TRUE(ini.Flush());
    }
    TXMLIni ini(file);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Properties"), false));
    TPMReportProperties report;
    report.LoadFromIni(static_cast<IXMLIni &>(ini));
    EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctText);
    const TReportLayout *layout = ReportLayoutOf(report);
    // Stored as Date, FileName; loading moves FileName to the front.
    EXPECT_EQ(Names(*layout), (QStringList{QStringLiteral("FileName"), QStringLiteral("Date")}));
    EXPECT_EQ(layout->PageColumns(), 2);
    EXPECT_EQ(layout->Paper()->Size(), ReportPaper::TPaperProperties::papLetter);
    // A report run always fits and sizes its paper and shows full file names.
    EXPECT_EQ(layout->Paper()->Options(),
              ReportPaper::TPaperProperties::ppoFitToPage | ReportPaper::TPaperProperties::ppoAutosize);
    EXPECT_EQ(layout->ViewProperties(), TCustomReportLayout::TReportViewProperties(TCustomReportLayout::rstFullFileName));
}
