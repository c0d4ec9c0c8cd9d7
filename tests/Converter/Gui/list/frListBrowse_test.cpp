#include "list/frListBrowse.h"
#include "framework/RunningJobs.h"

#include "ConvMan.h"
#include "FileList.h"
#include "list/FileListTestSupport.h"
#include "FilterProp.h"
#include "framework/GuiClock.h"
#include "GuiTestSupport.h"
#include "MessageBus.h"
#include "PIDLAPI.h"
#include "TestSupport.h"
#include "XMLIni.h"
#include "ZipTestWriter.h"
#include "dmProject.h"
#include "list/EnumProgressDlg.h"
#include "xXML.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

class TTestListFrame : public TListBrowseFrame
{
public:
    QStringList Opened;

protected:
    void OpenFile(const QString &FileName) override { Opened << FileName; }
};

class ListBrowseTest : public ::testing::Test
{
protected:
    void SetUp() override { Root = Dir.path() + u'/'; }

    // A frame in the layout, shown and active; "order" shows the user order.
    std::unique_ptr<TTestListFrame> MakeFrame(const char *Options = "")
    {
        auto frame = std::make_unique<TTestListFrame>();
        TxmlParser parser;
        parser.LoadFromBytes(QByteArray("<browse options=\"") + Options + "\"/>");
        const auto root = parser.TakeRoot();
        frame->Init(root->FindNode(QStringLiteral("browse")));
        frame->resize(760, 360);
        frame->show();
        frame->ActiveChanged(true);
        return frame;
    }

    static void Open(TListBrowseFrame &Frame, const QString &Folder) { Frame.FolderChanged(PathToPIDL(Folder)); }

    // The shown rows' names (the filter row's text for it).
    static QStringList Shown(TListBrowseFrame &Frame)
    {
        QStringList names;
        TFileViewTree *view = Frame.View();
        for (int row = 0; row < view->Model()->rowCount(); ++row)
            names << view->CellText(view->RowNode(row), view->MainColumn());
        return names;
    }

    static int NodeNamed(TListBrowseFrame &Frame, const QString &Name)
    {
        TFileViewTree *view = Frame.View();
        for (int node = 0; node < view->NodeCount(); ++node)
            if (view->CellText(node, view->MainColumn()) == Name)
                return node;
        return TFileViewTree::NoNode;
    }

    static void Select(TListBrowseFrame &Frame, const QStringList &Names)
    {
        TFileViewTree *view = Frame.View();
        view->selectionModel()->clearSelection();
        for (const QString &name : Names) {
            const QModelIndex index = view->Model()->index(view->NodeRow(NodeNamed(Frame, name)), 0);
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    static void SetChecks(TListBrowseFrame &Frame, const QStringList &Names)
    {
        TFileViewTree *view = Frame.View();
        for (int node = 0; node < view->NodeCount(); ++node)
            view->SetCheckState(node, Names.contains(view->CellText(node, view->MainColumn())) ? Qt::Checked : Qt::Unchecked);
    }

    QStringList JobFiles(TListBrowseFrame &Frame)
    {
        TFileList list;
        Frame.PopulateList(list);
        QStringList files;
        for (int i = 0; i < list.Count(); ++i)
            files << list.GetPath(i).mid(Root.size());
        return files;
    }

    TGuiTestServices Services;
    TTestFileStoreClass StoreClass;
    TClockSpeed Speed{1000};
    QTemporaryDir Dir;
    QString Root;
};

} // namespace

TEST_F(ListBrowseTest, ListsFoldersFirstInNaturalOrderWithDetails)
{
    MakeTestFile(Root + "file10.eml", "Tenth message");
    MakeTestFile(Root + "file2.eml", "Second message", 1);
    MakeTestFile(Root + "Notes.txt", "plain notes");
    QDir().mkpath(Root + "b");
    auto frame = MakeFrame("order");
    Open(*frame, Root);
    EXPECT_EQ(Shown(*frame), (QStringList{"b", "file2.eml", "file10.eml", "Notes.txt"}));
    TFileViewTree *view = frame->View();
    // The user order numbers the rows as shown, and the list sorts by it.
    EXPECT_EQ(view->SortField(), QStringLiteral("OrderID"));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(view->CellText(view->RowNode(row), view->ColByName("OrderID")), QString::number(row + 1));
    ASSERT_TRUE(WaitUntil([&] { return frame->UpdateFinished(); }));
    EXPECT_EQ(view->CellText(NodeNamed(*frame, "file10.eml"), view->ColByName("Subject")), QStringLiteral("Tenth message"));
    // A folder row shows its name and its number only.
    EXPECT_EQ(view->CellText(NodeNamed(*frame, "b"), view->ColByName("FileType")), QString());
    // A recent file is marked new.
    EXPECT_TRUE(view->NodeFlags(NodeNamed(*frame, "file2.eml")) & figNew);
    EXPECT_FALSE(view->NodeFlags(NodeNamed(*frame, "file10.eml")) & figNew);
    view->SetFocusedNode(NodeNamed(*frame, "file2.eml"));
    Snapshot(frame.get(), QStringLiteral("list"));
}

// A folder that takes a while to list (a slow disk): the window takes its
// events every few tens of milliseconds while the folder is listed (a
// timer of the window fires far more often than once per 100 ms), and the
// list shows every file when the listing returns. So also when the folder
// is picked while the frame takes its events in a pump of its own (the
// details of the folder before still arriving): the listing's pumps are
// its own, and the frame's pumps take events as before once it has ended.
TEST_F(ListBrowseTest, TheWindowTakesItsEventsOftenWhileAFolderIsListed)
{
    for (int i = 0; i < 150; ++i)
        MakeTestFile(Root + QStringLiteral("S/s%1.eml").arg(i));
    MakeTestFile(Root + "B/b.eml");
    auto frame = MakeFrame();
    for (const bool insidePump : {false, true}) {
        SCOPED_TRACE(insidePump ? "picked inside the frame's own pump" : "picked");
        Open(*frame, Root + "B");
        GuiClock::SetSpeed(1); // the window's periods as a user has them
        TTestFileStore::AllowFileDelay = 3;
        int turns = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (frame->InProcess())
                ++turns; // a timer fires once per turn of the events
        });
        qint64 took = 0;
        const auto list = [&] {
            QElapsedTimer clock;
            clock.start();
            Open(*frame, Root + "S");
            took = clock.elapsed();
        };
        tick.start();
        if (insidePump) {
            QMetaObject::invokeMethod(frame.get(), list, Qt::QueuedConnection);
            ASSERT_TRUE(frame->PumpMessages()); // the folder is picked, and listed, in here
        } else {
            list();
        }
        tick.stop();
        TTestFileStore::AllowFileDelay = 0;
        GuiClock::SetSpeed(1000);
        EXPECT_GE(took, 400);
        // One turn per 100 ms and more would be a window that answers late.
        EXPECT_GE(turns, took / 90) << took << " ms";
        EXPECT_EQ(Shown(*frame).size(), 150);
        bool fired = false;
        QMetaObject::invokeMethod(frame.get(), [&] { fired = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(frame->PumpMessages());
        EXPECT_TRUE(fired);
    }
}

// The end of a listing is pieces with events between them: the complete
// list is shown before the details are asked for, so a large folder's
// order, load and the start of its details never add up to one stall.
TEST_F(ListBrowseTest, TheCompleteListIsShownWithEventsTakenBeforeItsDetailsStart)
{
    for (int i = 0; i < 150; ++i)
        MakeTestFile(Root + QStringLiteral("S/s%1.eml").arg(i));
    MakeTestFile(Root + "B/b.eml");
    auto frame = MakeFrame();
    Open(*frame, Root + "B");
    bool shownBeforeDetails = false;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (frame->InProcess() && !frame->Store()->IsUpdating() && Shown(*frame).size() == 150)
            shownBeforeDetails = true;
    });
    tick.start();
    Open(*frame, Root + "S");
    tick.stop();
    EXPECT_TRUE(shownBeforeDetails);
    EXPECT_EQ(Shown(*frame).size(), 150);
}

