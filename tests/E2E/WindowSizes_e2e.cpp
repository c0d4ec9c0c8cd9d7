// The main window's sizes as a user changes them, on a desktop with a
// window manager: the preview's height below the list kept when the window
// gets lower and higher again, also over a restart; a pane dragged in a
// narrowed window keeping the width dragged when the window widens and
// after a restart; and a window saved on a larger screen opening whole on
// a small one (1024 x 600), also when it comes back from maximized.
#include "E2EProgram.h"

#include "FolderTreeNames.h"
#include "main/BrannocMain.h"
#include "main/ShellFolderTree.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
#include "preview/frInfo.h"
#include "preview/frMailInfo.h"
#include "XMLIni.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace E2E;

namespace {

// The program's desktop settings, as the program writes them.
QString SettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Halvenport/Quillmont/desktop.xml");
}

class WindowSizes : public TProgramTest
{
protected:
    void SetUp() override
    {
        TProgramTest::SetUp();
        QString error;
        ASSERT_TRUE(FWindowManager.Start(error)) << qPrintable(error);
        ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
        ASSERT_NO_FATAL_FAILURE(StartAfresh());
        OnGui([this] { FDefaultSize = Main()->size(); });
    }

    void TearDown() override
    {
        // The next test starts at the program's own size.
        OnGui([this] {
            if (Main() && Main()->isVisible()) {
                Main()->showNormal();
                Main()->resize(FDefaultSize);
            }
        });
        TProgramTest::TearDown();
    }

    // A folder of one mail, listed and its mail previewed.
    void OpenFolderOfOneMail(const QString &Name)
    {
        const QString folder = FDir.path() + u'/' + Name;
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/first.eml"), SmallMail("First")));
        ASSERT_NO_FATAL_FAILURE(GoTo(folder));
        ASSERT_TRUE(WaitUntil([] { return ListSettled(1) && Main()->pnInfo()->isVisible(); }, 60000));
    }

    // The main window resized as the user drags its frame; false when the
    // size does not come.
    static bool ResizeWindow(const QSize &Size)
    {
        OnGui([Size] { Main()->resize(Size); });
        if (!WaitUntil([Size] { return Main()->size() == Size; }))
            return false;
        return OnGui([] { QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); });
    }

    // The tree's width, and the preview's width (at the right) or height
    // (below the list).
    static void Panes(int &Tree, int &Preview)
    {
        OnGui([&] {
            Tree = Main()->Splitter()->sizes().value(0);
            Preview = Main()->InfoLayout() == ilRight ? Main()->pnInfo()->width() : Main()->pnInfo()->height();
        });
    }

    // A handle of a splitter dragged by Offset with the mouse.
    static bool DragHandle(QSplitter *(*Splitter)(), const QPoint &Offset)
    {
        return DragWidget([Splitter](QWidget *, std::optional<QPoint> &) -> QWidget * { return Splitter()->handle(1); },
                          Offset);
    }
    static QSplitter *TreeSplitter() { return Main()->Splitter(); }
    static QSplitter *PreviewSplitter() { return Main()->pnMain(); }

    // The preview's pane dragged until it is Size wide (at the right) or
    // high (below the list), within a pixel or two; answers what it got.
    static int DragPreviewTo(int Size)
    {
        int tree = 0, preview = 0;
        Panes(tree, preview);
        bool right = true;
        OnGui([&] { right = Main()->InfoLayout() == ilRight; });
        const QPoint offset = right ? QPoint(preview - Size, 0) : QPoint(0, preview - Size);
        if (!DragHandle(&PreviewSplitter, offset))
            return -1;
        WaitUntil([&] {
            Panes(tree, preview);
            return qAbs(preview - Size) <= 3;
        }, 5000);
        // The drag's last moves and its release, through.
        Pause(300);
        Panes(tree, preview);
        return preview;
    }

    // File > Exit, and the program started again.
    static void QuitAndRestart()
    {
        ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
        ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
    }

    TWindowManager FWindowManager;
    QSize FDefaultSize;
};

