/*
 * Runs the project data module against a temporary XML folder and the per-user settings folder,
 * covering scheme loading, file filters, saved settings, report columns, command keys, wizards and
 * registry values. The fixture sets global names and hooks before each test, because creating a
 * module depends on them, and clears the hooks afterwards. A test usually writes a scheme file,
 * creates a module and then reads the parsed tree or the error thrown. Modules share
 * CurrentProjectData and the message bus, so many tests use inner blocks to fix when a module is
 * destroyed.
 */
#include "dmProject.h"

#include "CmdKeys.h"
#include "ConvOptions.h"
#include "FileList.h"
#include "ReportColumns.h"
#include "cmProp.h"
#include "xFileUtil.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The "if" attribute of an include names a property of the module. These two have fixed answers,
// so one include is taken and another skipped. They are declared with Q_PROPERTY because the base
// class can reach them by name only through the meta-object.
class TIfProjectData : public TProjectData
{
    Q_OBJECT
    Q_PROPERTY(bool WithExtra READ WithExtra)
    Q_PROPERTY(bool WithoutExtra READ WithoutExtra)
public:
    bool WithExtra() const { return true; }
    bool WithoutExtra() const { return false; }
};

// A module whose destruction handler uses a part of its own and whose
// destructor does nothing about it.
class TOwnPartModule : public TProjectData
{
public:
    QStringList *Seen = nullptr;

protected:
    // Reads a member of the derived class, so it has to run before the destructor of
    // TOwnPartModule has released FOwnPart. A call made from the base destructor would come too
    // late: by then the virtual call no longer reaches this override. The base handler runs last.
    void DataModuleDestroy() override
    {
        if (Seen)
            *Seen << *FOwnPart;
        TProjectData::DataModuleDestroy();
    }

private:
    std::unique_ptr<QString> FOwnPart = std::make_unique<QString>(QStringLiteral("own part"));
};

// WriteTestFile returns the path, and an empty one means failure. A failed ASSERT leaves only this
// helper, so the calling test still goes on.
void WriteFileProject(const QString &Path, const QByteArray &Text)
{
    ASSERT_FALSE(WriteTestFile(Path, Text).isEmpty());
}

// Lists the direct children in document order. Deeper levels are not visited, so a test checks
// nested includes with a second call on the inner node.
QStringList ChildNames(const TxmlNode *Node)
{
    QStringList out;
    for (TxmlNode *c : Node->Children())
        out << c->Name();
    return out;
}

class ProjectDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterProjectData();
        ASSERT_TRUE(FDir.isValid());
        // A subfolder rather than the temporary folder itself, so that a test can put a real file
        // just outside the XML folder.
        XMLFolderOverride = FDir.path() + QStringLiteral("/XML");
        QDir().mkpath(XMLFolderOverride);
        ProductName = QStringLiteral("Quillmont");
        SchemeName = QStringLiteral("Quillmont");
        // A module cannot be created without this hook: InitFailures clears it and expects an
        // exception. The root is kept so that a test can compare it with the module's SchemeXML.
        SchemeCheckHook = [this](TxmlNode *Root) { FChecked = Root; };
        // The message type is put in front of the text, so "hello" with type 2 is recorded as
        // "2hello".
        ShowMessageProc = [this](const QString &Text, int Type) { FShown << QString::number(Type) + Text; };
    }
    void TearDown() override
    {
        XMLFolderOverride.clear();
        SchemeName.clear();
        SchemeCheckHook = {};
        ShowMessageProc = {};
        ReportColumnsBuilder = {};
        DefaultWizardClass = {};
        CommandKeysClass = {};
        TerminateApplicationProc = {};
        UsageStatisticsClass = {};
        // Modules keep their settings here and not in FDir. A desktop.xml left behind would make
        // FirstRun false in the next test.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
             QStringLiteral("/Halvenport"))
            .removeRecursively();
    }
    QString Xml(const QString &Name) const { return XMLFolderOverride + QLatin1Char('/') + Name; }

    QTemporaryDir FDir;
    TxmlNode *FChecked = nullptr;
    QStringList FShown;
};

