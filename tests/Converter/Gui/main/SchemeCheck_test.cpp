/*
 * Drives SchemeSelfCheck with the built-in scheme and with small schemes written as text, and pins
 * down how it reports each defect. A fixture points the global XML folder at an empty temporary
 * directory and replaces the message, terminate and properties hooks with recorders. Two kinds of
 * failure are told apart: a broken wizard or layout shows one message, asks for termination and
 * throws EAbort, while a missing report module or converter task throws an exception carrying the
 * text and shows nothing. The class and task registries are global and outlive a test, so a test
 * that takes an entry out puts it back.
 */
#include "main/SchemeCheck.h"

#include "ClassMan.h"
#include "ConvMan.h"
#include "main/GuiStartUp.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "wizards/WizardMan.h"
#include "WizardTestSupport.h"
#include "cmProp.h"
#include "message/FileMailMsg.h"
#include "dmProject.h"
#include "xXML.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The program's copy, move, delete and send, from convert-type index 50.
class TViewerLikeProperties : public TCustomProperties
{
    Q_OBJECT
public:
    // The order matters: a value's position is added to ConvertTypeOrigin to give the task index,
    // so vtcCopy is 50 + 0 = 50 and vtcSend is 50 + 3 = 53, the slot the converter test empties.
    enum TViewerType { vtcCopy, vtcMove, vtcDelete, vtcSend };
    Q_ENUM(TViewerType)

private:
    Q_PROPERTY(TViewerType ConvertType READ ConvertType WRITE SetConvertType)

public:
    TViewerType ConvertType() const { return FType; }
    void SetConvertType(TViewerType Value) { FType = Value; }
    int ConvertTypeOrigin() const override { return 50; }

private:
    TViewerType FType = vtcCopy;
};

// The factory returns a null task. That is enough here because the check is only expected to find
// a registered task, not to run one.
TTaskClass StandInTask()
{
    return TTaskClass{QStringLiteral("TStandInTask"),
                      [](TCustomProperties *) { return std::unique_ptr<TCustomTask>(); }};
}

class SchemeCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterProjectData();
        ASSERT_TRUE(FDir.isValid());
        FSavedXMLFolder = XMLFolder;
        // Expected messages contain full paths, so links in the temporary path are resolved first.
        // canonicalPath gives no trailing slash, and Xml() simply appends the file name, hence the
        // slash added here.
        XMLFolder = QDir(FDir.path()).canonicalPath() + u'/';
        SchemeName = QStringLiteral("Quillmont");
        // This hook and the next two capture the fixture, so TearDown has to replace them before
        // the fixture is destroyed.
        ShowMessageProc = [this](const QString &Text, int) { FShown << Text; };
        TerminateApplicationProc = [this] { ++FTerminated; };
        FSavedProperties = PropertiesClass;
        // Counting the objects made shows whether the check got as far as looking up converter
        // types: once for the built-in scheme, not at all for a scheme that stops earlier.
        PropertiesClass = [this] {
            ++FPropertiesMade;
            return std::unique_ptr<TCustomProperties>(std::make_unique<TViewerLikeProperties>());
        };
        // What the modules of the program register; kept when they did.
        for (const char *name : {"EMLBrowse", "EMLInfo"})
            if (!GetRegisteredClass(QString::fromLatin1(name)))
                RegisterClassByName(QString::fromLatin1(name), MakeClassRef<QObject>());
        // Only empty slots are filled, so a task that is already registered stays. Index 53 is not
        // filled, since the converter test controls that one itself.
        for (int index : {50, 51, 52, 100})
            if (!ConverterManager().GetTask(index))
                ConverterManager().SetTask(index, StandInTask());
    }
    void TearDown() override
    {
        XMLFolder = FSavedXMLFolder;
        SchemeName.clear();
        ShowMessageProc = {};
        TerminateApplicationProc = {};
        PropertiesClass = FSavedProperties;
    }
    QString Xml(const QString &Name) const { return XMLFolder + Name; }
    // Returns void because ASSERT_FALSE leaves the function with a bare return; a failure ends
    // this helper, not the calling test.
    void WriteXml(const QString &Name, const QByteArray &Text)
    {
        ASSERT_FALSE(WriteTestFile(Xml(Name), Text).isEmpty());
    }
    // Parses from memory and hands the tree to the caller, so it outlives the local parser. The
    // texts may hold several top-level elements, such as a wizard followed by a layout.
    static std::unique_ptr<TxmlNode> Scheme(const QByteArray &Text)
    {
        TxmlParser parser;
        parser.LoadFromBytes(Text);
        return parser.TakeRoot();
    }
    // The message of the check's failure; empty when it passed.
    QString Failure(TxmlNode *Root)
    {
        try {
            SchemeSelfCheck(Root);
        } catch (const Exception &e) {
            return e.Message();
        }
        return {};
    }

    QTemporaryDir FDir;
    QString FSavedXMLFolder;
    TPropertiesFactory FSavedProperties;
    QStringList FShown;
    int FTerminated = 0;
    int FPropertiesMade = 0;
    TStandInPage FViewer{QStringLiteral("ViewerSelectFolder"), MakeWizardFrameClass<TTestWizardPage>()};
    TStandInPage FType{QStringLiteral("ReportType"), MakeWizardFrameClass<TTestWizardPage>()};
    TStandInPage FColumns{QStringLiteral("ReportColumns"), MakeWizardFrameClass<TTestWizardPage>()};
};

} // namespace