// A large folder shows the rows found first while the rest is read, a
// view's worth even when its first file came late; what the user does with
// them meanwhile (a file checked, another focused, "Check all") is still
// so when the complete list replaces them.
TEST_F(ListBrowseTest, WhatTheUserDidWithTheFirstRowsShownSurvivesTheCompleteList)
{
    for (int i = 0; i < 120; ++i)
        MakeTestFile(Root + QStringLiteral("S/s%1.eml").arg(i));
    MakeTestFile(Root + "B/b.eml");
    auto frame = MakeFrame();
    TFileViewTree *view = frame->View();
    const auto checked = [&] {
        QStringList names;
        for (int node = 0; node < view->NodeCount(); ++node)
            if (view->CheckState(node) == Qt::Checked)
                names << view->CellText(node, view->MainColumn());
        return names;
    };
    struct TCase
    {
        const char *What;
        bool CheckAll;
    } cases[] = {{"a file checked, another focused", false}, {"Check all", true}};
    for (const TCase &c : cases) {
        Open(*frame, Root + "B");
        GuiClock::SetSpeed(1); // the first rows are shown after a user's wait
        TTestFileStore::AllowFileDelay = 4;
        TTestFileStore::NextFileDelay = 300;
        QString checkedName, focusedName;
        qsizetype firstShown = 0;
        QTimer user;
        user.setInterval(1);
        QObject::connect(&user, &QTimer::timeout, [&] {
            const QStringList shown = Shown(*frame);
            // (Until then the view keeps the one row of the folder before.)
            if (firstShown == 0 && frame->InProcess() && shown.size() > 1)
                firstShown = shown.size();
            if (!checkedName.isEmpty() || !frame->InProcess() || shown.size() < 3 || shown.size() > 100)
                return;
            checkedName = shown[1];
            focusedName = shown[2];
            if (c.CheckAll)
                frame->CheckAll(true);
            else
                view->CheckNode(NodeNamed(*frame, checkedName), Qt::Checked);
            view->SetFocusedNode(NodeNamed(*frame, focusedName));
        });
        user.start();
        Open(*frame, Root + "S");
        user.stop();
        TTestFileStore::AllowFileDelay = 0;
        GuiClock::SetSpeed(1000);
        ASSERT_FALSE(checkedName.isEmpty()) << c.What << ": no rows were shown while the folder was read";
        // The first rows shown fill the view, not one row found alone.
        EXPECT_GE(firstShown, view->viewport()->height() / view->NodeHeight()) << c.What;
        ASSERT_TRUE(WaitUntil([&] { return !frame->InProcess(); }));
        QTest::qWait(50);
        ASSERT_EQ(Shown(*frame).size(), 120) << c.What;
        if (c.CheckAll) {
            EXPECT_EQ(checked().size(), 120) << c.What;
            EXPECT_TRUE(view->Header()->Checked()) << c.What;
        } else {
            EXPECT_EQ(checked(), QStringList{checkedName}) << c.What;
        }
        EXPECT_EQ(view->CellText(view->FocusedNode(), view->MainColumn()), focusedName) << c.What;
        frame->CheckAll(false);
    }
}