// Below the list, the preview dragged to 432 px in a window 720 px high;
// the window made 500 px high (the preview gets less), then 720 again: the
// preview is 432 px again. The same after quitting at 500 px and starting
// again, and the settings keep the height wanted, not the one shown.
TEST_F(WindowSizes, ThePreviewsHeightBelowTheListIsKeptOverALowWindowAndARestart)
{
    ASSERT_NO_FATAL_FAILURE(OpenFolderOfOneMail(QStringLiteral("Low")));
    const QSize high(1024, 720), low(1024, 500);
    ASSERT_TRUE(ResizeWindow(high)) << VisibleWindows().toStdString();
    // The layout button "below the list", clicked.
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &) -> QWidget * {
        TInfoLayoutToolbarFrame *frame = Main()->InfoLayoutToolbarFrame();
        if (!frame)
            return nullptr;
        for (QToolButton *button : frame->findChildren<QToolButton *>())
            if (button->defaultAction() == frame->miLayoutBottom() && button->isVisible())
                return button;
        return nullptr;
    }));
    ASSERT_TRUE(WaitUntil([] { return Main()->InfoLayout() == ilBottom; })) << "the layout did not change";
    const int wanted = DragPreviewTo(432);
    ASSERT_NEAR(wanted, 432, 3) << SnapshotScreen(QStringLiteral("not-dragged")).toStdString();
    SnapshotScreen(QStringLiteral("bottom-432"));

    int tree = 0, preview = 0;
    const auto expectWanted = [&](const char *When) {
        EXPECT_TRUE(WaitUntil([&] {
            Panes(tree, preview);
            return preview == wanted;
        }, 5000)) << When << ": preview " << preview << " px high, wanted " << wanted
                  << SnapshotScreen(QStringLiteral("height-lost")).toStdString();
    };
    ASSERT_TRUE(ResizeWindow(low)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil([&] {
        Panes(tree, preview);
        return preview < wanted;
    }, 5000)) << "the low window shows the preview " << preview << " px high";
    int listHeight = 0;
    OnGui([&] { listHeight = Main()->pgMain()->height(); });
    EXPECT_GT(listHeight, 40) << "the list has no room";
    SnapshotScreen(QStringLiteral("bottom-low"));
    ASSERT_TRUE(ResizeWindow(high)) << VisibleWindows().toStdString();
    expectWanted("grown again");

    ASSERT_TRUE(ResizeWindow(low)) << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(QuitAndRestart());
    ASSERT_TRUE(WaitUntil([&] { return Main()->size() == low && ListSettled(1) && Main()->pnInfo()->isVisible(); }, 60000))
        << "not back at 1024 x 500";
    {
        TXMLIni ini(SettingsFile());
        ini.SetDocumentElement(QStringLiteral("Settings"));
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop"), false));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Info"), QString()).section(u',', 1).toInt(), wanted);
    }
    EXPECT_TRUE(WaitUntil([&] {
        Panes(tree, preview);
        return preview < wanted;
    }, 5000)) << "the low window shows the preview " << preview << " px high";
    ASSERT_TRUE(ResizeWindow(high)) << VisibleWindows().toStdString();
    expectWanted("grown after the restart");
    SnapshotScreen(QStringLiteral("bottom-restarted-grown"));

    // Back to the right for the next test.
    OnGui([] { Main()->SwitchInfoLayout(ilRight); });
}