TEST_F(SchemeCheckTest, TheBuiltInSchemePasses)
{
    // The temporary folder holds no such file, so this load has to fall back on the built-in copy.
    const auto scheme = LoadXMLWithIncludes(Xml(QStringLiteral("Quillmont.xml")));
    EXPECT_EQ(Failure(scheme.get()), QString());
    EXPECT_TRUE(FShown.isEmpty()) << qPrintable(FShown.join(u'\n'));
    EXPECT_EQ(FTerminated, 0);
    EXPECT_EQ(FPropertiesMade, 1); // the converters' tasks were looked up
    // The start-up of the user interface installs the check.
    EXPECT_TRUE(RegisteredGuiModules().contains(QStringLiteral("SchemeCheck")));
}

// The built-in scheme's file filter (the list's default and File > Open)
// offers every type the mail readers open.
TEST_F(SchemeCheckTest, TheBuiltInFilterOffersEveryReadableType)
{
    InitializeMailModules();
    const auto scheme = LoadXMLWithIncludes(Xml(QStringLiteral("Quillmont.xml")));
    TxmlNode *filter = scheme->FindNode(QStringLiteral("filter"));
    ASSERT_NE(filter, nullptr);
    QStringList offered;
    // One item can list several extensions: "MSG;EML" adds "msg" and "eml". Lower case makes the
    // later comparison independent of how the scheme spells them.
    for (TxmlNode *item : filter->Children())
        offered << item->Values(QStringLiteral("ext")).toLower().split(u';', Qt::SkipEmptyParts);
    const QStringList readable = TFileMailMsgRequest::ReadableExtensions();
    // Checks known extensions first, because the loop below would pass without testing anything if
    // the readable list were empty.
    for (const char *ext : {"msg", "eml", "emlx", "p7m", "vcf", "ics", "dat"})
        EXPECT_TRUE(readable.contains(QLatin1String(ext))) << ext;
    for (const QString &ext : readable)
        EXPECT_TRUE(offered.contains(ext)) << qPrintable(ext);
}

TEST_F(SchemeCheckTest, ABrokenSchemeStopsTheProgram)
{
    WriteXml(QStringLiteral("NoWizard.xml"), "<pages/>");
    WriteXml(QStringLiteral("BadPages.xml"), "<wizard><page class=\"Nowhere\"/></wizard>");
    // Its page is registered by the fixture, so the case using this file gets past the page check
    // and fails on the properties class instead.
    WriteXml(QStringLiteral("Tool.xml"), "<wizard><page class=\"ViewerSelectFolder\"/></wizard>");
    const QString scheme = Xml(QStringLiteral("Quillmont.xml"));
    const struct
    {
        const char *Scheme;
        // A QString, unlike the scheme text, because many messages include the temporary folder's
        // path. The path names the XML at fault: the main scheme for an inline wizard, the
        // wizard's own file when an attribute refers to it.
        QString Message;
    } cases[] = {
        {"<wizard><category><category><page class=\"Nowhere\"/></category></category></wizard>",
         QStringLiteral("Page Nowhere not exists\rXML: ") + scheme},
        {"<converters><convert value=\"copy\"/></converters>", QStringLiteral("No wizard found\rXML: ") + scheme},
        {"<converters wizard=\"NoWizard\"/>",
         QStringLiteral("No wizard found: ") + Xml(QStringLiteral("NoWizard.xml"))},
        {"<converters wizard=\"BadPages\"/>",
         QStringLiteral("Page Nowhere not exists\rXML: ") + Xml(QStringLiteral("BadPages.xml"))},
        {"<converters wizard=\"Missing\"/>", QStringLiteral("Cannot load XML ") + Xml(QStringLiteral("Missing.xml"))},
        {"<wizard/><layout><browse name=\"EMLBrowse\"/><info name=\"NoFrame\"/></layout>",
         QStringLiteral("No class found: NoFrame")},
        {"<wizard/><layout><tools><tool wizard=\"NoWizard\"/></tools></layout>",
         QStringLiteral("Cannot find wizard for tool\rNoWizard")},
        {"<wizard/><layout><tools><tool wizard=\"BadPages\"/></tools></layout>",
         QStringLiteral("Page Nowhere not exists\rXML: ") + Xml(QStringLiteral("BadPages.xml"))},
        {"<wizard/><layout><tools><tool wizard=\"Tool\" properties=\"NoOptions\"/></tools></layout>",
         QStringLiteral("Tools properties class not found\rNoOptions")},
    };
    // The cases share one fixture, so the recorders are reset each time; otherwise the second case
    // would see two messages and two terminations.
    for (const auto &c : cases) {
        FShown.clear();
        FTerminated = 0;
        FPropertiesMade = 0;
        const auto root = Scheme(c.Scheme);
        try {
            SchemeSelfCheck(root.get());
            // Records the failure without leaving the loop, so the expectations below and the
            // remaining cases still run.
            ADD_FAILURE() << "passed: " << c.Scheme;
        } catch (const EAbort &) {
        }
        EXPECT_EQ(FShown, QStringList{c.Message}) << c.Scheme;
        EXPECT_EQ(FTerminated, 1) << c.Scheme;
        // Nothing more is checked once the program is told to stop.
        EXPECT_EQ(FPropertiesMade, 0) << c.Scheme;
    }
}