// A large folder's complete list is made while the rows shown first stay
// shown and take input: a row the user focuses once the folder has been
// read, before the complete list replaces those rows, keeps the focus.
TEST_F(ListBrowseTest, ARowFocusedWhileALargeListIsMadeKeepsTheFocus)
{
    const int count = TFileViewTree::LargeRows + 100;
    for (int i = 0; i < count; ++i)
        MakeTestFile(Root + QStringLiteral("L/l%1.eml").arg(i));
    MakeTestFile(Root + "B/b.eml");
    auto frame = MakeFrame();
    TFileViewTree *view = frame->View();
    Open(*frame, Root + "B");
    QString focusedName;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        const int rows = view->Model()->rowCount();
        if (!focusedName.isEmpty() || !frame->InProcess() || frame->Store()->Data()->RecordCount() < count || rows < 3
            || rows >= count)
            return;
        focusedName = view->CellText(view->RowNode(2), view->MainColumn());
        view->SetFocusedNode(view->RowNode(2));
    });
    user.start();
    Open(*frame, Root + "L");
    user.stop();
    ASSERT_FALSE(focusedName.isEmpty()) << "the rows shown first were gone when the folder had been read";
    ASSERT_TRUE(WaitUntil([&] { return !frame->InProcess(); }));
    QTest::qWait(50);
    EXPECT_EQ(view->Model()->rowCount(), count);
    EXPECT_EQ(view->CellText(view->FocusedNode(), view->MainColumn()), focusedName);
}

TEST_F(ListBrowseTest, AFolderPickedDuringAListingWaitsForItsEnd)
{
    for (int i = 0; i < 40; ++i)
        MakeTestFile(Root + QStringLiteral("A/a%1.eml").arg(i));
    MakeTestFile(Root + "B/b.eml");
    auto frame = MakeFrame();
    TTestFileStore::AllowFileDelay = 3; // A takes a while
    struct TCase
    {
        const char *What;
        QStringList Requests; // made while A is being listed
        const char *Listed; // the folder listed in the end
    } cases[] = {
        {"B waits and is listed after A", {"B"}, "B"},
        {"A again cancels the wait for B", {"B", "A"}, "A"},
    };
    for (const TCase &c : cases) {
        Open(*frame, Root + "B"); // start elsewhere, so that A is new
        bool asked = false;
        QTimer requester;
        requester.setInterval(1);
        QObject::connect(&requester, &QTimer::timeout, [&] {
            if (asked || !frame->InProcess())
                return;
            asked = true;
            for (const QString &folder : c.Requests)
                Open(*frame, Root + folder);
        });
        requester.start();
        Open(*frame, Root + "A");
        requester.stop();
        EXPECT_TRUE(asked) << c.What;
        // Whatever waits runs on its timer after the listing of A.
        QTest::qWait(50);
        ASSERT_TRUE(WaitUntil([&] { return !frame->InProcess(); }));
        QTest::qWait(50);
        EXPECT_EQ(GetPIDLPath(frame->CurrentPIDL()), Root + QString::fromLatin1(c.Listed)) << c.What;
        EXPECT_EQ(Shown(*frame).size(), QString::fromLatin1(c.Listed) == "B" ? 1 : 40) << c.What;
    }
    TTestFileStore::AllowFileDelay = 0;
}

TEST_F(ListBrowseTest, JobFilesFollowChecksThenSelectionThenFocus)
{
    for (const char *name : {"a.eml", "b.eml", "c.eml", "d.eml", "e.eml", "invoice.eml"})
        MakeTestFile(Root + name);
    QDir().mkpath(Root + "empty");
    auto frame = MakeFrame();
    Open(*frame, Root);
    struct TCase
    {
        const char *What;
        QStringList Checked;
        QStringList Selected;
        const char *Focused;
        const char *Search;
        QStringList Expected;
    } cases[] = {
        {"checked rows win over the selection", {"a.eml", "b.eml"}, {"c.eml", "d.eml", "e.eml"}, "c.eml", "", {"a.eml", "b.eml"}},
        {"the selection without checks", {}, {"c.eml", "d.eml", "e.eml"}, "c.eml", "", {"c.eml", "d.eml", "e.eml"}},
        {"the focused row without either", {}, {}, "d.eml", "", {"d.eml"}},
        // A checked folder without files chooses nothing: the selection and
        // the focused row must never slip into the job.
        {"a checked empty folder", {"empty"}, {"c.eml"}, "c.eml", "", {}},
        // Checked rows that the search hides are left out.
        {"checked rows hidden by the search", {"a.eml", "invoice.eml"}, {"c.eml"}, "invoice.eml", "inv", {"invoice.eml"}},
        {"every checked row hidden", {"a.eml"}, {"invoice.eml"}, "invoice.eml", "inv", {}},
    };
    for (const TCase &c : cases) {
        frame->SearchEdit()->setText(QString::fromLatin1(c.Search));
        frame->SearchHelper()->Search();
        SetChecks(*frame, c.Checked);
        frame->View()->SetFocusedNode(NodeNamed(*frame, QString::fromLatin1(c.Focused)), false);
        Select(*frame, c.Selected);
        EXPECT_EQ(JobFiles(*frame), c.Expected) << c.What;
    }
}

