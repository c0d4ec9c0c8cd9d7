/*
 * Checks how the mail data module gets its report columns and keeps its options. A small file
 * store with one field per column kind is installed as the store class; the columns builder
 * creates such a store, turns its visible fields into XML column nodes and releases it. The mail
 * module then reads its column catalogue from that result. Store class, builder and scheme hook
 * are globals, so the fixture sets them up before each test and restores them afterwards.
 */
#include "tasks/dmMail.h"

#include "ConvMailOptions.h"
#include "DataStore.h"
#include "ReportColumns.h"
#include "tasks/StartUp.h"
#include "tasks/dmEML.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file store with one field of each kind a report column shows.
class TReportTestStore : public TDataStore
{
public:
    // Set by the constructor and cleared by the destructor, so a test can see whether the builder
    // released its store, also after an exception.
    static inline bool Alive = false;
    // Adds a field of a type that has no column kind, to make the builder fail.
    static inline bool WithVariant = false;
    explicit TReportTestStore(const QString &AName) : TDataStore(AName) { Alive = true; }
    ~TReportTestStore() override { Alive = false; }
    std::unique_ptr<TInfoObject> LoadInfo(const QVariant &, int) override { return {}; }
    void PostInfoObject(TInfoObject *, int) override {}

protected:
    void CreateFields() override
    {
        // The base class adds its standard fields first. They are hidden, so the first visible
        // field is still "FileName".
        TDataStore::CreateFields();
        AddField(QStringLiteral("FileName"), TFieldType::ftWideString, true, 255)
            ->SetDisplayLabel(QStringLiteral("File name"));
        // The third argument is the visibility: false keeps this field out of the columns, though
        // it still serves as the ID field.
        AddField(QStringLiteral("Path"), TFieldType::ftWideString, false, 1024);
        AddField(QStringLiteral("Kind"), TFieldType::ftString, true, 20);
        AddField(QStringLiteral("filesize"), TFieldType::ftLargeint, true)->SetDisplayLabel(QStringLiteral("Size"));
        AddField(QStringLiteral("Modified"), TFieldType::ftDateTime, true);
        AddField(QStringLiteral("Count"), TFieldType::ftInteger, true);
        AddField(QStringLiteral("Read"), TFieldType::ftBoolean, true);
        AddField(QStringLiteral("Ratio"), TFieldType::ftFloat, true);
        AddField(QStringLiteral("Body"), TFieldType::ftMemo, true);
        if (WithVariant)
            AddField(QStringLiteral("Extra"), TFieldType::ftVariant, true);
    }
    QString GetMainField() const override { return QStringLiteral("FileName"); }
    QString GetIDField() const override { return QStringLiteral("Path"); }
    void AddRecordID(TFileIDList &, int) override {}
};

class MailProjectDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        XMLFolderOverride = FDir.path();
        RegisterModules();
        ProductName = QStringLiteral("Quillmont");
        SchemeCheckHook = [](TxmlNode *) {};
        // Comes after RegisterModules, so the test store is the class in force whatever
        // registration has set.
        FileStoreClass = DataStoreClassOf<TReportTestStore>();
    }
    void TearDown() override
    {
        XMLFolderOverride.clear();
        SchemeCheckHook = {};
        FileStoreClass = {};
        TReportTestStore::WithVariant = false;
        // Puts the regular columns builder back after the test that replaces it; RegisterModules
        // runs its registrations once and would not do so.
        RegisterMailProjectData();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
             QStringLiteral("/Halvenport"))
            .removeRecursively();
    }
    QTemporaryDir FDir;
};