TEST_F(SchemeCheckTest, WizardsMayBeBuiltInOnly)
{
    // The report wizard exists only as a built-in resource, as the wizards
    // run it; a tool's wizard too.
    const auto root = Scheme("<converters wizard=\"QuillmontReport\"/>"
                             "<layout><tools><tool wizard=\"QuillmontReport\"/></tools></layout>");
    // The tool names no properties class, and that is accepted; only a name that cannot be found
    // is an error.
    EXPECT_EQ(Failure(root.get()), QString());
    EXPECT_TRUE(FShown.isEmpty()) << qPrintable(FShown.join(u'\n'));
}

TEST_F(SchemeCheckTest, ReportModulesAndConverterTasks)
{
    // An empty message means the scheme passes. An unknown value passes with the options shown but
    // fails without any. In the second case "delete" resolves to 50 + 2 = 52, which has a task, so
    // the failure names "send".
    const struct
    {
        const char *Converters;
        const char *Message;
    } cases[] = {
        {"<convert value=\"copy\"/><convert value=\"bogus\" options=\"nopopup,noconv\"/>", ""},
        {"<convert value=\"delete\"/><convert value=\"send\"/>", "Cannot find convert task for send"},
        {"<convert value=\"xyz\"/>", "Invalid convert method: xyz"},
    };
    // The program registers a task for "send" too: taken away here, so that
    // a converter without a task is seen.
    const TTaskClass send = ConverterManager().GetTask(53);
    ConverterManager().SetTask(53, TTaskClass{});
    for (const auto &c : cases) {
        const auto root = Scheme(QByteArrayLiteral("<wizard/><converters>") + c.Converters + "</converters>");
        EXPECT_EQ(Failure(root.get()), QString::fromLatin1(c.Message)) << c.Converters;
    }
    // The checks above are EXPECTs, which carry on after a failure, so this restore is still
    // reached.
    ConverterManager().SetTask(53, send);
    // Without the report modules the scheme cannot be used either.
    const auto root = Scheme("<wizard/>");
    // From here one module at a time is removed, checked and put back before the next goes, so
    // each message can only come from the module missing at that moment.
    const TWizardFrameClass type = WizardManager().GetFrameClass(QStringLiteral("ReportType"));
    WizardManager().UnregisterClass(QStringLiteral("ReportType"));
    EXPECT_EQ(Failure(root.get()), QStringLiteral("Unit frWizardReportType not found"));
    RegisterWizardFrame(type, QStringLiteral("ReportType"));
    const TWizardFrameClass columns = WizardManager().GetFrameClass(QStringLiteral("ReportColumns"));
    WizardManager().UnregisterClass(QStringLiteral("ReportColumns"));
    EXPECT_EQ(Failure(root.get()), QStringLiteral("Unit frWizardReportColumns not found"));
    RegisterWizardFrame(columns, QStringLiteral("ReportColumns"));
    const TTaskClass report = ConverterManager().GetTask(100);
    ConverterManager().SetTask(100, TTaskClass{});
    EXPECT_EQ(Failure(root.get()), QStringLiteral("Unit ReportTask not found"));
    ConverterManager().SetTask(100, report);
    // Passing again shows that all three were restored properly.
    EXPECT_EQ(Failure(root.get()), QString());
    EXPECT_TRUE(FShown.isEmpty());
}

#include "SchemeCheck_test.moc"