TEST_F(ListBrowseTest, CheckedFoldersExpandIntoTheirFiles)
{
    MakeTestFile(Root + "box/x10.eml");
    MakeTestFile(Root + "box/x2.eml");
    MakeTestFile(Root + "box/inner/y.eml");
    MakeTestFile(Root + "box/.hidden/z.eml");
    MakeTestFile(Root + "top.eml");
    // A link back to a parent makes no loop.
    QFile::link(Root + "box", Root + "box/inner/back");
    auto frame = MakeFrame();
    Open(*frame, Root);
    SetChecks(*frame, {"box", "top.eml"});
    TFileList list;
    frame->PopulateList(list);
    QStringList files;
    for (int i = 0; i < list.Count(); ++i)
        files << list.GetPath(i).mid(Root.size());
    EXPECT_EQ(files, (QStringList{"box/.hidden/z.eml", "box/inner/y.eml", "box/x2.eml", "box/x10.eml", "top.eml"}));
    EXPECT_EQ(list.BasePath(), Root);
    EXPECT_EQ(list.Tag(), reinterpret_cast<intptr_t>(static_cast<TDataStore *>(frame->Store())));
    // The checked set is remembered for this folder.
    EXPECT_TRUE(frame->RestoreLastItem()->isEnabled());
}

TEST_F(ListBrowseTest, CancellingTheProgressWindowEndsThePreparationQuietly)
{
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 100; ++i)
            MakeTestFile(Root + QStringLiteral("f%1/m%2.eml").arg(f).arg(i));
    auto frame = MakeFrame();
    Open(*frame, Root);
    SetChecks(*frame, {"f0", "f1", "f2"});
    // The window shows after half a second of work; its close box cancels.
    bool closed = false;
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TEnumerateFilesProgressDialog *>(w); dialog && dialog->isVisible() && !closed) {
                EXPECT_TRUE(JobsRunning()); // the main window rests meanwhile
                Snapshot(dialog, QStringLiteral("progress"));
                dialog->close();
                closed = true;
            }
    });
    closer.start();
    TClockSpeed slow(1); // the window's 500 ms
    TTestFileStore::AllowFileDelay = 5;
    TFileList list;
    try {
        frame->PopulateList(list);
        ADD_FAILURE() << "not cancelled";
    } catch (const EAbort &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Enum files cancel"));
    }
    TTestFileStore::AllowFileDelay = 0;
    EXPECT_TRUE(closed);
    EXPECT_LT(list.Count(), 300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ListBrowseTest, RestoreLastSelectionBelongsToItsFolder)
{
    MakeTestFile(Root + "A/one.eml");
    MakeTestFile(Root + "A/two.eml");
    MakeTestFile(Root + "B/three.eml");
    auto frame = MakeFrame();
    Open(*frame, Root + "A");
    EXPECT_FALSE(frame->RestoreLastItem()->isEnabled());
    SetChecks(*frame, {"two.eml"});
    JobFiles(*frame);
    EXPECT_TRUE(frame->RestoreLastItem()->isEnabled());
    Open(*frame, Root + "B");
    EXPECT_FALSE(frame->RestoreLastItem()->isEnabled());
    Open(*frame, Root + "A");
    ASSERT_TRUE(frame->RestoreLastItem()->isEnabled());
    EXPECT_EQ(frame->View()->CheckState(NodeNamed(*frame, "two.eml")), Qt::Unchecked);
    frame->RestoreLastItem()->trigger();
    EXPECT_EQ(frame->View()->CheckState(NodeNamed(*frame, "two.eml")), Qt::Checked);
    EXPECT_EQ(frame->View()->CheckState(NodeNamed(*frame, "one.eml")), Qt::Unchecked);
}

TEST_F(ListBrowseTest, CtrlWheelChangesTheFontWithinBounds)
{
    MakeTestFile(Root + "a.eml");
    auto frame = MakeFrame();
    Open(*frame, Root);
    TFileViewTree *view = frame->View();
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(20, 40), view->viewport()->mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    frame->SetFontSize(23);
    const int width = view->columnWidth(view->MainColumn());
    wheel(120);
    EXPECT_EQ(view->font().pointSize(), 24);
    EXPECT_EQ(view->columnWidth(view->MainColumn()), qRound(width * 24 / 23.0));
    wheel(120);
    EXPECT_EQ(view->font().pointSize(), 24);
    EXPECT_GE(view->NodeHeight(), QFontMetrics(view->font()).height());
    Snapshot(frame.get(), QStringLiteral("large"));
    frame->SetFontSize(9);
    wheel(-120);
    EXPECT_EQ(view->font().pointSize(), 8);
    wheel(-120);
    EXPECT_EQ(view->font().pointSize(), 8);
    EXPECT_EQ(view->NodeHeight(), TFileViewTree::DefaultNodeHeight);
}