TEST_F(ProjectDataTest, BuiltInSchemeUnlessTheFolderHoldsOne)
{
    {
        // The module lives only in this block. Its end has to clear CurrentProjectData before a
        // second module is made from a scheme file.
        auto pd = TProjectData::Create<TProjectData>();
        EXPECT_EQ(CurrentProjectData, pd.get());
        ASSERT_NE(pd->SchemeXML(), nullptr);
        EXPECT_EQ(FChecked, pd->SchemeXML());
        const TxmlNode *convs = pd->SchemeXML()->FindNode(QStringLiteral("converters"));
        ASSERT_NE(convs, nullptr);
        EXPECT_EQ(convs->GetValues(QStringLiteral("wizard")), QStringLiteral("Quillmont"));
        EXPECT_EQ(convs->Count(), 3);
        EXPECT_EQ(pd->FindWizard(QStringLiteral("move")), QString());
        EXPECT_EQ(TProjectData::FindWizard(convs->GetNodes(1)), QStringLiteral("Quillmont"));
        const TxmlNode *page = pd->SchemeXML()->GetNode(QStringLiteral("wizard\\page"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetValues(QStringLiteral("class")), QStringLiteral("ViewerSelectFolder"));
        EXPECT_EQ(page->GetValues(QStringLiteral("caption")), QStringLiteral("Destination"));
        EXPECT_TRUE(pd->FirstRun);
        EXPECT_TRUE(QFileInfo(UserDataFolder()).isDir());
        EXPECT_TRUE(UserDataFolder().endsWith(QStringLiteral("/Halvenport/Quillmont")));
    }
    EXPECT_EQ(CurrentProjectData, nullptr);

    // A file named after the scheme replaces the built-in scheme as a whole and is not merged with
    // it: the converters element now has one child where the built-in one had three.
    WriteFileProject(Xml(QStringLiteral("Quillmont.xml")),
              "<converters can_pause=\"True\"><convert name=\"Own\" value=\"own\"/></converters>");
    auto pd = TProjectData::Create<TProjectData>();
    const TxmlNode *convs = pd->SchemeXML()->FindNode(QStringLiteral("converters"));
    ASSERT_NE(convs, nullptr);
    EXPECT_EQ(convs->Count(), 1);
    EXPECT_TRUE(pd->CanPause());
    // Resource names are found without regard to letter case.
    EXPECT_FALSE(FindBuiltinResource(QStringLiteral("quillmontxml")).isEmpty());
    EXPECT_FALSE(FindBuiltinResource(QStringLiteral("QuillmontReportXML")).isEmpty());
    // A file, or the built-in resource named after it without its dots.
    EXPECT_TRUE(XMLFileOrResourceExists(Xml(QStringLiteral("QuillmontReport.xml"))));
    // The report definition is built in; a user's own file takes its place.
    EXPECT_TRUE(XMLFileOrResourceExists(Xml(QStringLiteral("Report.xml"))));
    // Loads the document again on each call, so the second call can see the file written in
    // between. The name is returned as a string because the tree goes away with doc.
    const auto reportName = [this] {
        const std::unique_ptr<TxmlNode> doc = LoadXMLWithIncludes(Xml(QStringLiteral("Report.xml")));
        const TxmlNode *report = doc ? doc->FindNode(QStringLiteral("report")) : nullptr;
        return report ? report->GetValues(QStringLiteral("name")) : QString();
    };
    EXPECT_EQ(reportName(), QStringLiteral("Mail files"));
    WriteFileProject(Xml(QStringLiteral("Report.xml")), "<report name=\"Mine\"/>");
    EXPECT_TRUE(XMLFileOrResourceExists(Xml(QStringLiteral("Report.xml"))));
    EXPECT_EQ(reportName(), QStringLiteral("Mine"));
}

TEST_F(ProjectDataTest, DestructionHandlerSeesTheWholeModule)
{
    // Declared outside the block because the handler writes to it while the module is being
    // destroyed.
    QStringList seen;
    {
        auto pd = TProjectData::Create<TOwnPartModule>();
        pd->Seen = &seen;
    }
    EXPECT_EQ(seen.join(QLatin1Char('|')).toStdString(), "own part");
    EXPECT_EQ(CurrentProjectData, nullptr);
    EXPECT_EQ(MessageBus, nullptr);

    // Also when it is deleted as a plain object.
    seen.clear();
    // After release() the owning pointer plays no part, so delete goes through the virtual
    // destructor of QObject alone. The handler still has to run while FOwnPart exists.
    QObject *plain = TProjectData::Create<TOwnPartModule>().release();
    static_cast<TOwnPartModule *>(plain)->Seen = &seen;
    delete plain;
    EXPECT_EQ(seen.join(QLatin1Char('|')).toStdString(), "own part");
}

TEST_F(ProjectDataTest, IncludesExpandInPlace)
{
    // The first include names a property that the module lacks and the second one that is false,
    // so neither adds p1 and p2 at the top level. The include inside b has no condition and is
    // expanded there, which leaves a, b, f1, f2, c at the top.
    WriteFileProject(Xml(QStringLiteral("Quillmont.xml")),
              "<a/><include file=\"part.txt\" if=\"NoSuchProperty\"/><include file=\"part\" if=\"WithoutExtra\"/>"
              "<b><include file=\"part\"/></b><include file=\"fmt\" if=\"WithExtra\"/><c/>");
    WriteFileProject(Xml(QStringLiteral("part.xml")), "<p1/><p2/>");
    // The scheme asks for "fmt" with no folder, yet it is found under Formats.
    WriteFileProject(Xml(QStringLiteral("Formats/fmt.xml")), "<f1/><include file=\"inner\"/>");
    // An include resolves against its own document's folder.
    WriteFileProject(Xml(QStringLiteral("Formats/inner.xml")), "<f2/>");
    auto pd = TProjectData::Create<TIfProjectData>();
    EXPECT_EQ(ChildNames(pd->SchemeXML()), (QStringList{"a", "b", "f1", "f2", "c"}));
    EXPECT_EQ(ChildNames(pd->SchemeXML()->FindNode(QStringLiteral("b"))), (QStringList{"p1", "p2"}));
}

TEST_F(ProjectDataTest, IncludeOutsideTheFolderOrMissingIsRefused)
{
    // This file exists one level above the XML folder, so "../secret" is refused for where it lies
    // and not because it is absent. The last case reaches the same file by going down into Formats
    // and up twice.
    WriteFileProject(FDir.path() + QStringLiteral("/secret.xml"), "<s/>");
    struct
    {
        const char *File;
    } cases[] = {{"../secret"}, {"/etc/passwd"}, {"nothere"}, {"Formats/../../secret"}};
    for (const auto &c : cases) {
        WriteFileProject(Xml(QStringLiteral("Quillmont.xml")),
                  QByteArray("<a/><include file=\"") + c.File + "\"/>");
        try {
            auto pd = TProjectData::Create<TProjectData>();
            ADD_FAILURE() << c.File;
        } catch (const EProjectData &e) {
            // A file outside the folder and a missing one give the same message, which quotes the
            // name as the scheme wrote it.
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot find include file ") + QString::fromLatin1(c.File));
        }
        // An exception during creation must not leave the global pointing at the failed module.
        EXPECT_EQ(CurrentProjectData, nullptr);
    }
}

TEST_F(ProjectDataTest, IncludeLoopsAreRefused)
{
    WriteFileProject(Xml(QStringLiteral("loop1.xml")), "<l1/><include file=\"loop2\"/>");
    WriteFileProject(Xml(QStringLiteral("loop2.xml")), "<l2/><include file=\"loop1\"/>");
    struct
    {
        const char *Scheme;
        const char *Message;
    } cases[] = {{"<a/><include file=\"Quillmont\"/>", "Cannot include file Quillmont: it includes itself"},
                 {"<a><include file=\"loop1\"/></a>", "Cannot include file loop1: it includes itself"}};
    for (const auto &c : cases) {
        WriteFileProject(Xml(QStringLiteral("Quillmont.xml")), c.Scheme);
        try {
            auto pd = TProjectData::Create<TProjectData>();
            ADD_FAILURE() << c.Scheme;
        } catch (const EProjectData &e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.Message));
        }
        EXPECT_EQ(CurrentProjectData, nullptr);
    }

    // One file included twice, side by side and nested, is no loop.
    WriteFileProject(Xml(QStringLiteral("part.xml")), "<p/>");
    WriteFileProject(Xml(QStringLiteral("twice.xml")), "<t/><include file=\"part\"/>");
    // The first include gives p, and twice.xml gives t and its own p, hence p, t, p. Only files
    // still being expanded count towards a loop; a check that remembered each file ever included
    // would refuse the second part.xml.
    WriteFileProject(Xml(QStringLiteral("Quillmont.xml")), "<include file=\"part\"/><include file=\"twice\"/>");
    auto pd = TProjectData::Create<TProjectData>();
    EXPECT_EQ(ChildNames(pd->SchemeXML()), (QStringList{"p", "t", "p"}));
}

