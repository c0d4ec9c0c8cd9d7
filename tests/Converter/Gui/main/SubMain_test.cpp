/*
 * Builds the main window over small scheme documents written in each test and checks what it makes
 * of them: filter entries, converter buttons, favourites, zoom, info layout, log files, dropped
 * files and quitting. Tests on the fixture call Open first and then construct the form, because
 * the form takes its scheme and settings from the current project. Results are read back from the
 * widgets, from the message bus, or from desktop.xml opened a second time. The fixture shares
 * global hooks, PropertiesClass and ShowMessageProc, which some tests replace and TearDown puts
 * back.
 */
#include "main/SubMain.h"
#include "list/TestBrowseFrame.h"

#include "ConvOptions.h"
#include "FileList.h"
#include "FilterProp.h"
#include "GuiTestSupport.h"
#include "framework/GuiUtils.h"
#include "MessageBus.h"
#include "ProjectFixture.h"
#include "TestSupport.h"
#include "XMLIni.h"
#include "framework/cmFrame.h"
#include "framework/RunningJobs.h"
#include "framework/xTaskDialog.h"
#include "cmProp.h"
#include "xXML.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A concrete main window with just enough behind the virtual methods to run: a test browse frame,
// a plain info frame, no printing, and a record of the favourites visited.
class TTestMainForm : public TSubMainForm
{
public:
    TTestMainForm()
    {
        // Both frames are set before FormCreate runs. The two pointer fields have no initializers,
        // so a call of BrowseFrame() or InfoFrame() before this would return an indeterminate
        // pointer. FormCreate is called here and not from a base constructor, so its virtual calls
        // reach the overrides below.
        FBrowse = new TTestBrowseFrame;
        pgMain()->addTab(FBrowse, QStringLiteral("Files"));
        FInfo = new TInfoFrame;
        SetInfoFrameWidget(FInfo, true);
        FormCreate();
    }
    // Notes the path and goes nowhere, so a test can tell which favourite was triggered and in
    // what order.
    void GoToFavorite(const IXMLNodePtr &Node) override { Went << Node->GetValues(QStringLiteral("path")); }
    void ReportSource(QString &Source) override { Source.clear(); }
    TBrowseFrame *BrowseFrame() override { return FBrowse; }
    TInfoFrame *InfoFrame() override { return FInfo; }
    bool CanPrint() override { return false; }

    TTestBrowseFrame *FBrowse;
    TInfoFrame *FInfo;
    QStringList Went;
};

// Collects the sizes published on the bus, in order. The handler is passed as a pointer to member,
// so the class needs no Q_OBJECT. A value that is not a number would be recorded as 0.
class TSizeSpy : public QObject
{
public:
    QList<int> Sizes;
    void OnSize(IMessageBusEx *, const QString &, const QVariant &Data) { Sizes << Data.toInt(); }
};

QStringList ComboTexts(QComboBox *Combo)
{
    QStringList out;
    for (int i = 0; i < Combo->count(); ++i)
        out << Combo->itemText(i);
    return out;
}

class SubMainTest : public ::testing::Test
{
protected:
    // A project over a scheme; the desktop settings start empty.
    void Open(const QByteArray &Scheme)
    {
        // A form saves its settings to this file, so one left by an earlier test would change the
        // starting state. If there is no file, remove just returns false.
        QFile::remove(UserDataFolder() + QStringLiteral("/desktop.xml"));
        // When a test calls Open again, the new project is constructed before the assignment
        // destroys the previous one.
        Project = std::make_unique<TTestProject>(Scheme, QByteArray("<columns/>"));
    }
    void SetUp() override { FSavedProperties = PropertiesClass; }
    void TearDown() override
    {
        // The project goes while Services still exists; fixture members are destroyed only after
        // TearDown has returned.
        Project.reset();
        PropertiesClass = FSavedProperties;
        // The handlers set by the tests capture a local string list by reference, so none may stay
        // installed once its test has returned.
        ShowMessageProc = {};
    }
    TGuiTestServices Services;
    std::unique_ptr<TTestProject> Project;
    TPropertiesFactory FSavedProperties;
};