TEST_F(ListBrowseTest, DetailsArrivingWhileSortedByADetailColumn)
{
    for (int i = 0; i < 6; ++i)
        MakeTestFile(Root + QStringLiteral("m%1.eml").arg(i), QByteArray("Subject ") + char('f' - i));
    auto frame = MakeFrame();
    TFileViewTree *view = frame->View();
    // Sorted by name, arriving details never need a resort.
    Open(*frame, Root);
    ASSERT_TRUE(WaitUntil([&] { return frame->UpdateFinished(); }));
    EXPECT_EQ(view->ColumnProgress(), nullptr);

    view->SetSortField(QStringLiteral("Subject"));
    TestGate().Close();
    Open(*frame, Root);
    // While details are held back the spinner turns in the sort column.
    ASSERT_TRUE(WaitUntil([&] { return view->ColumnProgress() != nullptr; }));
    EXPECT_EQ(view->ColumnProgress()->Column(), view->ColByName("Subject"));
    Snapshot(frame.get(), QStringLiteral("spinner"));
    TestGate().Open();
    ASSERT_TRUE(WaitUntil([&] { return frame->UpdateFinished(); }));
    // The finish resorted the list by the details and stopped the spinner.
    EXPECT_EQ(view->ColumnProgress(), nullptr);
    EXPECT_EQ(Shown(*frame), (QStringList{"m5.eml", "m4.eml", "m3.eml", "m2.eml", "m1.eml", "m0.eml"}));
}

TEST_F(ListBrowseTest, TheFirstRowIsPreviewedAndARefreshKeepsTheFocus)
{
    MakeTestFile(Root + "a.eml");
    MakeTestFile(Root + "b.eml");
    MakeTestFile(Root + "c.eml");
    auto frame = MakeFrame();
    QStringList reported;
    frame->SetOnFileChange([&](QObject *, const QString &FileName) { reported << FileName.mid(Root.size()); });
    Open(*frame, Root);
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported, QStringList{"a.eml"});
    frame->View()->SetFocusedNode(NodeNamed(*frame, "c.eml"));
    ASSERT_TRUE(WaitUntil([&] { return reported.size() == 2; }));
    reported.clear();
    // The same folder again: the focused file stays, and only it is reported.
    Open(*frame, Root);
    EXPECT_EQ(frame->View()->FocusedNode(), NodeNamed(*frame, "c.eml"));
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }));
    QTest::qWait(20);
    EXPECT_EQ(reported, QStringList{"c.eml"});
}

TEST_F(ListBrowseTest, AClickOrASingleStepPreviewsAtOnceWhileScrollingWaits)
{
    for (const char *name : {"a.eml", "b.eml", "c.eml", "d.eml", "e.eml"})
        MakeTestFile(Root + name);
    auto frame = MakeFrame();
    QStringList reported;
    frame->SetOnFileChange([&](QObject *, const QString &FileName) { reported << FileName.mid(Root.size()); });
    Open(*frame, Root);
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }));
    reported.clear();
    TClockSpeed real(1); // steps of a test must fall within the delay
    TFileViewTree *view = frame->View();
    view->setFocus();

    // A click reports during the click itself.
    const QRect rect = view->visualRect(view->Model()->index(view->NodeRow(NodeNamed(*frame, "c.eml")), view->MainColumn()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(reported, QStringList{"c.eml"});

    // A single step too; the next step right after it is scrolling and waits.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(reported, (QStringList{"c.eml", "d.eml"}));
    QTest::keyClick(view, Qt::Key_Down);
    const qint64 stepped = GuiClock::TickCount();
    EXPECT_EQ(reported.size(), 2);
    ASSERT_TRUE(WaitUntil([&] { return reported.size() == 3; }));
    EXPECT_EQ(reported.last(), QStringLiteral("e.eml"));
    EXPECT_GE(GuiClock::TickCount() - stepped, TBrowseFrame::FocusDelay * 95 / 100);

    // A held key waits however long ago the last step was; Enter previews
    // the waiting row at once, and the delay then reports nothing more.
    // Enter opens the row as a double click does.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(view, &held);
    EXPECT_EQ(reported.size(), 3);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(reported.last(), QStringLiteral("d.eml"));
    EXPECT_EQ(frame->Opened, QStringList{Root + "d.eml"});
    QTest::qWait(TBrowseFrame::FocusDelay + 100);
    EXPECT_EQ(reported.size(), 4);
}

TEST_F(ListBrowseTest, FilterRowAndItsDoubleClick)
{
    MakeTestFile(Root + "a.eml");
    MakeTestFile(Root + "b.txt");
    MakeTestFile(Root + "invoice-7.eml");
    MakeTestFile(Root + "invoices/other.eml");
    auto frame = MakeFrame();
    TFilterProperties filter(QStringLiteral("eml"));
    frame->FilterChanged(&filter);
    Open(*frame, Root);
    const QString caption = frame->View()->FilterCaption();
    EXPECT_EQ(Shown(*frame), (QStringList{"invoices", "a.eml", "invoice-7.eml", caption}));
    // The filter row is last also in a descending order.
    frame->View()->SetSortColumn(frame->View()->MainColumn(), Qt::DescendingOrder);
    EXPECT_EQ(Shown(*frame).last(), caption);
    Snapshot(frame.get(), QStringLiteral("filtered"));

    // Its double click lists every file, and it goes.
    TFileViewTree *view = frame->View();
    const QModelIndex filterRow = view->Model()->index(view->NodeRow(NodeNamed(*frame, caption)), 0);
    view->setCurrentIndex(filterRow);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(filterRow).center());
    ASSERT_TRUE(WaitUntil([&] { return Shown(*frame).contains("b.txt"); }));
    EXPECT_FALSE(Shown(*frame).contains(caption));

    // With the mask "*" the advanced conditions still apply, and they look
    // at the file's name, not at its folders.
    TFilterProperties all(QStringLiteral("*"));
    all.SetNameContains(QStringLiteral("invoice"));
    frame->View()->SetSortColumn(frame->View()->MainColumn(), Qt::AscendingOrder);
    frame->FilterChanged(&all);
    Open(*frame, Root + "invoices");
    EXPECT_EQ(Shown(*frame), QStringList{frame->View()->FilterCaption()});
    Open(*frame, Root);
    EXPECT_EQ(Shown(*frame), (QStringList{"invoices", "invoice-7.eml", caption}));
}