TEST_F(ProjectDataTest, InitFailures)
{
    SchemeCheckHook = {};
    try {
        auto pd = TProjectData::Create<TProjectData>();
        ADD_FAILURE();
    } catch (const EProjectData &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot check tasks"));
    }
    SchemeCheckHook = [](TxmlNode *) {};
    SchemeName.clear();
    ProductName.clear();
    try {
        auto pd = TProjectData::Create<TProjectData>();
        ADD_FAILURE();
    } catch (const EProjectData &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Assertion failure"));
    }
    // The product name is valid again, so this failure comes from the scheme alone: there is
    // neither a Missing.xml nor a built-in resource called "Missingxml".
    ProductName = QStringLiteral("Quillmont");
    SchemeName = QStringLiteral("Missing");
    EXPECT_THROW(TProjectData::Create<TProjectData>(), EProjectData);
    // Of the three failures only the missing scheme is also shown to the user; the missing hook
    // and the empty names just throw.
    ASSERT_EQ(FShown.size(), 1);
    EXPECT_TRUE(FShown[0].endsWith(QStringLiteral(": Cannot load XML Missingxml"))) << FShown[0].toStdString();
    EXPECT_EQ(MessageBus, nullptr);
}

TEST_F(ProjectDataTest, OnlyTheFirstModuleOwnsTheBus)
{
    // The first module also makes the usage statistics, and owns them.
    QStringList statisticsFor;
    // QPointer turns null when its object is destroyed, so the test can see when the statistics
    // object goes without owning it.
    QPointer<QObject> statistics;
    UsageStatisticsClass = [&](const QString &AppID) {
        statisticsFor << AppID;
        auto made = std::make_unique<QObject>();
        statistics = made.get();
        return made;
    };
    auto first = TProjectData::Create<TProjectData>();
    const auto bus = MessageBus;
    ASSERT_NE(bus, nullptr);
    ASSERT_NE(Timers, nullptr);
    auto second = TProjectData::Create<TProjectData>();
    EXPECT_EQ(MessageBus, bus);
    // AsMessageBus gives the bus only for the module that owns it; a later module gets null there
    // although the shared MessageBus is set.
    EXPECT_EQ(first->AsMessageBus(), bus);
    EXPECT_EQ(second->AsMessageBus(), nullptr);
    EXPECT_EQ(CurrentProjectData, second.get());

    // "message.show": each module shows it once; the bus frees the record.
    MessageBus->Publish(QStringLiteral("message.show"), NewShowMessage(QStringLiteral("hello"), 2), true);
    EXPECT_EQ(FShown, (QStringList{"2hello", "2hello"}));

    // Destroying the second module sets CurrentProjectData to null and does not put the first one
    // back. The bus and the statistics stay, since they belong to the first.
    second.reset();
    EXPECT_EQ(CurrentProjectData, nullptr);
    EXPECT_EQ(MessageBus, bus);
    EXPECT_EQ(statisticsFor, QStringList{QStringLiteral("Quillmont")});
    EXPECT_FALSE(statistics.isNull());
    first.reset();
    EXPECT_EQ(MessageBus, nullptr);
    EXPECT_EQ(Timers, nullptr);
    EXPECT_TRUE(statistics.isNull());
}

