/*
 * Checks the common base of the browse frames through a small frame that records what it is told.
 * Frames share their checks over the message bus: a check made in one goes out as "file.checked"
 * and is applied in the others, while remembered checks come back through "file.check.request".
 * The other tests deal with time and lifetime: delayed focus reports, queued folder requests and
 * the busy animation, where a frame that goes must leave no timer or call behind. Most waits run
 * on a faster clock, so their limits are read from GuiClock.
 */
#include "framework/cmFrame.h"

#include "FileList.h"
#include "framework/GuiClock.h"
#include "GuiTestSupport.h"
#include "MessageBus.h"
#include "TestSupport.h"
#include "Timers.h"
#include "dmProject.h"
#include "xXML.h"

#include <QCoreApplication>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The smallest frame that can be created. It keeps checks, translations and notices in the order
// they arrive, so a test can compare whole lists and see a call that is missing, doubled or out of
// order.
class TTestBrowseFrame : public TBrowseFrame
{
public:
    explicit TTestBrowseFrame(QWidget *Parent = nullptr) : TBrowseFrame(Parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Mail files"), this));
        layout->addStretch();
        // The busy test works out the place of the animation from this size, so the two have to
        // change together.
        resize(420, 300);
    }
    QMenu *EditSubitems() override { return nullptr; }
    QWidget *ActiveControl() override { return this; }
    void PopulateList(TFileList &List) override { List.Add(QStringLiteral("/m/a.eml")); }
    int FileCount() override { return 1; }
    // Notes the check with its sign in front, so that checking /m/a.eml gives "+/m/a.eml".
    void CheckFile(const QString &FileName, bool bCheck) override
    {
        Checked << (bCheck ? QStringLiteral("+") : QStringLiteral("-")) + FileName;
        // List frames report every check they make; applied checks must not
        // go out again.
        DoFileCheckChanged(FileName, FileName, bCheck);
    }
    void Translate() override
    {
        ++Translations;
        TBrowseFrame::Translate();
    }
    void Notify(int Event) override { Notices << Event; }

    QStringList Checked;
    int Translations = 0;
    QList<int> Notices;
};

// Watches what goes over "file.checked".
class TCheckWatcher : public QObject
{
public:
    // Writes a record as one line of type, name, UID and state, such as "1 /m/a.eml uid-a 1". The
    // line is noted before the throw, so a failing subscriber still shows what it received.
    void OnChecked(IMessageBusEx *, const QString &, void *Data)
    {
        const auto *r = static_cast<const TCheckFileData *>(Data);
        Records << QStringLiteral("%1 %2 %3 %4").arg(r->FType).arg(r->FFileName, r->FUID).arg(r->FChecked);
        Filters << (r->FData ? r->FData->Extensions() : QStringLiteral("none"));
        // Only the address is kept, for comparison; it must not be followed after the call.
        FilterObjects << r->FData.get();
        if (Throw)
            throw Exception(QStringLiteral("subscriber failed"));
    }
    // Answers by filling in the request itself. For another folder than "/m/", or while Answer is
    // null, the asker finds no list in it.
    void OnRequest(IMessageBusEx *, const QString &, void *Data)
    {
        auto *request = static_cast<TCheckListData *>(Data);
        if (request->Folder == QLatin1String("/m/"))
            request->List = Answer;
    }
    QStringList Records;
    QStringList Filters;
    QList<const void *> FilterObjects;
    bool Throw = false;
    std::shared_ptr<ICheckedFileList> Answer;
};

// A fixed list in memory. Item hands the index straight on, so it has to lie between 0 and Count()
// - 1.
class TList : public ICheckedFileList
{
public:
    explicit TList(QList<TCheckedFileEntry> Entries) : FEntries(std::move(Entries)) {}
    int Count() const override { return int(FEntries.size()); }
    TCheckedFileEntry Item(int Index) const override { return FEntries[Index]; }

private:
    QList<TCheckedFileEntry> FEntries;
};

class BrowseFrameTest : public ::testing::Test
{
protected:
    TGuiTestServices FServices;
};

} // namespace