// The tree dragged to 350 px and the preview to 318 px in a window 1024 px
// wide; the window narrowed to 800 px (both give room to the list), the
// preview dragged to 300 px, and the window widened by a pixel: the preview
// keeps its 300 px, the tree gives. So after quitting and starting again
// at that size; and at 1024 px both have their widths again.
TEST_F(WindowSizes, APaneDraggedInANarrowedWindowKeepsItsWidth)
{
    ASSERT_NO_FATAL_FAILURE(OpenFolderOfOneMail(QStringLiteral("Narrow")));
    const QSize wide(1024, 640), narrow(800, 640), wider(801, 640);
    ASSERT_TRUE(ResizeWindow(wide)) << VisibleWindows().toStdString();
    int tree = 0, preview = 0;
    Panes(tree, preview);
    ASSERT_TRUE(DragHandle(&TreeSplitter, QPoint(350 - tree, 0)));
    ASSERT_TRUE(WaitUntil([&] {
        Panes(tree, preview);
        return qAbs(tree - 350) <= 3;
    }, 5000)) << "tree " << tree;
    const int tree0 = tree;
    const int preview0 = DragPreviewTo(318);
    ASSERT_NEAR(preview0, 318, 3);
    Panes(tree, preview);
    ASSERT_EQ(tree, tree0) << "the tree moved with the preview";
    SnapshotScreen(QStringLiteral("wide"));

    ASSERT_TRUE(ResizeWindow(narrow)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil([&] {
        Panes(tree, preview);
        return tree < tree0 && preview < preview0;
    }, 5000)) << "tree " << tree << ", preview " << preview;
    const int wanted = DragPreviewTo(300);
    ASSERT_NEAR(wanted, 300, 3) << SnapshotScreen(QStringLiteral("not-dragged")).toStdString();
    SnapshotScreen(QStringLiteral("narrow-dragged"));

    // The splitter rounds a pane's share of a changed width to the pixel:
    // kept is within one pixel of the drag (taken back is a hundred).
    const auto expectKept = [&](const char *When) {
        // Given time to take it back: it must not.
        Pause(300);
        EXPECT_TRUE(WaitUntil([&] {
            Panes(tree, preview);
            return qAbs(preview - wanted) <= 1;
        }, 5000)) << When << ": preview " << preview << " (dragged to " << wanted << "), tree " << tree
                  << SnapshotScreen(QStringLiteral("drag-lost")).toStdString();
        EXPECT_LT(tree, tree0) << When;
    };
    ASSERT_TRUE(ResizeWindow(wider)) << VisibleWindows().toStdString();
    expectKept("widened by a pixel");

    ASSERT_NO_FATAL_FAILURE(QuitAndRestart());
    ASSERT_TRUE(WaitUntil([&] { return Main()->size() == wider && ListSettled(1) && Main()->pnInfo()->isVisible(); }, 60000))
        << "not back at 801 x 640";
    expectKept("after a restart");
    SnapshotScreen(QStringLiteral("narrow-restarted"));

    // Room for both again: the tree has its width back, the preview keeps
    // the one dragged last.
    ASSERT_TRUE(ResizeWindow(wide)) << VisibleWindows().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        Panes(tree, preview);
        return qAbs(tree - tree0) <= 1 && qAbs(preview - wanted) <= 1;
    }, 5000)) << "tree " << tree << " (had " << tree0 << "), preview " << preview << " (dragged to " << wanted << ")";
}

// Runs the current test again in a program of its own on an X screen of
// Size ("1024x600"), and waits for it: it must pass.
void RunOnScreen(const QString &Size)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    run.setProgram(QCoreApplication::applicationFilePath());
    run.setArguments({QStringLiteral("--gtest_filter=%1.%2")
                          .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ScreenSizeVariable), Size);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start();
    ASSERT_TRUE(run.waitForStarted(10000)) << run.errorString().toStdString();
    const bool ended = run.waitForFinished(400000);
    if (!ended) {
        run.kill();
        run.waitForFinished(10000);
    }
    const QByteArray output = run.readAll();
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    std::fflush(stdout);
    ASSERT_TRUE(ended) << "the run did not end:\n" << output.right(6000).constData();
    EXPECT_EQ(run.exitCode(), 0) << output.right(6000).constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(6000).constData();
}

// What of the window stands out of the screen's free area: the window with
// its frame, the preview, the status bar; empty when nothing does.
QString OutOfScreen()
{
    QString out;
    OnGui([&] {
        const QRect free = Main()->screen()->availableGeometry();
        const auto check = [&](const QString &Name, const QRect &R) {
            if (!free.contains(R))
                out += QStringLiteral("%1 at %2,%3 %4 x %5 (screen %6 x %7); ")
                           .arg(Name)
                           .arg(R.left())
                           .arg(R.top())
                           .arg(R.width())
                           .arg(R.height())
                           .arg(free.width())
                           .arg(free.height());
        };
        check(QStringLiteral("the window"), Main()->frameGeometry());
        const auto global = [](const QWidget *W) { return QRect(W->mapToGlobal(QPoint(0, 0)), W->size()); };
        check(QStringLiteral("the preview"), global(Main()->pnInfo()));
        if (const auto *status = Main()->findChild<QToolBar *>(QStringLiteral("StatusBar")))
            check(QStringLiteral("the status bar"), global(status));
    });
    return out;
}

