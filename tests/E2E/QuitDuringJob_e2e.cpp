// Quitting the program while a job runs, on a desktop with a window
// manager: every way to quit during the copy of a large file (Ctrl+Q in
// the progress window, File > Exit by mouse and the main window's close
// box, which stay in reach while the copy runs) asks whether to stop the
// copy; No lets it go on, Yes stops it as Cancel does and the program
// ends. The program really ends, so the steps run in a second run of this
// test program (its own X server, its own program), which quits as the
// program does alone; this run starts it, waits for it to end, and looks
// at the files it leaves. The progress window's close box asks too, and
// its Yes stops the copy as Cancel does; the program goes on.
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "framework/xTaskDialog.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
#include "preview/frEMLInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <unistd.h>

using namespace E2E;

namespace {

const QByteArray HugeHead = "the first bytes of a large file\n";
constexpr qint64 HugeSize = qint64(4) << 30;

// The instruction of the active task dialog; empty when none is active.
QString ActiveInstruction()
{
    QString text;
    OnGui([&text] {
        QWidget *active = QApplication::activeWindow();
        auto *inst = active ? active->findChild<TTaskDialogText *>(QStringLiteral("lblInst")) : nullptr;
        text = inst ? inst->Text() : QString();
    });
    return text;
}

// The copy's progress window while it shows, on the GUI thread.
QWidget *ProgressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("Copying files"))
            return w;
    return nullptr;
}

// The bytes the progress window shows as copied, on the GUI thread; empty
// before they are under way ("1.2 GB / 4.0 GB").
QString BytesCopied()
{
    QWidget *progress = ProgressWindow();
    auto *label = progress ? progress->findChild<QLabel *>(QStringLiteral("lblBytes")) : nullptr;
    const QString text = label && label->isVisible() ? label->text() : QString();
    return text.endsWith(QLatin1String(" / 4.0 GB")) && !text.startsWith(QLatin1String("0 ")) ? text : QString();
}

// The ways a user quits while the copy runs.
enum class TQuitWay { CtrlQInProgressWindow, FileExitByMouse, MainWindowCloseBox };

// Whether the main window rests while the copy runs (no other job can
// start) with File > Exit in reach; on the GUI thread.
bool MainWindowRestsButExit()
{
    return !Main()->tbConvert()->isEnabled() && Main()->MenuBar()->isEnabled() && Main()->miExit()->isEnabled();
}

// Peak resident memory of this process, in KB (VmHWM).
qint64 PeakMemoryKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

class QuitDuringJob : public TProgramTest
{
protected:
    void TearDown() override
    {
        // A run whose program has ended has no windows to look at.
        if (!ProgramEnded())
            TProgramTest::TearDown();
    }