TEST_F(BrowseFrameTest, FollowsLanguageAndNoticesUntilItGoes)
{
    auto frame = std::make_unique<TTestBrowseFrame>();
    EXPECT_DOUBLE_EQ(frame->font().pointSizeF(), 8.0);
    MessageBus->Publish(QStringLiteral("language.change"));
    // Notices arrive within Publish and in the order sent: the loop does not run before the lists
    // are compared.
    MessageBus->Publish(QStringLiteral("frame.notify"), QVariant(1));
    MessageBus->Publish(QStringLiteral("frame.notify"), QVariant(0));
    EXPECT_EQ(frame->Translations, 1);
    EXPECT_EQ(frame->Notices, (QList<int>{1, 0}));

    // Gone: its subscriptions and its timers go with it.
    frame->FocusFile(QStringLiteral("/m/a.eml"));
    // The focus report and the busy animation each wait on a timer of their own, which makes the
    // two counted next.
    frame->BeginProcess();
    EXPECT_EQ(FServices.TimerService().Count(), 2);
    frame.reset();
    EXPECT_EQ(FServices.TimerService().Count(), 0);
    // A subscription left behind would now call into the deleted frame.
    MessageBus->Publish(QStringLiteral("language.change"));
    MessageBus->Publish(QStringLiteral("file.checked"), new TCheckFileData, true);
}

TEST_F(BrowseFrameTest, FocusDelayCollapsesABurstIntoOneReport)
{
    TClockSpeed speed(10);
    TTestBrowseFrame frame;
    QStringList reports;
    frame.SetOnFileChange([&](QObject *Sender, const QString &File) {
        EXPECT_EQ(Sender, &frame);
        reports << File;
    });
    frame.FocusFile(QStringLiteral("/m/1.eml"));
    frame.FocusFile(QStringLiteral("/m/2.eml"));
    frame.FocusFile(QStringLiteral("/m/3.eml"));
    const qint64 lastFocus = GuiClock::TickCount();
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !reports.isEmpty(); }));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(GuiClock::TickCount() - lastFocus, TBrowseFrame::FocusDelay * 95 / 100);
    const qint64 firstReport = GuiClock::TickCount();
    // Gives reports for the first two files the time to turn up, if the later calls had not
    // replaced them.
    WaitUntil([&] { return GuiClock::TickCount() - firstReport > 1000; });
    EXPECT_EQ(reports, QStringList{QStringLiteral("/m/3.eml")});

    // At once: reported now, and the pending report is dropped.
    frame.FocusFile(QStringLiteral("/m/4.eml"));
    frame.FocusFile(QStringLiteral("/m/5.eml"), true);
    EXPECT_EQ(reports.last(), QStringLiteral("/m/5.eml"));
    const qint64 immediate = GuiClock::TickCount();
    WaitUntil([&] { return GuiClock::TickCount() - immediate > 1000; });
    // The two are 3.eml and 5.eml; 4.eml was still waiting when 5.eml was reported, and never came
    // out.
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(frame.FocusedFile(), QStringLiteral("/m/5.eml"));
}

TEST_F(BrowseFrameTest, FolderRequestRunsAfterTheCurrentEvent)
{
    TTestBrowseFrame frame;
    frame.DoFolderChange(QStringLiteral("/nobody/listens/")); // no handler: nothing
    QStringList folders;
    frame.SetOnFolderChange([&](QObject *, const QString &Folder) { folders << Folder; });
    frame.DoFolderChange(QStringLiteral("/m/sub/"));
    EXPECT_TRUE(folders.isEmpty());
    // The request waits in the event queue, so the handler sees it only once the queue is served.
    QCoreApplication::processEvents();
    EXPECT_EQ(folders, QStringList{QStringLiteral("/m/sub/")});

    // A frame that goes before the request runs drops it.
    auto gone = std::make_unique<TTestBrowseFrame>();
    gone->SetOnFolderChange([&](QObject *, const QString &Folder) { folders << Folder; });
    gone->DoFolderChange(QStringLiteral("/m/late/"));
    gone.reset();
    QCoreApplication::processEvents();
    // The one entry is /m/sub/ from above, so /m/late/ never arrived.
    EXPECT_EQ(folders.size(), 1);
}