TEST_F(ProjectDataTest, FileTypes)
{
    // One "ext" may hold several extensions separated by semicolons, and a leading dot or capitals
    // make no difference: ".EML" matches a.Eml.
    WriteFileProject(Xml(QStringLiteral("Quillmont.xml")),
              "<converters><convert value=\"copy\"><alt value=\"duplicate\"/></convert>"
              "<convert value=\"move\"/></converters>"
              "<filter><item ext=\"msg;.EML\"/><item ext=\"txt\" primary=\"False\"/></filter>");
    auto pd = TProjectData::Create<TProjectData>();
    struct
    {
        const char *Name;
        bool Can;
        const char *Product;
    } cases[] = {
        {"/m/a.msg", true, ""},  {"/m/a.Eml", true, ""}, {"/m/a.txt", true, ""},
        {"/m/a.pdf", false, "TarrowindPDF"}, {"/m/a.xyz", true, ""}, {"/m/noext", true, ""},
    };
    for (const auto &c : cases) {
        // Starts with a wrong value, so an empty result shows that the call resets the product and
        // does not merely leave it alone.
        QString product = QStringLiteral("stale");
        EXPECT_EQ(pd->CanConvertFile(QString::fromLatin1(c.Name), product), c.Can) << c.Name;
        EXPECT_EQ(product, QString::fromLatin1(c.Product)) << c.Name;
    }
    EXPECT_FALSE(pd->IsFileAcceptable(QStringLiteral("a.pdf")));
    // A shell link is judged by its target.
    QTemporaryDir links;
    // Writes a shell link whose relative path is the target and returns the path of the link file.
    const auto link = [&links](const char *name, const char *target) {
        TLinkFields fields;
        fields.RelativePath = QString::fromLatin1(target);
        return WriteTestFile(links.filePath(QString::fromLatin1(name)), MakeShellLink(fields));
    };
    EXPECT_TRUE(pd->IsFileAcceptable(link("mail.LNK", "in\\a.msg")));
    EXPECT_FALSE(pd->IsFileAcceptable(link("doc.lnk", "in\\a.pdf")));
    // The file holds plain text and not a link. It is refused even though the text reads like an
    // acceptable name.
    EXPECT_FALSE(pd->IsFileAcceptable(WriteTestFile(links.filePath(QStringLiteral("bad.lnk")), "x.msg")));
    // The relative target is joined to the folder of the link and its backslash becomes a slash. A
    // name that is no link comes back unchanged, as the next line shows.
    EXPECT_EQ(ResolveLinkFileName(link("m.lnk", "in\\a.msg")), links.filePath(QStringLiteral("in/a.msg")));
    EXPECT_EQ(ResolveLinkFileName(QStringLiteral("/m/a.msg")), QStringLiteral("/m/a.msg"));

    // No primary item: nothing is removed.
    TFileList list;
    list.Add(QStringLiteral("/m/a.msg"));
    list.Add(QStringLiteral("/m/b.pdf"));
    pd->RefilterList(list);
    EXPECT_EQ(list.Count(), 2);

    // Both a convert value and its alt values are matched without regard to case and replaced by
    // the value as the scheme spells it, so "DUPLICATE" becomes "copy". A type the scheme doesn't
    // know is left as it was.
    for (auto [in, out] : {std::pair{"DUPLICATE", "copy"}, {"Move", "move"}, {"other", "other"}}) {
        QString v = QString::fromLatin1(in);
        pd->PropertyGetConvertType(nullptr, v);
        EXPECT_EQ(v, QString::fromLatin1(out));
    }
    // A space is put where a capital follows a small letter. "ABCReader" has no such place and
    // stays whole.
    EXPECT_EQ(TProjectData::ProductCaption(QStringLiteral("TarrowindMailBox")), QStringLiteral("Tarrowind Mail Box"));
    EXPECT_EQ(TProjectData::ProductCaption(QStringLiteral("ABCReader")), QStringLiteral("ABCReader"));
}

