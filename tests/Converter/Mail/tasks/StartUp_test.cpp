/*
 * Exercises start-up and shut-down of the mail converter: module registration, creation of the
 * data modules, the checks on the result and their release in reverse order. The modules share
 * global state, namely the current project data, the message bus and the scheme name, so the tests
 * watch those globals at each stage. The last two tests use the running bus to fetch mails for
 * list entries. Each test ends with FreeDataModules, and the fixture puts the changed globals
 * back.
 */
#include "tasks/StartUp.h"
#include "ConvMan.h"
#include "tasks/MailProp.h"
#include "tasks/MailTask.h"

#include "FileList.h"
#include "model/MailMsgIntf.h"
#include "TestSupport.h"
#include "tasks/dmBrannoc.h"
#include "tasks/dmHTML.h"
#include "tasks/dmMail.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <iterator>
#include <gtest/gtest.h>

namespace {

class StartUpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        XMLFolderOverride = FDir.path(); // empty: the built-in scheme answers
        RegisterModules();
        ProductName = QStringLiteral("Quillmont");
        // Counts the schemes checked. The hook captures the fixture, so TearDown must clear it
        // before the fixture is destroyed.
        SchemeCheckHook = [this](TxmlNode *) { ++FChecks; };
    }
    void TearDown() override
    {
        XMLFolderOverride.clear();
        SchemeCheckHook = {};
        // One test changes the scheme name, and registration, which runs once, would not set it
        // again for the next test.
        SchemeName = QStringLiteral("Quillmont");
        // Removes settings saved below the user's data folder, so that one test's options cannot
        // reach another.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
             QStringLiteral("/Halvenport"))
            .removeRecursively();
    }
    QTemporaryDir FDir;
    int FChecks = 0;
};

TEST_F(StartUpTest, RegistrationsRunOnceInOrder)
{
    const QStringList order = RegisteredModules();
    RegisterModules();
    EXPECT_EQ(RegisteredModules(), order);
    // indexOf gives -1 for a missing name. That would pass the "less than" check below as the
    // earlier of two, hence the separate check for 0 or more.
    auto pos = [&](const char *m) { return order.indexOf(QString::fromLatin1(m)); };
    // The registrations that must come in this order.
    const char *ordered[] = {"ClassMan", "dmProject",   "cmProp",      "GUIMan", "ConvMan",   "DataStore",
                             "FileList", "FileMailMsg", "MailEMLTask", "dmMail", "dmBrannoc", "MailHTMLTask"};
    // Comparing neighbours is enough: if each comes before the next, the whole list is in order.
    // Other modules may stand in between.
    for (size_t i = 0; i < std::size(ordered); ++i) {
        EXPECT_GE(pos(ordered[i]), 0) << ordered[i];
        if (i > 0) {
            EXPECT_LT(pos(ordered[i - 1]), pos(ordered[i])) << ordered[i];
        }
    }
    EXPECT_TRUE(ReportFileStoreBuilderInstalled());
    EXPECT_EQ(ConverterManager().GetTask(MailOptions::mctEML).ClassName, QStringLiteral("TMailEMLTask"));
    EXPECT_EQ(ConverterManager().GetTask(MailOptions::mctHTML).ClassName, QStringLiteral("TMailHTMLTask"));
    EXPECT_EQ(EMLTaskClass().ClassName, QStringLiteral("TMailEMLTask"));
    EXPECT_EQ(SchemeName, QStringLiteral("Quillmont"));
    EXPECT_TRUE(ConvertCaption.isEmpty());
}

TEST_F(StartUpTest, ModulesInOrderAndShutDownInReverse)
{
    QStringList events;
    // Stands in for the help module and records when it is created: before there is any current
    // project data.
    HelpDataModuleClass = [&events] {
        events << QStringLiteral("help");
        EXPECT_EQ(CurrentProjectData, nullptr);
        return std::make_unique<QObject>();
    };
    {
        TDataModules modules;
        CreateDataModules(modules);
        // The lambda refers to the local events list, so it is cleared as soon as it has been
        // used.
        HelpDataModuleClass = {};
        EXPECT_EQ(events, QStringList{"help"});
        // Two modules load the scheme; the HTML module loads nothing.
        EXPECT_EQ(FChecks, 2);
        // The module created last becomes the current one, here the mail module and not the HTML
        // module.
        EXPECT_EQ(CurrentProjectData, modules.Brannoc.get());
        EXPECT_EQ(CurrentMailProjectData, modules.Brannoc.get());
        // The first module keeps the bus for the whole run.
        EXPECT_EQ(modules.EML->AsMessageBus(), MessageBus);
        EXPECT_EQ(modules.Brannoc->AsMessageBus(), nullptr);
        EXPECT_EQ(modules.HTML->SchemeXML(), nullptr);

        // The callback runs in the middle of shut-down: the HTML module is already gone, while the
        // mail module and the bus still exist for a window that is closing.
        FreeDataModules(modules, [&] {
            events << QStringLiteral("window");
            EXPECT_EQ(modules.HTML, nullptr);
            EXPECT_NE(modules.Brannoc, nullptr);
            EXPECT_NE(MessageBus, nullptr);
        });
        EXPECT_EQ(events, (QStringList{"help", "window"}));
    }
    EXPECT_EQ(CurrentProjectData, nullptr);
    EXPECT_EQ(CurrentMailProjectData, nullptr);
    EXPECT_EQ(MessageBus, nullptr);
}