TEST_F(ListBrowseTest, DoubleClicksOpenFoldersAndHandFilesToTheDesktop)
{
    MakeTestFile(Root + "a.eml");
    QDir().mkpath(Root + "sub");
    auto frame = MakeFrame();
    QString asked;
    frame->SetOnFolderChange([&](QObject *, const QString &Folder) { asked = Folder; });
    Open(*frame, Root);
    TFileViewTree *view = frame->View();
    for (const char *name : {"a.eml", "sub"}) {
        const QModelIndex index = view->Model()->index(view->NodeRow(NodeNamed(*frame, name)), view->MainColumn());
        view->setCurrentIndex(index);
        QRect rect = view->visualRect(index);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10, rect.center().y()));
    }
    EXPECT_EQ(frame->Opened, QStringList{Root + "a.eml"});
    ASSERT_TRUE(WaitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, Root + "sub/");
}

TEST_F(ListBrowseTest, CheckCommandsAndTheirMirrorInAnotherFrame)
{
    for (const char *name : {"a.eml", "b.eml", "c.eml", "d.eml", "sub/hidden1.eml", "sub/hidden2.eml"})
        MakeTestFile(Root + name);
    auto frame = MakeFrame();
    auto other = MakeFrame();
    Open(*frame, Root);
    other->ActiveChanged(true);
    TFileViewTree *view = frame->View();
    frame->activateWindow();
    QApplication::setActiveWindow(frame.get());
    auto checked = [](TListBrowseFrame &f) {
        QStringList names;
        for (int node : f.View()->NodesInOrder())
            if (f.View()->CheckState(node) == Qt::Checked)
                names << f.View()->CellText(node, f.View()->MainColumn());
        return names;
    };
    Select(*frame, {"b.eml", "c.eml"});
    frame->CheckItem()->trigger();
    EXPECT_EQ(checked(*frame), (QStringList{"b.eml", "c.eml"}));
    EXPECT_EQ(checked(*other), (QStringList{"b.eml", "c.eml"}));
    // Space: the first selected row decides.
    view->setFocus();
    Select(*frame, {"c.eml", "d.eml"});
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(checked(*frame), QStringList{"b.eml"});
    // Ctrl+A checks every file row, never the folder row: a job then
    // takes the files the list shows and none from the folder beneath.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(checked(*frame), (QStringList{"a.eml", "b.eml", "c.eml", "d.eml"}));
    EXPECT_EQ(checked(*other).size(), 4);
    EXPECT_EQ(JobFiles(*frame), (QStringList{"a.eml", "b.eml", "c.eml", "d.eml"}));
    frame->UncheckAllItem()->trigger();
    EXPECT_TRUE(checked(*frame).isEmpty());
    EXPECT_TRUE(checked(*other).isEmpty());
    // Check all checks what the search leaves shown.
    frame->SearchEdit()->setText(QStringLiteral("a"));
    frame->SearchHelper()->Search();
    frame->CheckAllItem()->trigger();
    EXPECT_EQ(checked(*frame), QStringList{"a.eml"});
}