TEST_F(MailProjectDataTest, ColumnsOfTheVisibleFileStoreFields)
{
    const std::unique_ptr<TxmlNode> root = ReportFileStoreBuilder(3);
    // The store lives just as long as the builder call; the XML tree does not depend on it.
    EXPECT_FALSE(TReportTestStore::Alive);
    ASSERT_EQ(root->Name(), QStringLiteral("root"));
    ASSERT_EQ(root->Count(), 1);
    const TxmlNode *columns = root->GetNodes(0);
    EXPECT_EQ(columns->Name(), QStringLiteral("columns"));
    // Each column's attributes in the order written; the hidden standard
    // fields and "Path" are left out.
    const QStringList expected = {
        R"(name="FileName" type="uvarchar" size="255" caption="File name")",
        R"(name="Kind" type="varchar" size="20" caption="Kind")",
        R"(name="filesize" type="int" caption="Size" format="filesize")",
        R"(name="Modified" type="datetime" format="dateformat" caption="Modified")",
        R"(name="Count" type="int" caption="Count")",
        R"(name="Read" type="boolean" caption="Read")",
        R"(name="Ratio" type="float" caption="Ratio")",
        R"(name="Body" type="memo" caption="Body")",
    };
    QStringList got;
    for (TxmlNode *c : columns->Children()) {
        EXPECT_EQ(c->Name(), QStringLiteral("column"));
        got << c->AttrText();
    }
    EXPECT_EQ(got, expected);
}

TEST_F(MailProjectDataTest, BuilderFailures)
{
    // The store now has an ftVariant field, and the error must name both the field and its type.
    TReportTestStore::WithVariant = true;
    try {
        ReportFileStoreBuilder(0);
        ADD_FAILURE();
    } catch (const EProjectData &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown field data type Extra: ftVariant"));
    }
    EXPECT_FALSE(TReportTestStore::Alive);
    // With no store class there is nothing to build from; this has to end in a clear error as
    // well.
    FileStoreClass = {};
    try {
        ReportFileStoreBuilder(0);
        ADD_FAILURE();
    } catch (const EProjectData &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("FileStoreClass not assigned"));
    }
}

TEST_F(MailProjectDataTest, MailModuleCatalogueComesFromTheFileStore)
{
    auto pd = TProjectData::Create<TEMLProjectData>();
    pd->PrepareReport();
    const TReportColumns *cat = pd->GetReportColumns();
    ASSERT_NE(cat, nullptr);
    // The field is called "filesize", so finding it as "FileSize" shows that the lookup ignores
    // case.
    const TReportColumnDefinition *size = cat->Find(QStringLiteral("FileSize"));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->Column.Caption, QStringLiteral("Size"));
    EXPECT_EQ(size->Format, QStringLiteral("filesize"));
    EXPECT_EQ(cat->Find(QStringLiteral("Path")), nullptr);
    EXPECT_EQ(cat->Definitions(0)->Column.Name, QStringLiteral("FileName"));
}

TEST_F(MailProjectDataTest, GlobalOptionsKeepTheMailLogTemplate)
{
    {
        // The first module is destroyed at the end of this block, so the second one below must
        // load the template from the saved options.
        auto pd = TProjectData::Create<TEMLProjectData>();
        auto *options = qobject_cast<TMailConverterOptions *>(pd->GlobalOptions());
        ASSERT_NE(options, nullptr);
        options->SetLogTemplate(QStringLiteral("[source] -> [destination]"));
        pd->SaveGlobalOptions();
    }
    auto pd = TProjectData::Create<TEMLProjectData>();
    auto *options = qobject_cast<TMailConverterOptions *>(pd->GlobalOptions());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->LogTemplate(), QStringLiteral("[source] -> [destination]"));
}

TEST_F(MailProjectDataTest, AnotherColumnsBuilderStopsTheMailModule)
{
    EXPECT_TRUE(ReportFileStoreBuilderInstalled());
    // Forwards to the regular builder and gives the same columns, yet it is another function. The
    // check looks at which function is installed, not at what it returns.
    ReportColumnsBuilder = [](int Mode) { return ReportFileStoreBuilder(Mode); };
    EXPECT_FALSE(ReportFileStoreBuilderInstalled());
    try {
        auto pd = TProjectData::Create<TEMLProjectData>();
        ADD_FAILURE();
    } catch (const EProjectData &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The columns builder must be ReportFileStoreBuilder"));
    }
    // A constructor that throws must not leave the half-made module behind as current project data
    // or as the bus.
    EXPECT_EQ(CurrentProjectData, nullptr);
    EXPECT_EQ(CurrentMailProjectData, nullptr);
    EXPECT_EQ(MessageBus, nullptr);
}

} // namespace