TEST_F(StartUpTest, BothStartUpChecks)
{
    {
        TDataModules modules;
        CreateDataModules(modules);
        // Another module made current after the application's own.
        auto late = TProjectData::Create<THTMLProjectData>();
        try {
            // The late module has taken over as current project data, so the check must throw.
            // Getting past this call is the failure; try and catch are used because the message
            // matters too.
            CheckStartup(modules);
            ADD_FAILURE();
        } catch (const EStartupAssertion &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Incorrect project data"));
        }
        // Released before the modules created ahead of it, which keeps the reverse order.
        late.reset();
        FreeDataModules(modules, {});
    }
    // A scheme name other than the application's: its module did not win.
    QFile f(FDir.path() + QStringLiteral("/Other.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<converters/>");
    f.close();
    // Matches the file just written, so the scheme itself loads and the name is what start-up
    // objects to.
    SchemeName = QStringLiteral("Other");
    TDataModules modules;
    try {
        CreateDataModules(modules);
        ADD_FAILURE();
    } catch (const EStartupAssertion &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Incorrect unit order (dmPST must be after dmHTML)"));
    }
    // Must also cope with a set of modules that was left incomplete by the exception.
    FreeDataModules(modules, {});
}

TEST_F(StartUpTest, BrokenSchemeStopsStartUp)
{
    QFile f(FDir.path() + QStringLiteral("/Quillmont.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Nothing called "gone" exists in the folder, so loading fails, and the error has to reach the
    // caller of CreateDataModules with its text intact.
    f.write("<converters/><include file=\"gone\"/>");
    f.close();
    TDataModules modules;
    try {
        CreateDataModules(modules);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot find include file gone"));
    }
    EXPECT_EQ(modules.Brannoc, nullptr);
    FreeDataModules(modules, {});
    EXPECT_EQ(MessageBus, nullptr);
}

TEST_F(StartUpTest, RequestMailOpensTheEntry)
{
    TDataModules modules;
    CreateDataModules(modules);
    TFileList list;
    list.Add(FixturePath(QStringLiteral("mail/mixed.eml")));
    list.Add(FixturePath(QStringLiteral("mail/missing.eml")));
    TMailMessage rec;
    rec.FList = &list;
    rec.FIndex = 0;
    // Publishing is synchronous: the subscriber fills rec.Msg before the call returns, so a record
    // on the stack is enough.
    MessageBus->Publish(QStringLiteral("request.mail"), &rec, false);
    ASSERT_NE(rec.Msg, nullptr);
    EXPECT_FALSE(rec.Msg->Subject().isEmpty());

    // Opening errors reach the publisher.
    TMailMessage bad;
    bad.FList = &list;
    bad.FIndex = 1;
    EXPECT_ANY_THROW(MessageBus->Publish(QStringLiteral("request.mail"), &bad, false));
    EXPECT_EQ(bad.Msg, nullptr);
    FreeDataModules(modules, {});
}

TEST_F(StartUpTest, MailMessageOfAnEntryIsOpenedOnce)
{
    TDataModules modules;
    CreateDataModules(modules);
    int publications = 0;
    // A second subscriber beside the module's own, used to count how often a mail is really
    // requested.
    struct TCounter : QObject
    {
        int *Count;
        void Seen(IMessageBusEx *, const QString &, void *) { ++*Count; }
    } counter;
    counter.Count = &publications;
    MessageBus->Subscribe(QStringLiteral("request.mail"), TMessageBusClientDataEvent(&counter, &TCounter::Seen));

    TFileList list;
    list.Add(FixturePath(QStringLiteral("mail/mixed.eml")));
    list.Add(FixturePath(QStringLiteral("mail/alternative.eml")));
    modules.Brannoc->InitFileList(list);
    // The "mail" info marks entry 0 as a mail. GetMailMsg goes by this info and not by the file
    // name: entry 1 is also an .eml file but has none, so it gives null.
    list.SetInfo(0, QStringLiteral("mail"), new TFileListInfo);

    // No "mail" info: none, and nothing published.
    EXPECT_EQ(modules.Brannoc->GetMailMsg(list, 1), nullptr);
    EXPECT_EQ(publications, 0);
    const auto msg = modules.Brannoc->GetMailMsg(list, 0);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(publications, 1);
    // The second call returns the same object and publishes nothing: the opened message is kept
    // with the entry.
    EXPECT_EQ(modules.Brannoc->GetMailMsg(list, 0), msg);
    EXPECT_EQ(publications, 1);
    // The counter is a local object, so the bus must drop it before it goes out of scope.
    MessageBus->Unsubscribe(&counter);
    FreeDataModules(modules, {});
}

} // namespace