TEST_F(SubMainTest, FilterEntriesFollowTheScheme)
{
    // Each row gives a scheme and the filter it must lead to. With no items there is just "All
    // files" and the extension "*". With one item that item comes first and is selected. With two,
    // "All supported files" is added at index 2 and selected, and its extensions are those of the
    // items joined: "msg;eml" and "vcf" give "msg;eml;vcf". An item without a name is shown by its
    // mask alone, "*.vcf".
    struct
    {
        const char *Scheme;
        QStringList Entries;
        int Selected;
        QString Extensions;
    } rows[] = {
        {"<converters/>", {QStringLiteral("All files (*.*)")}, 0, QStringLiteral("*")},
        {"<filter><item ext=\"eml\" name=\"Mail\"/></filter>",
         {QStringLiteral("Mail (*.eml)"), QStringLiteral("All files (*.*)")}, 0, QStringLiteral("eml")},
        {"<filter><item ext=\"msg;eml\" name=\"E-Mail message files\"/><item ext=\"vcf\"/></filter>",
         {QStringLiteral("E-Mail message files (*.msg;*.eml)"), QStringLiteral("*.vcf"),
          QStringLiteral("All supported files"), QStringLiteral("All files (*.*)")},
         2, QStringLiteral("msg;eml;vcf")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Scheme);
        Open(row.Scheme);
        TTestMainForm form;
        EXPECT_EQ(ComboTexts(form.edFilter()), row.Entries);
        EXPECT_EQ(form.edFilter()->currentIndex(), row.Selected);
        ASSERT_TRUE(form.FBrowse->FilterProperties());
        EXPECT_EQ(form.FBrowse->FilterProperties()->Extensions(), row.Extensions);
        // The window answers a filter request with its own filter.
        TFilterRequest request;
        // The bus carries the address of the local request. The answer has to be written into it
        // before Publish returns, since the next line reads it.
        MessageBus->Publish(QStringLiteral("filter.request"), &request, false);
        EXPECT_EQ(request.Filter, form.Filter());
    }
}

TEST_F(SubMainTest, ConverterToolbarComesFromTheScheme)
{
    // The scheme covers the cases that differ: a plain converter, a separator, and a converter
    // with a value, a group and a nested converter of its own.
    Open("<converters wizard=\"w\">"
         "<convert name=\"Copy\" value=\"copy\" image=\"copy\"/>"
         "<separator/>"
         "<convert name=\"More\" value=\"move\" image=\"move\" group=\"Files\">"
         "<convert name=\"Delete\" value=\"delete\"/></convert>"
         "</converters>");
    TTestMainForm form;
    form.resize(1000, 640);
    Snapshot(&form, QStringLiteral("main"));
    QStringList captions;
    // The separator has no text and drops out here. "Delete" is missing because it belongs to the
    // menu of "More", while "Report" appears although the scheme does not mention it.
    for (QAction *a : form.tbConvert()->actions())
        if (!a->text().isEmpty())
            captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Copy"), QStringLiteral("More"), QStringLiteral("Report")}));
    TConverterItem *more = nullptr;
    // The cast gives null for an action of another class, so the assertion below covers both a
    // missing button and a button of the wrong kind.
    for (QAction *a : form.tbConvert()->actions())
        if (a->text() == u"More")
            more = qobject_cast<TConverterItem *>(a);
    ASSERT_TRUE(more && more->menu());
    EXPECT_EQ(more->menu()->actions().value(0)->text(), QStringLiteral("Delete"));
    // With a value of its own the drop-down also runs its own converter.
    auto *button = qobject_cast<QToolButton *>(form.tbConvert()->widgetForAction(more));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    // Only "More" carries a group attribute, hence one group.
    EXPECT_EQ(form.tbConvert()->Groups().Count(), 1);
    // The report definition is built in: Report is there from the first
    // start, with no Report.xml in the XML folder.
    ASSERT_TRUE(form.miReport());
    EXPECT_FALSE(QFileInfo::exists(XMLFolder + QStringLiteral("Report.xml")));
    // The Process menu mirrors the buttons.
    QStringList process;
    // Compared as a list, so the menu must have the same entries in the same order, separators
    // aside.
    for (QAction *a : form.miProcess()->actions())
        if (!a->isSeparator())
            process << a->text();
    EXPECT_EQ(process, captions);
}