TEST_F(ListBrowseTest, MoveAndDragInTheUserOrder)
{
    for (const char *name : {"a.eml", "b.eml", "c.eml", "d.eml"})
        MakeTestFile(Root + name);
    auto frame = MakeFrame("order");
    Open(*frame, Root);
    ASSERT_TRUE(frame->CanReorder());
    TFileViewTree *view = frame->View();
    frame->activateWindow();
    QApplication::setActiveWindow(frame.get());
    view->SetFocusedNode(NodeNamed(*frame, "a.eml"));
    EXPECT_FALSE(frame->MoveUpItem()->isEnabled());
    EXPECT_TRUE(frame->MoveDownItem()->isEnabled());
    frame->MoveDownItem()->trigger();
    EXPECT_EQ(Shown(*frame), (QStringList{"b.eml", "a.eml", "c.eml", "d.eml"}));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Shown(*frame), (QStringList{"a.eml", "b.eml", "c.eml", "d.eml"}));
    view->SetFocusedNode(NodeNamed(*frame, "d.eml"));
    EXPECT_FALSE(frame->MoveDownItem()->isEnabled());
    frame->MoveDownItem()->trigger();
    EXPECT_EQ(Shown(*frame).last(), QStringLiteral("d.eml"));
    // Two rows dropped on the third follow it.
    view->ProcessDragDrop({NodeNamed(*frame, "a.eml"), NodeNamed(*frame, "b.eml")}, NodeNamed(*frame, "c.eml"));
    EXPECT_EQ(Shown(*frame), (QStringList{"c.eml", "a.eml", "b.eml", "d.eml"}));
    Snapshot(frame.get(), QStringLiteral("order"));
}

TEST_F(ListBrowseTest, SettingsKeepColumnsAndSubfolders)
{
    MakeTestFile(Root + "a.eml");
    QDir().mkpath(Root + "sub");
    QTemporaryDir settings;
    const QString file = settings.filePath(QStringLiteral("desktop.xml"));
    {
        auto frame = MakeFrame();
        Open(*frame, Root);
        TFileViewTree *view = frame->View();
        view->setColumnWidth(view->ColByName("FileType"), 77);
        // The header menu hides a column.
        for (QAction *item : frame->HeadersMenu()->actions())
            if (view->ColumnField(item->data().toInt())->FieldName() == u"FileSize")
                item->trigger();
        EXPECT_TRUE(view->isColumnHidden(view->ColByName("FileSize")));
        frame->IncludeSubfoldersItem()->trigger();
        EXPECT_FALSE(Shown(*frame).contains("sub"));
        TXMLIni ini(file);
        frame->Save(ini);
        ini.Flush();
    }
    TXMLIni ini(file);
    // A column without a "_visible" value keeps its field's default.
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\files\\Headers"), false));
    ini.GetKeyNode()->SetValues(QStringLiteral("ModifyDate_visible"), QString());
    auto frame = MakeFrame();
    frame->Load(ini);
    TFileViewTree *view = frame->View();
    EXPECT_EQ(view->columnWidth(view->ColByName("FileType")), 77);
    EXPECT_TRUE(view->isColumnHidden(view->ColByName("FileSize")));
    EXPECT_FALSE(view->isColumnHidden(view->ColByName("ModifyDate")));
    EXPECT_FALSE(frame->IncludeSubfoldersItem()->isChecked());
    Open(*frame, Root);
    EXPECT_EQ(Shown(*frame), QStringList{"a.eml"});
}

TEST_F(ListBrowseTest, NavigationFromThePreview)
{
    MakeTestFile(Root + "a.eml");
    MakeTestFile(Root + "b.eml");
    auto frame = MakeFrame();
    QStringList reported;
    frame->SetOnFileChange([&](QObject *, const QString &FileName) { reported << FileName.mid(Root.size()); });
    Open(*frame, Root);
    auto ask = [&](const char *Subject) {
        auto cell = Services.Bus().CreateOutputValue(QVariant(QStringLiteral("unset")));
        Services.Bus().Publish(QString::fromLatin1(Subject), QVariant::fromValue(cell));
        return cell->GetValue();
    };
    EXPECT_EQ(ask("file.can.prev"), QVariant(false));
    EXPECT_EQ(ask("file.can.next"), QVariant(true));
    EXPECT_EQ(ask("file.next"), QVariant(true));
    // Reported at once, without the focus delay.
    EXPECT_EQ(reported.last(), QStringLiteral("b.eml"));
    EXPECT_EQ(ask("file.next"), QVariant(false));
    EXPECT_EQ(ask("store.recno"), QVariant(frame->View()->NodeRecNo(NodeNamed(*frame, "b.eml"))));
}

TEST(ListBrowseRegistry, TheFrameIsRegisteredByName)
{
    RegisterListBrowse();
    const TClassRef ref = GetRegisteredClass(QStringLiteral("listbrowse"));
    ASSERT_TRUE(ref);
    EXPECT_TRUE(ref.MetaObject->inherits(&TFileBrowseFrame::staticMetaObject));
}