TEST_F(BrowseFrameTest, ChecksAreMirroredToTheOtherFrames)
{
    TCheckWatcher watcher;
    MessageBus->Subscribe(QStringLiteral("file.checked"), TMessageBusClientDataEvent(&watcher, &TCheckWatcher::OnChecked));
    TTestBrowseFrame a, b, c;
    TFilterProperties filter(QStringLiteral("msg;eml"));
    // Set before the checks are made, as the record of the folder is expected to carry it.
    a.FilterChanged(&filter);
    QStringList reported;
    a.SetOnFileCheckChanged([&](QObject *, const QString &File, bool On) { reported << File + (On ? "+" : "-"); });

    a.DoFileCheckChanged(QStringLiteral("/m/a.eml"), QStringLiteral("uid-a"), true);
    // The name with a slash at its end goes out as type 2, the file before it as type 1.
    a.DoFileCheckChanged(QStringLiteral("/m/sub/"), QStringLiteral("/m/sub/"), false);
    EXPECT_EQ(reported, (QStringList{QStringLiteral("/m/a.eml+"), QStringLiteral("/m/sub/-")}));
    EXPECT_EQ(watcher.Records, (QStringList{QStringLiteral("1 /m/a.eml uid-a 1"), QStringLiteral("2 /m/sub/ /m/sub/ 0")}));
    // A folder carries a copy of the frame's filter; a file carries none.
    EXPECT_EQ(watcher.Filters, (QStringList{QStringLiteral("none"), QStringLiteral("msg;eml")}));
    EXPECT_NE(watcher.FilterObjects[1], &filter);
    // Every other frame applied them once; the frame that made them did not,
    // and nothing echoed back.
    EXPECT_TRUE(a.Checked.isEmpty());
    const QStringList expected{QStringLiteral("+/m/a.eml"), QStringLiteral("-/m/sub/")};
    EXPECT_EQ(b.Checked, expected);
    EXPECT_EQ(c.Checked, expected);
    // The frames b and c report each check they apply, yet the bus saw only the two made in a. If
    // applied checks were published again, the frames would answer each other without end.
    EXPECT_EQ(watcher.Records.size(), 2);

    // A subscriber that fails does not leave the frame deaf.
    watcher.Throw = true;
    // The exception passes through the publishing frame, which does not apply its own records.
    // That state has to end on this way out too, or a would miss the check b makes next.
    EXPECT_THROW(a.DoFileCheckChanged(QStringLiteral("/m/b.eml"), QString(), true), Exception);
    watcher.Throw = false;
    b.DoFileCheckChanged(QStringLiteral("/m/c.eml"), QString(), true);
    EXPECT_EQ(a.Checked, QStringList{QStringLiteral("+/m/c.eml")});

    // Records of another kind are ignored.
    auto odd = new TCheckFileData;
    // Neither a file (1) nor a folder (2), so the list of a keeps its single entry.
    odd->FType = 3;
    MessageBus->Publish(QStringLiteral("file.checked"), odd, true);
    EXPECT_EQ(a.Checked.size(), 1);
}