TEST_F(SubMainTest, FavouritesGetAltShortcutsAndRenumberAfterADeletion)
{
    Open("<converters/>");
    IXMLIni *ini = CurrentProjectData->DesktopIni();
    // The settings start empty, so the key has to be created (true). The favourites are written
    // before the form is constructed, which is when it must find them.
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Favorites"), true));
    // Ten entries, one more than the digits 1 to 9 can serve, so the last one shows what happens
    // when the shortcuts run out.
    for (int i = 1; i <= 10; ++i) {
        const IXMLNodePtr node = ini->GetCurrent()->Add(QStringLiteral("favorite"));
        node->SetValues(QStringLiteral("caption"), QStringLiteral("F%1").arg(i));
        node->SetValues(QStringLiteral("path"), QStringLiteral("/mail/%1").arg(i));
    }
    TTestMainForm form;
    form.show();
    QList<TFavoriteItem *> items = form.FavoriteItems();
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_1));
    EXPECT_EQ(items[8]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_9));
    EXPECT_TRUE(items[9]->shortcut().isEmpty());
    // Index 2 is the third favourite, F3, and its path must arrive in the GoToFavorite override.
    items[2]->trigger();
    EXPECT_EQ(form.Went, QStringList{QStringLiteral("/mail/3")});

    // Removes F2. F3 moves from index 2 to 1 and its shortcut from Alt+3 to Alt+2; F10 moves to
    // index 8 and gets Alt+9, which it did not have before. The list is fetched again because the
    // old copy still contains the deleted item.
    form.miFavDeleteClick(items[1]);
    items = form.FavoriteItems();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[1]->text(), QStringLiteral("F3"));
    EXPECT_EQ(items[1]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_2));
    EXPECT_EQ(items[8]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_9));
    // The deletion is in the settings file at once.
    TXMLIni saved(UserDataFolder() + QStringLiteral("/desktop.xml"));
    saved.SetDocumentElement(QStringLiteral("Settings"));
    ASSERT_TRUE(saved.OpenKey(QStringLiteral("Favorites"), false));
    EXPECT_EQ(saved.GetCurrent()->Count(), 9);
}

TEST_F(SubMainTest, ZoomPublishesTheFontSizeWithinItsBounds)
{
    Open("<converters/>");
    TTestMainForm form;
    TSizeSpy spy;
    QList<int> &sizes = spy.Sizes;
    // Subscribed after the form is built, so anything published during construction is not
    // counted.
    Services.Bus().Subscribe(QStringLiteral("gui.font.size"), TMessageBusClientEvent(&spy, &TSizeSpy::OnSize));
    // The bar starts at the text's own size: "Larger" enlarges it.
    EXPECT_EQ(form.ZoomPosition(), 100);
    EXPECT_EQ(form.barZoom()->toolTip(), QStringLiteral("100%"));
    // miZoomOutClick moves the position up, here from 100 to 110, and miZoomInClick moves it down.
    form.miZoomOutClick();
    EXPECT_EQ(form.ZoomPosition(), 110);
    ASSERT_EQ(sizes.size(), 1);
    // Sizes are whole numbers and a step of 10% can be lost in rounding: 110% of 4 is 4.4, which
    // rounds to 4. Equality is therefore allowed.
    EXPECT_GE(sizes[0], form.InitFontSize());
    form.SetZoomPosition(TSubMainForm::ZoomMin); // from code: nothing published
    form.miZoomInClick(); // at the minimum: nothing
    EXPECT_EQ(form.ZoomPosition(), TSubMainForm::ZoomMin);
    ASSERT_EQ(sizes.size(), 1);
    // One step up from the minimum lands on 80 and publishes the second size.
    form.miZoomOutClick();
    EXPECT_EQ(form.ZoomPosition(), 80);
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(form.barZoom()->toolTip(), QStringLiteral("80%"));
    // Drops the size of the 110% step, so the list now holds only the one published at 80%. At 200
    // a step up changes nothing and publishes nothing. The step down from there publishes a second
    // size, which must be larger than the one for 80%.
    sizes.removeFirst();
    form.SetZoomPosition(200); // from code: nothing published
    EXPECT_EQ(sizes.size(), 1);
    form.miZoomOutClick();
    EXPECT_EQ(form.ZoomPosition(), 200);
    EXPECT_EQ(sizes.size(), 1);
    form.miZoomInClick();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_GT(sizes[1], sizes[0]);
}