TEST_F(ProjectDataTest, RefilterKeepsPrimaryTypes)
{
    // Both "True" and "1" mark an item as primary, and an item without the attribute is not. As
    // soon as one item is primary, RefilterList keeps the primary types only, so b.eml goes
    // although the filter lists it.
    WriteFileProject(Xml(QStringLiteral("Quillmont.xml")),
              "<filter><item ext=\"msg\" primary=\"True\"/><item ext=\"eml\"/><item ext=\"ics\" primary=\"1\"/></filter>");
    auto pd = TProjectData::Create<TProjectData>();
    TFileList list;
    for (const char *n : {"/m/a.msg", "/m/b.eml", "/m/c.ICS", "/m/d.pdf"})
        list.Add(QString::fromLatin1(n));
    pd->RefilterList(list);
    EXPECT_EQ(list.GetStringList(true), (QStringList{"/m/a.msg", "/m/c.ICS"}));
}

TEST_F(ProjectDataTest, InterfaceColours)
{
    EXPECT_EQ(InterfaceColors.Colors[1], 0xFFFFFFu);
    EXPECT_EQ(InterfaceColors.Colors[0], InterfaceColors.Colors[2]);
    EXPECT_EQ(InterfaceColors.Colors[6], 0xF5F5F5u);
    // Lightness 0.9 raised to 0.945: same hue, every channel lighter.
    const quint32 c = InterfaceColors.Colors[0];
    EXPECT_EQ(c & 0xFF0000, 0xFF0000u);
    EXPECT_GT(c & 0xFF, 0xCCu);
    EXPECT_GT((c >> 8) & 0xFF, 0xE6u);
}

TEST_F(ProjectDataTest, DesktopSettingsSurviveARestart)
{
    {
        auto pd = TProjectData::Create<TProjectData>();
        EXPECT_TRUE(pd->FirstRun);
        // SetDefaultFolder writes the settings file by itself, while the option changed next is
        // stored by SaveGlobalOptions.
        pd->SetDefaultFolder(QStringLiteral("/data/mail"));
        pd->GlobalOptions()->SetShowLogDialog(false);
        pd->SaveGlobalOptions();
    }
    // DefaultFolder is global and outlives the module. It is cleared so that the value checked
    // below can only have come from the settings file.
    DefaultFolder.clear();
    auto pd = TProjectData::Create<TProjectData>();
    EXPECT_FALSE(pd->FirstRun);
    EXPECT_EQ(DefaultFolder, QStringLiteral("/data/mail"));
    EXPECT_FALSE(pd->GlobalOptions()->ShowLogDialog());
}