    // The filter box's first entry (the mails) or its last ("All files"),
    // chosen from its list with the keys.
    void ChooseFilter(bool AllFiles)
    {
        ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &) -> QWidget * {
            return Active == Main() ? Main()->edFilter() : nullptr;
        }));
        ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "the filter list did not open";
        ASSERT_TRUE(PressKey(AllFiles ? Qt::Key_End : Qt::Key_Home));
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        ASSERT_TRUE(WaitUntil([AllFiles] {
            QComboBox *filter = Main()->edFilter();
            return QApplication::activePopupWidget() == nullptr
                   && filter->currentIndex() == (AllFiles ? filter->count() - 1 : 0);
        })) << "the filter was not chosen";
    }

    // The copy of Folder/huge/huge.bin into Folder/copies started, its
    // progress window showing bytes under way (answered in Bytes).
    void StartLargeCopy(const QString &Folder, QString &Bytes)
    {
        const QString src = Folder + QStringLiteral("/huge");
        const QString dst = Folder + QStringLiteral("/copies");
        ASSERT_NO_FATAL_FAILURE(ShowList());
        // The file is no mail: "All files" in the filter box, so that neither
        // the list nor the preview reads it.
        ASSERT_NO_FATAL_FAILURE(ChooseFilter(true));
        ASSERT_NO_FATAL_FAILURE(GoTo(src));
        ASSERT_TRUE(WaitUntil([] {
            TListBrowseFrame *list = List();
            return list && !list->InProcess() && list->View()->NodeCount() == 1;
        }, 60000)) << "the list did not show the file";
        ASSERT_NO_FATAL_FAILURE(CheckAllRows());
        ASSERT_TRUE(ClickButton(QStringLiteral("Copy")));
        ASSERT_TRUE(WaitUntil([] {
            QWidget *active = QApplication::activeWindow();
            return active && active != Main() && active->findChild<QWidget *>(QStringLiteral("edFolder"));
        }, 5000)) << "no destination page; windows: " << VisibleWindows().toStdString();
        ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edFolder"), dst));
        ASSERT_TRUE(ClickButton(QStringLiteral("START")));
        ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != nullptr; }, 10000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil([&Bytes] { return !(Bytes = BytesCopied()).isEmpty(); }, 20000)) << "no bytes shown";
        // Nothing else starts meanwhile, but the way out is there.
        EXPECT_TRUE(WaitUntil(&MainWindowRestsButExit, 5000)) << "the main window does not rest with File > Exit in reach";
    }

    // The question that Ask opens while the copy runs: Title, naming the
    // job. Esc (No): the copy goes on, its progress window back.
    void AskAndGoOn(const std::function<void()> &Ask, const QString &Title, const QString &Snapshot)
    {
        QString bytes;
        ASSERT_TRUE(WaitUntil([&bytes] { return !(bytes = BytesCopied()).isEmpty(); }, 20000)) << "no bytes shown";
        ASSERT_NO_FATAL_FAILURE(Ask());
        ASSERT_TRUE(WaitForActiveWindow(Title, 5000)) << "nothing asked; windows: " << VisibleWindows().toStdString();
        EXPECT_TRUE(ActiveInstruction().contains(QLatin1String("Copying files"))) << ActiveInstruction().toStdString();
        SnapshotScreen(Snapshot);
        ASSERT_TRUE(PressKey(Qt::Key_Escape));
        ASSERT_TRUE(WaitForNoWindow(Title, 5000)) << VisibleWindows().toStdString();
        QString later;
        ASSERT_TRUE(WaitUntil([&] {
            later = BytesCopied();
            return !later.isEmpty() && later != bytes;
        }, 20000)) << "the copy did not go on after No: " << later.toStdString() << "; windows: "
                   << VisibleWindows().toStdString();
        EXPECT_FALSE(ProgramEnded());
    }

    // Quits the way Way, or asks to (the question opens).
    static void AskToQuit(TQuitWay Way)
    {
        switch (Way) {
        case TQuitWay::CtrlQInProgressWindow:
            ASSERT_TRUE(WaitUntil([] {
                if (QWidget *progress = ProgressWindow(); progress && QApplication::activeWindow() != progress)
                    progress->activateWindow(); // as a click on it does
                return QApplication::activeWindow() == ProgressWindow();
            })) << VisibleWindows().toStdString();
            ASSERT_TRUE(PressKey(Qt::Key_Q, Qt::ControlModifier));
            break;
        case TQuitWay::FileExitByMouse:
            // Beside the progress window the main window takes a click.
            ASSERT_TRUE(WaitUntil([] {
                if (QApplication::activeWindow() != Main())
                    Main()->activateWindow();
                return QApplication::activeWindow() == Main();
            })) << VisibleWindows().toStdString();
            ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
            break;
        case TQuitWay::MainWindowCloseBox: {
            bool asked = false;
            OnGui([&asked] { asked = TWindowManager::AskToClose(Main()); });
            ASSERT_TRUE(asked) << "the window manager was not asked";
            break;
        }
        }
    }

    // The steps, in the run whose program quits: the copy of Folder/huge/
    // huge.bin into Folder/copies, quit asked twice the way Way.
    void QuitDuringCopy(const QString &Folder, TQuitWay Way)
    {
        TWindowManager wm;
        QString error;
        ASSERT_TRUE(wm.Start(error)) << qPrintable(error);
        QString bytes;
        ASSERT_NO_FATAL_FAILURE(StartLargeCopy(Folder, bytes));

        // The question names the job; Esc (No) lets the copy go on.
        ASSERT_NO_FATAL_FAILURE(AskAndGoOn([Way] { AskToQuit(Way); }, QStringLiteral("Quit"), QStringLiteral("quit-question")));

        // Again, and Enter (Yes): the copy stops and the program ends.
        ASSERT_NO_FATAL_FAILURE(AskToQuit(Way));
        ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Quit"), 5000))
            << "nothing asked; windows: " << VisibleWindows().toStdString();
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        // The program's loop ends: nothing on its thread can be asked now.
        for (int waited = 0; !ProgramEnded() && waited < 60000; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(ProgramEnded()) << "the program did not quit";
    }

    // The steps, in the run whose program quits: Folder's giant file listed
    // and previewed, the peak memory written out; the giant file previewed
    // again and the list read again, and Ctrl+Q at once, its moment
    // written out.
    void QuitWhileAGiantFileIsRead(const QString &Folder)
    {
        const QString giant = Folder + QStringLiteral("/zeros.eml");
        ASSERT_NO_FATAL_FAILURE(ShowList());
        std::printf("start peak KB %lld\n", PeakMemoryKB());
        ASSERT_NO_FATAL_FAILURE(GoTo(Folder));
        ASSERT_TRUE(WaitUntil([] { return ListSettled(2); }, 120000))
            << "the list did not settle: " << ListedNames().join(u',').toStdString();
        const auto previewed = [](const QString &File) {
            auto *info = qobject_cast<TEMLInfoFrame *>(Main()->InfoFrame());
            return info && info->FileName() == File && !info->Loading();
        };
        ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("zeros.eml"), At); }));
        ASSERT_TRUE(WaitUntil([&] { return previewed(giant); }, 120000)) << "the giant file was not previewed";
        Pause(500);
        SnapshotScreen(QStringLiteral("giant-file-previewed"));
        std::printf("peak KB %lld\n", PeakMemoryKB());

        ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("small.eml"), At); }));
        ASSERT_TRUE(WaitUntil([&] { return previewed(Folder + QStringLiteral("/small.eml")); }, 60000));
        ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("zeros.eml"), At); }));
        ASSERT_TRUE(PressKey(Qt::Key_F5));
        std::printf("quit asked at %lld\n", static_cast<long long>(SteadyMs()));
        std::fflush(stdout);
        ASSERT_TRUE(PressKey(Qt::Key_Q, Qt::ControlModifier));
        // Yes where a question comes; the program's loop then ends.
        for (int waited = 0; !ProgramEnded() && waited < 60000; waited += 20) {
            // A short look: the loop may end meanwhile, and this thread's
            // end is part of the program's.
            bool asked = false;
            OnGui([&asked] {
                asked = QApplication::activeWindow() && QApplication::activeWindow()->windowTitle() == QLatin1String("Quit");
            }, 50);
            if (asked)
                PressKey(Qt::Key_Return);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(ProgramEnded()) << "the program did not quit";
        std::printf("loop ended at %lld\n", static_cast<long long>(SteadyMs()));
    }
};