// A window saved 1200 x 750 on a larger screen, the program started on a
// screen of 1024 x 600: the window, its frame, its preview and its status
// bar are on the screen (it takes its own size there). Saved maximized, it
// opens maximized and comes back from maximized on the screen too.
TEST_F(WindowSizes, AWindowSavedOnALargerScreenOpensWholeOnASmallOne)
{
    if (qEnvironmentVariableIsEmpty(ScreenSizeVariable)) {
        ASSERT_NO_FATAL_FAILURE(RunOnScreen(QStringLiteral("1024x600")));
        return;
    }
    QSize screen;
    OnGui([&] { screen = QGuiApplication::primaryScreen()->geometry().size(); });
    ASSERT_EQ(screen, QSize(1024, 600));
    ASSERT_NO_FATAL_FAILURE(OpenFolderOfOneMail(QStringLiteral("Small")));
    SnapshotScreen(QStringLiteral("own-size"));
    QString key;
    OnGui([&] { key = QStringLiteral("Desktop\\") + Main()->objectName(); });
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "saved maximized" : "saved in its normal state");
        ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
        ASSERT_TRUE(WaitUntil([] { return !Main()->isVisible(); }));
        // The settings as a larger screen left them, written while the
        // program's data are out.
        const auto written = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(RestartProgram(QString(), StepLimit, [written, key, maximized] {
            TXMLIni ini(SettingsFile());
            ini.SetDocumentElement(QStringLiteral("Settings"));
            if (!ini.OpenKey(key, true))
                return;
            ini.WriteRect(QStringLiteral("Rect"), TRect{40, 40, 1240, 790});
            ini.WriteBool(QStringLiteral("Maximize"), maximized);
            *written = ini.Flush();
        })) << VisibleWindows().toStdString();
        ASSERT_TRUE(*written);
        ASSERT_TRUE(WaitUntil([] { return ListSettled(1) && Main()->pnInfo()->isVisible(); }, 60000));
        if (maximized) {
            ASSERT_TRUE(WaitUntil([] { return Main()->isMaximized(); })) << "not maximized";
            SnapshotScreen(QStringLiteral("maximized"));
            OnGui([] { Main()->showNormal(); });
            ASSERT_TRUE(WaitUntil([] { return !Main()->isMaximized(); })) << "still maximized";
        }
        QString out;
        EXPECT_TRUE(WaitUntil([&] { return (out = OutOfScreen()).isEmpty(); }, 5000))
            << out.toStdString() << SnapshotScreen(QStringLiteral("off-screen")).toStdString();
        // The program's own size on this screen (the window manager may
        // take a moment to give a window back from maximized).
        QSize size;
        WaitUntil([&] {
            OnGui([&] { size = Main()->size(); });
            return qAbs(size.width() - 1024 * 4 / 5) <= 40 && qAbs(size.height() - 600 * 4 / 5) <= 40;
        }, 5000);
        EXPECT_NEAR(size.width(), 1024 * 4 / 5, 40);
        EXPECT_NEAR(size.height(), 600 * 4 / 5, 40);
        SnapshotScreen(maximized ? QStringLiteral("back-from-maximized") : QStringLiteral("opened"));
    }
}

// One mail as a mail program saves it: From, To, a subject, a date, a
// text and, when Attachment is given, a small text file attached.
QByteArray SampleMail(const char *From, const char *To, const char *Subject, const char *Date, const char *Body,
                      const char *Attachment = nullptr)
{
    QByteArray head = QByteArray("From: ") + From + "\r\nTo: " + To + "\r\nSubject: " + Subject + "\r\nDate: " + Date
                      + "\r\nMessage-ID: <" + QByteArray(Subject).toHex().left(24) + "@example.org>\r\nMIME-Version: 1.0\r\n";
    const QByteArray text = QByteArray(Body).replace("\n", "\r\n") + "\r\n";
    if (!Attachment)
        return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
    return head + "Content-Type: multipart/mixed; boundary=\"==sample\"\r\n\r\n--==sample\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n"
           + text + "--==sample\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: attachment; filename=\""
           + Attachment + "\"\r\n\r\nWeek;Ships;Tonnes\r\n1;14;5200\r\n2;17;6100\r\n--==sample--\r\n";
}