TEST_F(BrowseFrameTest, RememberedChecksOfAFolder)
{
    TCheckWatcher watcher;
    MessageBus->Subscribe(QStringLiteral("file.checked"), TMessageBusClientDataEvent(&watcher, &TCheckWatcher::OnChecked));
    MessageBus->Subscribe(QStringLiteral("file.check.request"), TMessageBusClientDataEvent(&watcher, &TCheckWatcher::OnRequest));
    TTestBrowseFrame frame;
    frame.RequestFolderChecks(QStringLiteral("/m/"));
    EXPECT_TRUE(frame.Checked.isEmpty()); // nobody answered with a list
    // The entry of the unknown type 3 stands in the middle: it is skipped, and /m/sub/ after it is
    // still applied.
    watcher.Answer = std::make_shared<TList>(QList<TCheckedFileEntry>{
        {1, QStringLiteral("/m/a.eml")}, {3, QStringLiteral("/m/odd")}, {2, QStringLiteral("/m/sub/")}});
    frame.RequestFolderChecks(QStringLiteral("/m/"));
    EXPECT_EQ(frame.Checked, (QStringList{QStringLiteral("+/m/a.eml"), QStringLiteral("+/m/sub/")}));
    // Restoring checks publishes nothing.
    EXPECT_TRUE(watcher.Records.isEmpty());
    // The watcher has no list for this folder, so the checks already applied stay at two.
    frame.RequestFolderChecks(QStringLiteral("/other/"));
    EXPECT_EQ(frame.Checked.size(), 2);
}

TEST_F(BrowseFrameTest, BusyAnimationOnlyAfterASecond)
{
    TClockSpeed speed(10);
    TTestBrowseFrame frame;
    frame.show();
    // A short operation never shows it.
    frame.BeginProcess();
    EXPECT_TRUE(frame.InProcess());
    frame.EndProcess();
    const qint64 shortEnd = GuiClock::TickCount();
    // Longer than the 1000 ms delay, so a timer still running after EndProcess would have shown
    // the animation by now.
    WaitUntil([&] { return GuiClock::TickCount() - shortEnd > 1500; });
    EXPECT_EQ(frame.ProcessIndicator(), nullptr);
    EXPECT_FALSE(frame.InProcess());
    frame.EndProcess(); // one too many changes nothing
    EXPECT_FALSE(frame.InProcess());

    // A long one shows it from the 1000 ms mark until it ends; nested
    // operations share one animation.
    const qint64 start = GuiClock::TickCount();
    {
        // Begins the operation here and ends it at the closing brace, so an early return cannot
        // leave the frame busy.
        TBrowseProcess outer(&frame);
        ASSERT_TRUE(WaitUntil([&] { return frame.ProcessIndicator() != nullptr; }));
        EXPECT_GE(GuiClock::TickCount() - start, TBrowseFrame::ProcessDelay * 95 / 100);
        TxInfiniteProgress *spinner = frame.ProcessIndicator();
        EXPECT_TRUE(spinner->Active());
        // Centred in the frame of 420 by 300: left (420 - 128) / 2 = 146, top (300 - 128) / 2 =
        // 86.
        EXPECT_EQ(spinner->geometry(), QRect((420 - 128) / 2, (300 - 128) / 2, 128, 128));
        EXPECT_EQ(spinner->TimerPeriod(), 5);
        EXPECT_EQ(spinner->Colors().ActiveFinish, 0xFF2B579Au);
        EXPECT_EQ(spinner->Color(), QColor(Qt::white));
        {
            TBrowseProcess inner(&frame);
            EXPECT_EQ(frame.findChildren<TxInfiniteProgress *>().size(), 1);
        }
        // The inner operation has ended but the outer one has not, so the same animation goes on.
        EXPECT_EQ(frame.ProcessIndicator(), spinner);
        // Lets the animation move on from its start colour, so that the snapshot shows it at work.
        WaitUntil([&] { return spinner->SegmentColor(2) != spinner->Colors().ActiveStart; }, 2000);
        Snapshot(&frame, QStringLiteral("busy"));
    }
    EXPECT_EQ(frame.ProcessIndicator(), nullptr);
    // The animation is deleted as well, not just forgotten by the frame.
    EXPECT_TRUE(frame.findChildren<TxInfiniteProgress *>().isEmpty());
}