// A file of 4 GiB that is all zeros, without a line break, named as a mail:
// the list reads a bounded head of it and the preview a bounded start, so
// it costs the program a few megabytes; Ctrl+Q while both read it again
// ends the program at once (the readers are stopped, not waited for).
TEST_F(QuitDuringJob, AGiantFileWithoutLineBreaksIsReadInBoundsAndCtrlQQuitsAtOnce)
{
    if (const QByteArray run = qgetenv(QuittingRunVariable); !run.isEmpty()) {
        QuitWhileAGiantFileIsRead(QString::fromLocal8Bit(run));
        return;
    }
    const QString folder = FDir.path() + QStringLiteral("/giant");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/small.eml"),
                                          "From: ann@example.org\r\nSubject: Small\r\n\r\nHello.\r\n"));
    const QString giant = folder + QStringLiteral("/zeros.eml");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(giant, QByteArray()));
    ASSERT_EQ(::truncate(QFile::encodeName(giant).constData(), HugeSize), 0);

    QByteArray output;
    ASSERT_NO_FATAL_FAILURE(RunQuittingRun(folder, output));
    const qint64 ended = SteadyMs();
    const auto value = [&output](const QByteArray &Key) { return PrintedValue(output, Key); };
    const qint64 start = value("start peak KB "), peak = value("\npeak KB "), asked = value("quit asked at ");
    ASSERT_GT(start, 0);
    ASSERT_GT(peak, 0);
    ASSERT_GT(asked, 0);
    // Its list row and its preview each read a few megabytes of it: the
    // program grows by less than 100 MB over what it held before the folder
    // was listed. That start is 320-335 MB in a build with the address
    // sanitizer, by machine and libraries, so the whole is bounded loosely.
    EXPECT_LT(peak, 450 * 1024) << "peak " << peak << " KB, " << start << " KB before the folder was listed";
    EXPECT_LT(peak - start, 100 * 1024) << "peak " << peak << " KB, " << start << " KB before the folder was listed";
    // The window and its readers are gone within 2 s of Ctrl+Q. The process
    // itself ends after the sanitizer's own teardown, which takes longer on
    // a busy machine; it never waits for a reader to walk the 4 GiB (which
    // took 9 to 14 s in a build without the sanitizer).
    const qint64 loopEnded = value("loop ended at ");
    ASSERT_GT(loopEnded, 0);
    EXPECT_LT(loopEnded - asked, 2000) << "the window closed " << loopEnded - asked << " ms after Ctrl+Q";
    EXPECT_LT(ended - asked, 8000) << "the program ended " << ended - asked << " ms after Ctrl+Q, its window "
                                   << loopEnded - asked << " ms after";
    EXPECT_EQ(QFileInfo(giant).size(), HugeSize);
}