// Settings the user changed that cannot be written are told with the file
// and the system's reason, never taken for saved.
TEST_F(ProjectDataTest, SettingsThatCannotBeWrittenAreTold)
{
    // Created before the settings path is blocked, so that only the later saves meet the obstacle.
    auto pd = TProjectData::Create<TProjectData>();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/Halvenport/Quillmont/desktop.xml");
    // A folder where the file goes: nothing can be renamed over it.
    QFile::remove(desktop);
    ASSERT_TRUE(QDir().mkpath(desktop));
    const auto expectTold = [&](const std::function<void()> &Save) {
        try {
            Save();
            ADD_FAILURE() << "the settings were taken for saved";
        } catch (const EInOutError &e) {
            EXPECT_EQ(e.Failed(), QStringLiteral("Cannot save the settings"));
            EXPECT_EQ(e.FileName(), desktop);
            // The reason is the system's own text, which differs between platforms, so it is only
            // required to be there.
            EXPECT_FALSE(e.Reason().isEmpty());
        }
    };
    expectTold([&] { pd->SaveGlobalOptions(); });
    expectTold([&] { pd->SetDefaultFolder(QStringLiteral("/data/mail")); });
    QDir(desktop).removeRecursively();
}

TEST_F(ProjectDataTest, CorruptDesktopIsKeptAside)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/Halvenport/Quillmont"));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/Halvenport/Quillmont/desktop.xml");
    // The text breaks off inside a start tag, so it cannot be parsed. FirstRun is still false
    // below, because a settings file was there.
    WriteFileProject(desktop, "<Root><Desktop DefaultFolder=\"/x\"");
    {
        auto pd = TProjectData::Create<TProjectData>();
        EXPECT_FALSE(pd->FirstRun);
        pd->SetDefaultFolder(QStringLiteral("/y"));
    }
    // The name of the copy is not fixed here. It is found by taking desktop.xml, written anew by
    // SetDefaultFolder, out of the listing; exactly one file must remain, with the broken text
    // byte for byte.
    QStringList kept = QDir(QFileInfo(desktop).path()).entryList(QDir::Files);
    kept.removeAll(QStringLiteral("desktop.xml"));
    ASSERT_EQ(kept.size(), 1);
    QFile f(QFileInfo(desktop).path() + QLatin1Char('/') + kept[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<Root><Desktop DefaultFolder=\"/x\""));
}

TEST_F(ProjectDataTest, ReportCatalogueIsBuiltOncePerMode)
{
    // Two reports make modes 0 and 1 valid. SetReportMode accepts 2 and -1 without complaint, and
    // PrepareReport is what throws for them.
    struct TMultiReport : TProjectData
    {
        int ReportCount() const override { return 2; }
    };
    std::vector<int> calls;
    ReportColumnsBuilder = [&calls](int Mode) {
        calls.push_back(Mode);
        auto root = std::make_unique<TxmlNode>(QStringLiteral("root"));
        TxmlNode *col = root->Add(QStringLiteral("columns"))->Add(QStringLiteral("column"));
        // The column is named after the mode, so Find can tell which catalogue the module is
        // using.
        col->SetValues(QStringLiteral("name"), QStringLiteral("Mode%1").arg(Mode));
        return root;
    };
    auto pd = TProjectData::Create<TMultiReport>();
    EXPECT_EQ(pd->ReportColumns(), nullptr);
    pd->PrepareReport();
    TReportColumns *first = pd->GetReportColumns();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->Find(QStringLiteral("Mode0")), nullptr);
    pd->PrepareReport();
    EXPECT_EQ(pd->ReportColumns(), first);

    // Changing the mode builds nothing. ReportColumns is null until PrepareReport has run for the
    // new mode.
    pd->SetReportMode(1);
    EXPECT_EQ(pd->ReportColumns(), nullptr);
    pd->PrepareReport();
    ASSERT_NE(pd->ReportColumns(), nullptr);
    EXPECT_NE(pd->ReportColumns()->Find(QStringLiteral("Mode1")), nullptr);
    // Mode 0 was prepared twice but built once.
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));

    for (int mode : {2, -1}) {
        pd->SetReportMode(mode);
        EXPECT_EQ(pd->ReportColumns(), nullptr);
        EXPECT_THROW(pd->PrepareReport(), EProjectData) << mode;
    }
    // With no builder set, going back to mode 0 succeeds only if its catalogue was kept. The
    // second module has no catalogue of its own, so the same call on it throws.
    ReportColumnsBuilder = {};
    pd->SetReportMode(0);
    pd->PrepareReport(); // already built: the builder is not asked again
    auto other = TProjectData::Create<TProjectData>();
    try {
        other->PrepareReport();
        ADD_FAILURE();
    } catch (const EProjectData &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Report columns builder not assigned"));
    }
}

class TTestCommandKeys : public TCommandKeys
{
public:
    TTestCommandKeys(TxmlNode *Cmd, TxmlNode *Filter, TxmlNode *Converters)
        : TCommandKeys(nullptr), Cmd(Cmd), Filter(Filter), Converters(Converters)
    {
        // The owner is set here and not passed to the base constructor, because FProperties is a
        // member and does not exist yet while the base is being constructed.
        SetOwner(&FProperties);
    }
    TCustomProperties FProperties;
    TxmlNode *Cmd, *Filter, *Converters;
};