// The rows' menu offers what the window does with rows (its commands come
// from the window), opening and showing the file, and checks; moves only
// with the user order.
TEST_F(ListBrowseTest, TheRowsMenuOffersTheCommandsForTheRows)
{
    MakeTestFile(Root + "a.eml");
    MakeTestFile(Root + "b.eml");
    auto frame = MakeFrame();
    Open(*frame, Root);
    QAction copy(QStringLiteral("Copy"));
    QAction print(QStringLiteral("Print"));
    frame->SetRowCommands([&] { return QList<QAction *>{&copy, &print}; });
    frame->View()->SetFocusedNode(NodeNamed(*frame, "b.eml"));
    frame->BuildRowMenu();
    QStringList captions;
    for (QAction *item : frame->OrderMenu()->actions())
        if (!item->isSeparator())
            captions << item->text();
    EXPECT_EQ(captions, (QStringList{"Open", "Show in Folder", "Copy", "Print", "Check", "Uncheck"}));
    EXPECT_TRUE(frame->OpenRowItem()->isEnabled());
    frame->OpenRowItem()->trigger();
    EXPECT_EQ(frame->Opened, QStringList{Root + "b.eml"});
    frame->OrderMenu()->popup(QPoint(0, 0));
    Snapshot(frame->OrderMenu(), QStringLiteral("rows-menu"));
    frame->OrderMenu()->close();

    // The rows' menu holds the Edit menu's own actions, which are the
    // toolbar's and the window's: one object per command.
    const QList<QAction *> edit = frame->EditSubitems()->actions();
    for (QAction *item : frame->OrderMenu()->actions())
        if (!item->isSeparator()) {
            EXPECT_TRUE(edit.contains(item)) << item->text().toStdString();
        }
    EXPECT_TRUE(edit.contains(&copy) && edit.contains(&print));
    EXPECT_TRUE(edit.contains(frame->CheckAllItem()) && edit.contains(frame->RestoreLastItem()));
    EXPECT_FALSE(frame->OrderMenu()->actions().contains(frame->CheckAllItem()));
    EXPECT_TRUE(frame->SelectToolbar()->actions().contains(frame->CheckItem()));
    EXPECT_TRUE(frame->OrderMenu()->actions().contains(frame->CheckItem()));
    // A command disabled once is disabled everywhere.
    frame->UncheckItem()->setEnabled(false);
    frame->BuildRowMenu();
    for (QAction *item : frame->OrderMenu()->actions())
        if (item->text() == QLatin1String("Uncheck")) {
            EXPECT_FALSE(item->isEnabled());
        }
    frame->UncheckItem()->setEnabled(true);
    // Menus shown again do not pile up separators.
    const int count = frame->EditSubitems()->actions().size();
    frame->EditSubitems();
    frame->BuildRowMenu();
    EXPECT_EQ(frame->EditSubitems()->actions().size(), count);

    auto ordered = MakeFrame("order");
    Open(*ordered, Root);
    ordered->BuildRowMenu();
    captions.clear();
    for (QAction *item : ordered->OrderMenu()->actions())
        if (!item->isSeparator())
            captions << item->text();
    EXPECT_TRUE(captions.contains("Move up") && captions.contains("Move down"));
    // Move up is one action with its key on the toolbar, in both menus and
    // on the list.
    EXPECT_TRUE(ordered->OrderMenu()->actions().contains(ordered->MoveUpItem()));
    EXPECT_TRUE(ordered->SelectToolbar()->actions().contains(ordered->MoveUpItem()));
    EXPECT_TRUE(ordered->EditSubitems()->actions().contains(ordered->MoveUpItem()));
    EXPECT_TRUE(ordered->View()->actions().contains(ordered->MoveUpItem()));
    EXPECT_EQ(ordered->MoveUpItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Up));
}

// Names that differ in letter case are two files, in a folder and inside an
// archive made on Linux: each row is found, focused, checked, handed to the
// preview and remembered as itself.
TEST_F(ListBrowseTest, NamesThatDifferInCaseAreEachTheirOwnRow)
{
    RegisterFileList(); // a job's rows of an archive carry their items, freed with the list
    MakeTestFile(Root + "box/report.eml");
    MakeTestFile(Root + "box/Report.eml");
    ASSERT_TRUE(WriteTestZip(Root + "box.zip", {{"report.eml", "lower"}, {"Report.eml", "upper"}}));
    auto frame = MakeFrame();
    TFileViewTree *view = frame->View();
    const auto name = [&](int Node) { return view->CellText(Node, view->MainColumn()); };
    for (const QString &folder : {Root + "box", Root + "box.zip"}) {
        SCOPED_TRACE(folder.toStdString());
        Open(*frame, folder);
        ASSERT_TRUE(WaitUntil([&] { return Shown(*frame).size() == 2; })) << Shown(*frame).join(u',').toStdString();
        for (const QString &file : {QStringLiteral("report.eml"), QStringLiteral("Report.eml"), QStringLiteral("report.eml")}) {
            const QString path = folder + u'/' + file;
            frame->Locate(path);
            EXPECT_EQ(name(view->FocusedNode()), file);
            frame->LocateStore(path);
            EXPECT_EQ(frame->Store()->fieldFilePath()->AsString(), path);
            if (folder.endsWith(QLatin1String(".zip"))) {
                EXPECT_EQ(GetPIDLPath(frame->CurrentFilePIDL()), path);
            }
        }
        SetChecks(*frame, {});
        frame->CheckFile(folder + "/Report.eml", true);
        EXPECT_EQ(view->CheckState(NodeNamed(*frame, "Report.eml")), Qt::Checked);
        EXPECT_EQ(view->CheckState(NodeNamed(*frame, "report.eml")), Qt::Unchecked);
        // The last job's selection comes back as it was.
        SetChecks(*frame, {"report.eml"});
        JobFiles(*frame);
        SetChecks(*frame, {});
        frame->RestoreLastItem()->trigger();
        EXPECT_EQ(view->CheckState(NodeNamed(*frame, "report.eml")), Qt::Checked);
        EXPECT_EQ(view->CheckState(NodeNamed(*frame, "Report.eml")), Qt::Unchecked);
    }
}