// A sparse file of several gigabytes in Folder/huge (the test needs no disk
// for it) and an empty Folder/copies.
void WriteLargeFile(const QString &Folder)
{
    const QString src = Folder + QStringLiteral("/huge");
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(Folder + QStringLiteral("/copies")));
    const QString huge = src + QStringLiteral("/huge.bin");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(huge, HugeHead));
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), HugeSize), 0);
}

// After the copy was stopped: nothing under the destination name, not even
// a part of the file or a temporary one; the source as it was.
void ExpectCopyStopped(const QString &Folder)
{
    const QString src = Folder + QStringLiteral("/huge");
    const QString dst = Folder + QStringLiteral("/copies");
    const QString huge = src + QStringLiteral("/huge.bin");
    EXPECT_TRUE(FileNames(dst).isEmpty()) << FileNames(dst).join(u',').toStdString();
    EXPECT_EQ(FileNames(src), QStringList{QStringLiteral("huge.bin")});
    EXPECT_EQ(QFileInfo(huge).size(), HugeSize);
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(HugeHead.size()), HugeHead);
}

class QuitDuringACopy : public QuitDuringJob, public ::testing::WithParamInterface<TQuitWay>
{
};

TEST_P(QuitDuringACopy, AsksThenStopsTheCopyAndQuits)
{
    if (const QByteArray run = qgetenv(QuittingRunVariable); !run.isEmpty()) {
        QuitDuringCopy(QString::fromLocal8Bit(run), GetParam());
        return;
    }
    const QString folder = FDir.path();
    ASSERT_NO_FATAL_FAILURE(WriteLargeFile(folder));
    QByteArray output;
    ASSERT_NO_FATAL_FAILURE(RunQuittingRun(folder, output));
    ExpectCopyStopped(folder);
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitDuringACopy,
                         ::testing::Values(TQuitWay::CtrlQInProgressWindow, TQuitWay::FileExitByMouse,
                                           TQuitWay::MainWindowCloseBox),
                         [](const ::testing::TestParamInfo<TQuitWay> &Info) {
                             switch (Info.param) {
                             case TQuitWay::CtrlQInProgressWindow:
                                 return std::string("CtrlQInTheProgressWindow");
                             case TQuitWay::FileExitByMouse:
                                 return std::string("FileExitByMouse");
                             case TQuitWay::MainWindowCloseBox:
                                 return std::string("TheMainWindowsCloseBox");
                             }
                             return std::string();
                         });

// The progress window's close box (the window manager's close) stops the
// copy, not the program: it asks; No goes on, Yes stops the copy as Cancel
// does and the main window is usable again.
TEST_F(QuitDuringJob, TheProgressWindowsCloseBoxAsksThenStopsTheCopyAsCancelDoes)
{
    TWindowManager wm;
    QString error;
    ASSERT_TRUE(wm.Start(error)) << qPrintable(error);
    const QString folder = FDir.path();
    ASSERT_NO_FATAL_FAILURE(WriteLargeFile(folder));
    QString bytes;
    ASSERT_NO_FATAL_FAILURE(StartLargeCopy(folder, bytes));
    const auto closeProgress = [] {
        bool asked = false;
        OnGui([&asked] { asked = ProgressWindow() && TWindowManager::AskToClose(ProgressWindow()); });
        ASSERT_TRUE(asked) << "the window manager was not asked";
    };
    ASSERT_NO_FATAL_FAILURE(AskAndGoOn(closeProgress, QStringLiteral("Stop"), QStringLiteral("stop-question")));

    ASSERT_NO_FATAL_FAILURE(closeProgress());
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Stop"), 5000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(PressKey(Qt::Key_Return));
    ASSERT_TRUE(WaitUntil(&JobOver, 60000)) << "the copy did not stop: " << VisibleWindows().toStdString();
    EXPECT_FALSE(ProgramEnded());
    OnGui([] { EXPECT_TRUE(Main()->isVisible()); });
    ExpectCopyStopped(folder);
    ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(ChooseFilter(false));
}

} // namespace