TEST_F(ProjectDataTest, CommandKeysFromTheCmdElement)
{
    int terminated = 0;
    TerminateApplicationProc = [&terminated] { ++terminated; };
    int made = 0;
    CommandKeysClass = [&made](TxmlNode *Cmd, TxmlNode *Filter, TxmlNode *Converters) {
        ++made;
        return std::make_unique<TTestCommandKeys>(Cmd, Filter, Converters);
    };
    {
        // The built-in scheme has no "cmd" element.
        auto pd = TProjectData::Create<TProjectData>();
        pd->CheckCommandKeys();
        EXPECT_EQ(pd->CommandKeys, nullptr);
        EXPECT_EQ(made, 0);
    }
    WriteFileProject(Xml(QStringLiteral("Quillmont.xml")),
              "<converters><convert value=\"copy\"><alt value=\"dup\"/></convert></converters>"
              "<filter><item ext=\"msg\"/></filter><cmd/>");
    {
        auto pd = TProjectData::Create<TProjectData>();
        pd->CheckCommandKeys();
        // The second call has to find the table already there: made stays at 1.
        pd->CheckCommandKeys();
        EXPECT_EQ(made, 1);
        auto *keys = dynamic_cast<TTestCommandKeys *>(pd->CommandKeys.get());
        ASSERT_NE(keys, nullptr);
        // Compares pointers: the factory gets the nodes of the module's own tree and not copies.
        EXPECT_EQ(keys->Cmd, pd->SchemeXML()->FindNode(QStringLiteral("cmd")));
        EXPECT_EQ(keys->Filter, pd->SchemeXML()->FindNode(QStringLiteral("filter")));
        EXPECT_EQ(keys->Converters, pd->SchemeXML()->FindNode(QStringLiteral("converters")));
        // The options of the table look convert-type aliases up in the scheme.
        ASSERT_TRUE(keys->FProperties.OnGetConvertType);
        QString value = QStringLiteral("DUP");
        keys->FProperties.OnGetConvertType(nullptr, value);
        EXPECT_EQ(value, QStringLiteral("copy"));
    }
    EXPECT_EQ(terminated, 0);

    // A table that cannot be made: the message is shown, the program ends.
    struct
    {
        TCommandKeysClass Class;
        const char *Message;
    } failures[] = {
        {[](TxmlNode *, TxmlNode *, TxmlNode *) -> std::unique_ptr<TCommandKeys> {
             throw EProjectData(QStringLiteral("bad key table"));
         },
         "2bad key table"},
        {{}, "2Command keys class not assigned"},
    };
    for (const auto &f : failures) {
        CommandKeysClass = f.Class;
        FShown.clear();
        auto pd = TProjectData::Create<TProjectData>();
        // The failure does not leave this call as an exception. It is shown, the terminate hook
        // runs and CommandKeys stays null, which makes two terminations for the two cases.
        pd->CheckCommandKeys();
        EXPECT_EQ(pd->CommandKeys, nullptr);
        EXPECT_EQ(FShown, QStringList{QString::fromLatin1(f.Message)});
    }
    EXPECT_EQ(terminated, 2);
    CommandKeysClass = {};
    TerminateApplicationProc = {};
}

class TFakeWizard : public QObject, public IWizardForm
{
    Q_OBJECT
public:
    // Static, because RunWizardByName makes the wizard itself and the test never holds the
    // instance. What is logged and what Execute answers therefore have to live in the class.
    static inline QStringList Log;
    static inline bool Answer = true;
    virtual QString Label() const { return QStringLiteral("default"); }
    // Records which class was built, the caption it was given and the extra node, with "-" for a
    // missing one, so that one log line shows all that reached the wizard.
    void Build(TxmlNode *Document, TxmlNode *ExtWizProp) override
    {
        const TxmlNode *wizard = Document->FindNode(QStringLiteral("wizard"));
        Log << QStringLiteral("%1 build %2 %3")
                   .arg(Label(),
                        wizard ? wizard->GetValues(QStringLiteral("caption")) : QStringLiteral("-"),
                        ExtWizProp ? ExtWizProp->Name() : QStringLiteral("-"));
    }
    bool Execute(TCustomProperties *Properties) override
    {
        Log << (Properties ? QStringLiteral("execute") : QStringLiteral("execute none"));
        return Answer;
    }
};

class TOtherWizard : public TFakeWizard
{
    Q_OBJECT
public:
    QString Label() const override { return QStringLiteral("other"); }
};