TEST_F(SubMainTest, DesktopSettingsKeepTheInfoLayoutAndAreSavedOnClose)
{
    Open("<converters/>");
    {
        // The inner scope destroys the form before the file is read, so the checks see only what
        // closing left on disk.
        TTestMainForm form;
        form.resize(1000, 640);
        form.show();
        form.SwitchInfoLayout(ilRight);
        EXPECT_EQ(form.pnMain()->orientation(), Qt::Horizontal);
        Snapshot(&form, QStringLiteral("right"));
        form.close();
    }
    TXMLIni saved(UserDataFolder() + QStringLiteral("/desktop.xml"));
    saved.SetDocumentElement(QStringLiteral("Settings"));
    ASSERT_TRUE(saved.OpenKey(QStringLiteral("Desktop"), false));
    EXPECT_EQ(saved.ReadString(QStringLiteral("InfoAlign"), QString()), QStringLiteral("right"));
    // The defaults are chosen to fail: a missing TreeWidth would read as 0 and a missing
    // ShowInterview as true, so both checks also prove that the values were written.
    EXPECT_GT(saved.ReadInteger(QStringLiteral("TreeWidth"), 0), 0);
    EXPECT_FALSE(saved.ReadBool(QStringLiteral("ShowInterview"), true));

    TTestMainForm again;
    // The second form reads the layout from the settings of the project, which is still open, and
    // must come out with the value set through the first one.
    again.LoadInfoLayout(*CurrentProjectData->DesktopIni());
    EXPECT_EQ(again.InfoLayout(), ilRight);
}

TEST_F(SubMainTest, AJobWithoutFilesStopsBeforeTheWizardAndLeavesNoLog)
{
    Open("<converters wizard=\"nowizard\"><convert name=\"Copy\" value=\"copy\"/></converters>");
    QTemporaryDir logs;
    // Logs go to an empty folder of the test's own, so a single file in it at the end would mean
    // that the job had started a log.
    CurrentProjectData->GlobalOptions()->SetLogPathCmd(logs.path());
    PropertiesClass = [] { return std::unique_ptr<TCustomProperties>(std::make_unique<TCustomProperties>()); };
    QStringList shown;
    // Messages are collected as text in place of a dialog, which would wait for a user.
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    TTestMainForm form;
    TxmlNode *node = CurrentProjectData->SchemeXML()->FindNode(QStringLiteral("converters"))->FindNode(QStringLiteral("convert"));
    EXPECT_FALSE(form.RunConverter(node));
    EXPECT_EQ(shown, QStringList{QStringLiteral("No files selected")});
    EXPECT_TRUE(QDir(logs.path()).entryList(QDir::Files).isEmpty());
}