// The window at its own size on a folder of mails a user keeps, its
// folders beside it in the tree, every one by its name, the first mail
// previewed. Its picture is the README's.
TEST_F(WindowSizes, TheDefaultWindowShowsAFolderOfMailsWithItsFoldersByName)
{
    const QString mail = FDir.path() + QStringLiteral("/Mail");
    const QString inbox = mail + QStringLiteral("/Inbox");
    const struct
    {
        const char *File, *From, *To, *Subject, *Date, *Body, *Attachment;
    } mails[] = {
        {"Harbour figures for the third quarter.eml", "Margarethe Oberholzer <m.oberholzer@example.org>",
         "Ana Lindqvist <ana@example.org>", "Harbour figures for the third quarter", "Tue, 9 Dec 2025 09:12:40 +0100",
         "Dear Ana,\n\nthe figures for the third quarter are attached: more ships than a year ago, and the\n"
         "new quay took a fifth of them.\n\nCould we go through them before Friday's board meeting?\n\nMargarethe",
         "Quarter 3 figures.csv"},
        {"Lunch on Friday.eml", "Christopher Blackwood <chris@example.org>", "Ana Lindqvist <ana@example.org>",
         "Lunch on Friday", "Mon, 8 Dec 2025 12:30:05 +0100", "Ana,\n\nshall we meet at the harbour cafe at one?\n\nChris", nullptr},
        {"Minutes of the board meeting.eml", "Dorothea Vasquez <dorothea@example.org>", "Board <board@example.org>",
         "Minutes of the board meeting", "Fri, 5 Dec 2025 16:45:00 +0100",
         "Hello all,\n\nthe minutes of Tuesday's meeting are attached.\n\nDorothea", "Minutes 2 December.txt"},
        {"Invoice 2041 for the crane repair.eml", "Konstantin Weber <accounts@example.com>", "Ana Lindqvist <ana@example.org>",
         "Invoice 2041 for the crane repair", "Thu, 4 Dec 2025 10:05:12 +0100",
         "Good morning,\n\nplease find invoice 2041 attached.\n\nKind regards,\nKonstantin Weber", "Invoice 2041.txt"},
        {"Holiday schedule.eml", "Annabelle Fairweather <annabelle@example.org>", "Team <team@example.org>",
         "Holiday schedule", "Wed, 3 Dec 2025 08:20:00 +0100", "Hi everyone,\n\nplease add your days off by the 15th.\n\nAnnabelle", nullptr},
        {"New berth timetable.eml", "Margarethe Oberholzer <m.oberholzer@example.org>", "Ana Lindqvist <ana@example.org>",
         "New berth timetable", "Tue, 2 Dec 2025 14:02:33 +0100", "Ana,\n\nthe timetable for January is out.\n\nMargarethe", nullptr},
        {"Re - Quay lighting.eml", "Christopher Blackwood <chris@example.org>", "Ana Lindqvist <ana@example.org>",
         "Re: Quay lighting", "Mon, 1 Dec 2025 11:11:11 +0100", "The electricians come on Thursday.\n\nChris", nullptr},
        {"Report on the crane inspection.eml", "Konstantin Weber <k.weber@example.com>", "Ana Lindqvist <ana@example.org>",
         "Crane inspection report", "Thu, 27 Nov 2025 15:40:00 +0100", "Ana,\n\nthe report is attached.\n\nKonstantin",
         "Inspection November.txt"},
        {"Staff Christmas party.eml", "Annabelle Fairweather <annabelle@example.org>", "Team <team@example.org>",
         "Christmas party", "Wed, 26 Nov 2025 10:00:00 +0100", "Hi everyone,\n\nthe party is on the 19th.\n\nAnnabelle", nullptr},
        {"Northern Shipping contract.eml", "Christopher Blackwood <chris@example.org>", "Ana Lindqvist <ana@example.org>",
         "Northern Shipping contract", "Tue, 25 Nov 2025 17:05:44 +0100", "Ana,\n\nthe signed contract is attached.\n\nChris",
         "Contract.txt"},
        {"Pilot boat schedule.eml", "Dorothea Vasquez <dorothea@example.org>", "Ana Lindqvist <ana@example.org>",
         "Pilot boat schedule", "Mon, 24 Nov 2025 07:55:00 +0100", "Ana,\n\nthe winter schedule starts on Monday.\n\nDorothea", nullptr},
        {"Visit of the port authority.eml", "Dorothea Vasquez <dorothea@example.org>", "Ana Lindqvist <ana@example.org>",
         "Visit of the port authority", "Fri, 28 Nov 2025 09:00:00 +0100", "Ana,\n\nthey come on the 12th at ten.\n\nDorothea", nullptr},
    };
    for (const auto &m : mails)
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(inbox + u'/' + QLatin1String(m.File),
                                              SampleMail(m.From, m.To, m.Subject, m.Date, m.Body, m.Attachment)));
    // The folders beside it, the archive with a folder for each year,
    // enough to fill the tree's pane.
    QStringList folders = {QStringLiteral("Accounts"),      QStringLiteral("Board"),    QStringLiteral("Clients"),
                           QStringLiteral("Crane repair"),  QStringLiteral("Drafts"),   QStringLiteral("Family"),
                           QStringLiteral("Friends"),       QStringLiteral("Harbour office"), QStringLiteral("Invoices"),
                           QStringLiteral("Junk"),          QStringLiteral("Newsletters"), QStringLiteral("Projects"),
                           QStringLiteral("Quay lighting"), QStringLiteral("Receipts"), QStringLiteral("Sent"),
                           QStringLiteral("Suppliers"),     QStringLiteral("Team"),     QStringLiteral("Templates"),
                           QStringLiteral("Travel"),        QStringLiteral("Trash")};
    for (int year = 2010; year <= 2025; ++year)
        folders << QStringLiteral("Archive/%1").arg(year);
    for (const QString &folder : folders)
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(mail + u'/' + folder + QStringLiteral("/note.eml"), SmallMail("Note")));
    const int count = int(std::size(mails));
    ASSERT_NO_FATAL_FAILURE(GoTo(inbox));
    ASSERT_TRUE(WaitUntil([&] { return ListSettled(count) && List()->UpdateFinished(); }, 60000));
    // The first row, the mail with the attachment, previewed with its
    // header.
    const QString previewed = inbox + QStringLiteral("/Harbour figures for the third quarter.eml");
    ASSERT_TRUE(WaitUntil([&] {
        auto *frame = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
        return frame && frame->FileName() == previewed && frame->HeaderContentHeight() > 0;
    }, 30000)) << "the mail was not previewed";
    // The folders with folders of their own opened, the mail folders from
    // the top of the tree's pane.
    const QStringList parents = {QStringLiteral("Archive")};
    for (const QString &parent : parents)
        OnGui([&] {
            TShellFolderTree *tree = Main()->ShellTree();
            tree->expand(tree->Model()->index(mail + u'/' + parent));
        });
    EXPECT_TRUE(WaitUntil([&] {
        TShellFolderTree *tree = Main()->ShellTree();
        for (const QString &parent : parents)
            if (tree->Model()->rowCount(tree->Model()->index(mail + u'/' + parent)) == 0)
                return false;
        return true;
    }, 10000)) << "the folders' own folders did not show";
    EXPECT_TRUE(WaitUntil([&] {
        TShellFolderTree *tree = Main()->ShellTree();
        const QModelIndex top = tree->Model()->index(mail);
        if (tree->visualRect(top).top() == 0)
            return true;
        tree->scrollTo(top, QAbstractItemView::PositionAtTop);
        return false;
    }, 5000)) << "the mail folders are not at the top of the tree";
    QString faults;
    QStringList shown;
    EXPECT_TRUE(WaitUntil([&] {
        shown.clear();
        return (faults = FolderRowFaults(*Main()->ShellTree(), mail, &shown)).isEmpty();
    }, 5000)) << faults.toStdString() << " | " << shown.join(u'|').toStdString();
    // The header's pictures and the list's details in.
    Pause(1500);
    SnapshotScreen(QStringLiteral("readme"));
}

} // namespace