TEST_F(BrowseFrameTest, OperationOfNineHundredMillisecondsShowsNoAnimation)
{
    // Real time: the loop breathes as a listing does, and the animation's
    // timer is due only after a second.
    TTestBrowseFrame frame;
    const qint64 start = GuiClock::TickCount();
    {
        TBrowseProcess busy(&frame);
        // Called without a pause; the frame decides itself when the loop is due. True means that
        // it still exists afterwards.
        while (GuiClock::TickCount() - start < 900)
            ASSERT_TRUE(frame.ProcessMessagesIfDue());
        EXPECT_EQ(frame.ProcessIndicator(), nullptr);
    }
    const qint64 end = GuiClock::TickCount();
    // 900 ms of work and 300 ms more make 1200 ms since the start, past the point where a
    // forgotten timer would fire.
    WaitUntil([&] { return GuiClock::TickCount() - end > 300; });
    EXPECT_EQ(frame.ProcessIndicator(), nullptr);
}

TEST_F(BrowseFrameTest, PumpingSurvivesTheFrameGoing)
{
    TClockSpeed speed(1000);
    auto *frame = new TTestBrowseFrame;
    frame->BeginProcess();
    WaitUntil([] { return false; }, 5); // more than the pump period on the clock
    // Queued, so the frame is deleted from the loop that its own method runs in the next line.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [frame] { delete frame; }, Qt::QueuedConnection);
    // False tells the caller that the frame is gone. Neither the method after its pumping nor the
    // caller may touch a member from then on.
    EXPECT_FALSE(frame->ProcessMessagesIfDue());
}

// The menus show the toolbar's own actions: one object per command, so
// the menu and the button agree on enabled, checked and the shortcut.
TEST_F(BrowseFrameTest, ToolbarCommandsAreTheToolbarsOwnActions)
{
    QToolBar bar;
    int checks = 0;
    QAction *check = bar.addAction(QStringLiteral("Check"), [&] { ++checks; });
    check->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    bar.addSeparator();
    QAction *hidden = bar.addAction(QStringLiteral("Hidden"));
    hidden->setVisible(false);
    bar.addAction(QString());
    QAction *subfolders = bar.addAction(QStringLiteral("Include subfolders"));
    subfolders->setCheckable(true);
    subfolders->setChecked(true);
    QAction *restore = bar.addAction(QStringLiteral("Restore last selection"));
    restore->setEnabled(false);

    // The hidden action and the one without a text are left out; the others keep their order, the
    // separator included.
    const QList<QAction *> items = TBrowseFrame::ToolbarCommands(&bar);
    QStringList captions;
    for (QAction *a : items)
        captions << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Check"), QStringLiteral("|"), QStringLiteral("Include subfolders"),
                                     QStringLiteral("Restore last selection")}));
    EXPECT_EQ(items[0], check);
    EXPECT_EQ(items[2], subfolders);
    EXPECT_EQ(items[3], restore);
    QMenu menu;
    menu.addActions(items);
    // Runs the handler of the toolbar button, as the entry in the menu is the same object.
    menu.actions().at(0)->trigger();
    EXPECT_EQ(checks, 1);
    Snapshot(&menu, QStringLiteral("menu"));
    EXPECT_TRUE(TBrowseFrame::ToolbarCommands(nullptr).isEmpty());
}

TEST_F(BrowseFrameTest, LayoutOptions)
{
    // Brackets around the words are accepted, and a missing or empty attribute gives no options.
    const struct
    {
        const char *Xml;
        TBrowseOptions Options;
    } rows[] = {
        {"<browse name=\"x\"/>", {}},
        {"<browse options=\"order\"/>", boOrder},
        {"<browse options=\"nocheck,order\"/>", boOrder | boNoCheck},
        {"<browse options=\"[nocheck]\"/>", boNoCheck},
        {"<browse options=\"\"/>", {}},
    };
    for (const auto &row : rows) {
        TTestBrowseFrame frame;
        TxmlParser parser;
        parser.LoadFromBytes(QByteArray(row.Xml));
        const auto root = parser.TakeRoot();
        frame.Init(root->FindNode(QStringLiteral("browse")));
        EXPECT_EQ(frame.Options(), row.Options) << row.Xml;
    }
    TTestBrowseFrame frame;
    // A frame may have no layout node at all; its options are then empty.
    frame.Init(nullptr);
    EXPECT_EQ(frame.Options(), TBrowseOptions());
}