// Quitting while a job runs: the close box asks (No: the window stays and
// the job goes on); the quit of a signal asks nothing, stops the job and
// closes the window only once the job has ended.
TEST_F(SubMainTest, QuittingWhileAJobRunsStopsTheJobFirst)
{
    Open("<converters/>");
    TTestMainForm form;
    form.show();
    int cancels = 0;
    // The callback only counts the request to stop. The job itself lasts until the object is
    // destroyed, so the test decides when it ends.
    auto job = std::make_unique<TRunningJob>(QStringLiteral("Copying files"), [&cancels] { ++cancels; });
    {
        // Answers "No" to the question that closing brings up. An ASSERT inside the lambda leaves
        // only the lambda, so a wrong window shows up as a test failure and not as an early return
        // of the test.
        TModalAnswers no([](QWidget *Window) {
            auto *question = qobject_cast<TTaskDialogForm *>(Window);
            ASSERT_TRUE(question && question->Button(idNo));
            question->Button(idNo)->click();
        });
        form.close();
        // The answer may come after close() has returned, so wait up to 5 seconds until one window
        // has been answered and the question is no longer open.
        ASSERT_TRUE(QTest::qWaitFor([&no] { return no.Count() == 1 && !QuitAsked(); }, 5000));
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(cancels, 0);

    int ended = 0;
    // Would close any window that came up; its count staying at 0 shows that this way of quitting
    // asks nothing.
    TModalAnswers none([](QWidget *Window) { Window->close(); });
    form.QuitProgram(false, [&ended] { ++ended; });
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(cancels, 1);
    // Delivers what is queued so far. If the window were closed before the job had ended, it would
    // happen here, and the next two checks would notice.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(ended, 0);
    // Destroying the job ends it. The close that follows is delivered through the event queue,
    // hence the second sendPostedEvents.
    job.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(QuitPending());
}

TEST(JobLogFile, TakesTheFirstFreeNumberAndNeverAnExistingName)
{
    QTemporaryDir dir;
    const QString first = CreateJobLogFile(dir.path(), QStringLiteral("Quillmont"));
    // Numbering starts at 0000 with four digits. The file is created along with the name, which is
    // why the second call below does not get 0000 again.
    EXPECT_EQ(first, dir.path() + QStringLiteral("/Quillmont 0000.log"));
    // A dangling link of the next name is passed over, never written through.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/elsewhere"), dir.path() + QStringLiteral("/Quillmont 0001.log")));
    EXPECT_EQ(CreateJobLogFile(dir.path(), QStringLiteral("Quillmont")), dir.path() + QStringLiteral("/Quillmont 0002.log"));
    // QFile::exists is false for a link whose target is missing, so an existence check alone would
    // take 0001 for free. Writing through that link would have created "elsewhere".
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/elsewhere")));
}

} // namespace

namespace {

TEST_F(SubMainTest, DroppedFoldersAreWalkedWithoutFollowingLinks)
{
    // Only eml files pass this filter, so notes.txt must be left out of the result.
    Open("<filter><item ext=\"eml\" name=\"Mail\"/></filter>");
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/drop");
    WriteTestFile(root + QStringLiteral("/a.eml"), "A");
    WriteTestFile(root + QStringLiteral("/notes.txt"), "T");
    WriteTestFile(root + QStringLiteral("/sub/b.eml"), "B");
    // A link back up would make an endless walk; one to a folder elsewhere
    // would take files the user did not drop.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/sub/loop")));
    WriteTestFile(dir.path() + QStringLiteral("/outside/c.eml"), "C");
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/outside"), root + QStringLiteral("/elsewhere")));
    TTestMainForm form;
    TFileList list;
    // Drops a folder and a single file together. The file c.eml is expected once, by its own path;
    // following the link would add it again under drop/elsewhere.
    form.CollectDroppedFiles({root, dir.path() + QStringLiteral("/outside/c.eml")}, list);
    QStringList paths = list.GetStringList(true);
    // The order of a directory walk is not fixed, so the paths are sorted before they are
    // compared.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{root + QStringLiteral("/a.eml"), root + QStringLiteral("/sub/b.eml"),
                                  dir.path() + QStringLiteral("/outside/c.eml")}));
}

} // namespace

namespace {

TEST_F(SubMainTest, PausedWorkWithoutItsConverterRunsNothing)
{
    Open("<filter/>");
    QTemporaryDir dir;
    const QString file = WriteTestFile(dir.path() + QStringLiteral("/a.eml"), "A");
    // The saved work has a destination and one file but names no converter, and the scheme has
    // none either. It is written before the form is constructed, so the form finds it and enables
    // the menu entry.
    WriteTestFile(UserDataFolder() + QStringLiteral("/Work.xml"),
                  "<Work><Properties destination=\"" + dir.path().toUtf8() + "/out/\"/>"
                  "<Files BasePath=\"" + dir.path().toUtf8() + "/\"><file name=\"a.eml\"/></Files></Work>");
    PropertiesClass = [] { return std::unique_ptr<TCustomProperties>(std::make_unique<TCustomProperties>()); };
    QStringList shown;
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    TTestMainForm form;
    EXPECT_TRUE(form.miContinueWork()->isEnabled());
    form.ContinuePausedWork();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Cannot continue paused work")});
    // Nothing may have run: the source file is still in place and the destination folder was not
    // even created.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/out")));
}

} // namespace