TEST_F(ProjectDataTest, WizardsByName)
{
    auto pd = TProjectData::Create<TProjectData>();
    TCustomProperties props;
    TxmlNode ext(QStringLiteral("ext"));
    try {
        RunWizardByName(QStringLiteral("QuillmontReport"), &props);
        ADD_FAILURE();
    } catch (const EProjectData &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Wizard class not assigned"));
    }
    DefaultWizardClass = MakeClassRef<TFakeWizard>();
    RegisterNamedClass(MakeClassRef<TOtherWizard>(), QStringLiteral("OtherWizard"));
    // Registered by name but no IWizardForm, which is needed to reach the "Not a wizard class"
    // failure below.
    RegisterNamedClass(MakeClassRef<QObject>(), QStringLiteral("PlainObject"));
    TFakeWizard::Log.clear();
    // No file in the XML folder: the built-in report wizard answers.
    EXPECT_TRUE(RunWizardByName(QStringLiteral("QuillmontReport"), &props, &ext));
    TFakeWizard::Answer = false;
    // The class is written in small letters although it was registered as "OtherWizard", so names
    // are found without regard to case. This file names a class, so the default is not used.
    WriteFileProject(Xml(QStringLiteral("Own.xml")), "<wizard class=\"otherwizard\" caption=\"Own\"/>");
    EXPECT_FALSE(RunWizardByName(QStringLiteral("Own"), nullptr));
    TFakeWizard::Answer = true;
    // The first two entries come from the built-in wizard with properties and an extra node; the
    // last two come from Own.xml, run with neither.
    EXPECT_EQ(TFakeWizard::Log, (QStringList{"default build Report ext", "execute", "other build Own -", "execute none"}));

    struct
    {
        const char *Xml, *Message;
    } failures[] = {
        {"<wizard class=\"NoSuchWizard\"/>", "Wizard class not found: NoSuchWizard"},
        {"<wizard class=\"PlainObject\"/>", "Not a wizard class: PlainObject"},
    };
    for (const auto &f : failures) {
        WriteFileProject(Xml(QStringLiteral("Bad.xml")), f.Xml);
        try {
            RunWizardByName(QStringLiteral("Bad"), &props);
            ADD_FAILURE() << f.Xml;
        } catch (const EProjectData &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(f.Message));
        }
    }
    DefaultWizardClass = {};
}

TEST_F(ProjectDataTest, RegistryValues)
{
    // "Hidden" is left out of the ConvertTo value, while "Move" with "nofiles" stays in. The
    // extensions of both filter items are joined into one list in which each entry ends with a
    // semicolon.
    WriteFileProject(Xml(QStringLiteral("Quillmont.xml")),
              "<converters><convert name=\"Copy\" value=\"copy\"/>"
              "<convert name=\"Hidden\" value=\"hide\" options=\"noconv,nopopup\"/>"
              "<convert name=\"Move\" value=\"move\" options=\"nofiles\"/></converters>"
              "<filter><item ext=\"msg;eml\"/><item ext=\"ics\"/></filter>");
    auto pd = TProjectData::Create<TProjectData>();
    // The second product name only adds a prefix. It has to write to the same group, so the list
    // of groups still holds one name.
    for (const char *product : {"Quillmont", "ZuntaQuillmont"}) {
        ProductName = QString::fromLatin1(product);
        pd->UpdateRegistry();
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvenport"),
                    QStringLiteral("Converter"));
        EXPECT_EQ(s.childGroups(), QStringList{"Quillmont"}) << product;
        s.beginGroup(QStringLiteral("Quillmont"));
        EXPECT_EQ(s.value(QStringLiteral("Version")).toInt(), 2);
        EXPECT_EQ(s.value(QStringLiteral("FilterFrom")).toString(), QStringLiteral("msg;eml;ics;"));
        EXPECT_EQ(s.value(QStringLiteral("ConvertTo")).toString(), QStringLiteral("Copy:copy;Move:move;"));
        EXPECT_EQ(s.value(QStringLiteral("AppPath")).toString(), QCoreApplication::applicationFilePath());
    }
    ProductName.clear();
    try {
        pd->UpdateRegistry();
        ADD_FAILURE();
    } catch (const EProjectData &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot update registry. Product name is empty"));
    }
    ProductName = QStringLiteral("Quillmont");
}

// At 96 pixels per inch the factor is 1, so zero, negative and positive sizes come back unchanged
// in both directions.
TEST_F(ProjectDataTest, WithoutAScreenTheScaleIs96PixelsPerInch)
{
    EXPECT_EQ(PixelsPerInch(), 96);
    for (int n : {0, -13, 560}) {
        EXPECT_EQ(ScaleToDPI(n), n);
        EXPECT_EQ(ScaleFromDPI(n), n);
    }
}

} // namespace

#include "dmProject_test.moc"
