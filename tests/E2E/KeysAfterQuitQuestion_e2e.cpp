// The keys after the question whether to quit, on a desktop with a window
// manager: Ctrl+Q as a copy starts, before its progress window shows; the
// copy ends beneath the question, which says so; No gives the keys back to
// the list they were in (Down moves to the next row; the filter box is
// neither focused nor opened). Ctrl+Q may come after the copy has ended
// and then quits the program at once, so the steps run in a second run of
// this test program, which quits at its end as the program does alone.
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "framework/RunningJobs.h"
#include "framework/xTaskDialog.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

using namespace E2E;

namespace {

class KeysAfterQuitQuestion : public TProgramTest
{
protected:
    void TearDown() override
    {
        // A run whose program has ended has no windows to look at.
        if (!ProgramEnded())
            TProgramTest::TearDown();
    }
};

// The instruction of the active question; empty when none is active.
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

// The steps, in the run that quits: Folder/mail's rows checked, copied
// into Folder/copies, Ctrl+Q at once; the copy ends under the question,
// No; the keys are the list's.
void KeysBackAfterNo(TProgramTest &Test, const QString &Folder, const std::function<void()> &CheckAll,
                     const std::function<void(const QString &)> &ShowAndGo,
                     const std::function<void(const QString &, const QString &)> &TypeInto)
{
    Q_UNUSED(Test);
    TWindowManager wm;
    QString error;
    ASSERT_TRUE(wm.Start(error)) << qPrintable(error);
    ASSERT_NO_FATAL_FAILURE(ShowAndGo(Folder + QStringLiteral("/mail")));
    ASSERT_TRUE(WaitUntil([] { return ListSettled(4); }, 120000)) << "the list did not settle";
    ASSERT_NO_FATAL_FAILURE(CheckAll());
    ASSERT_TRUE(ClickButton(QStringLiteral("Copy")));
    ASSERT_TRUE(WaitUntil([] {
        QWidget *active = QApplication::activeWindow();
        return active && active != Main() && active->findChild<QWidget *>(QStringLiteral("edFolder"));
    }, 5000)) << "no destination page; windows: " << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(TypeInto(QStringLiteral("edFolder"), Folder + QStringLiteral("/copies")));
    ASSERT_TRUE(ClickButton(QStringLiteral("START")));
    // As soon as the copy is under way, whichever window has the keys.
    ASSERT_TRUE(WaitUntil(&JobsRunning, 30000)) << "no copy under way: " << VisibleWindows().toStdString();
    ASSERT_TRUE(PressKey(Qt::Key_Q, Qt::ControlModifier));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Quit"), 5000)) << VisibleWindows().toStdString();
    QString said;
    ASSERT_TRUE(WaitUntil([&] { return (said = ActiveInstruction()).contains(QLatin1String("has finished")); }, 240000))
        << "the question did not follow the copy: " << said.toStdString() << "; " << VisibleWindows().toStdString();
    SnapshotScreen(QStringLiteral("copy-finished-question"));
    ASSERT_TRUE(PressKey(Qt::Key_Escape));
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Quit"), 5000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
    QString focus;
    const bool atList = WaitUntil([&focus] {
        QWidget *view = List() ? List()->View() : nullptr;
        QWidget *now = QApplication::focusWidget();
        focus = now ? now->objectName() + u' ' + QString::fromLatin1(now->metaObject()->className()) : QStringLiteral("none");
        return view && now && (now == view || view->isAncestorOf(now));
    }, 5000);
    std::printf("keys at: %s\n", qPrintable(focus));
    const QString before = FocusedRowName();
    ASSERT_TRUE(PressKey(Qt::Key_Down));
    QString now;
    const bool moved = WaitUntil([&] { return !(now = FocusedRowName()).isEmpty() && now != before; }, 5000);
    bool filterOpened = false;
    OnGui([&filterOpened] {
        filterOpened = QApplication::activePopupWidget() != nullptr || Main()->edFilter()->hasFocus();
    });
    SnapshotScreen(QStringLiteral("after-no"));
    std::printf("keys at the list: %d, down moved: %d, filter opened: %d\n", int(atList), int(moved), int(filterOpened));
    std::fflush(stdout);
    bool popup = false;
    OnGui([&popup] { popup = QApplication::activePopupWidget() != nullptr; });
    if (popup) {
        ASSERT_TRUE(PressKey(Qt::Key_Escape));
    }
    // The program quits, as it does alone.
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    for (int waited = 0; !ProgramEnded() && waited < 30000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(ProgramEnded()) << "the program did not quit";
}

TEST_F(KeysAfterQuitQuestion, NoAfterTheCopyEndedGivesTheKeysBackToTheList)
{
    if (const QByteArray run = qgetenv(QuittingRunVariable); !run.isEmpty()) {
        KeysBackAfterNo(
            *this, QString::fromLocal8Bit(run), [this] { CheckAllRows(); },
            [this](const QString &Folder) {
                ShowList();
                GoTo(Folder);
            },
            [this](const QString &Name, const QString &Text) { TypeIntoField(Name, Text); });
        return;
    }
    const QString mail = FDir.path() + QStringLiteral("/mail");
    ASSERT_TRUE(QDir().mkpath(mail) && QDir().mkpath(FDir.path() + QStringLiteral("/copies")));
    for (const char *name : {"a.eml", "b.eml", "c.eml"})
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(mail + u'/' + QLatin1String(name), SmallMail(name)));
    // A mail large enough that its copy is still under way when Ctrl+Q
    // comes (sparse: it takes no disk until it is copied).
    const QString large = mail + QStringLiteral("/d-large.eml");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(large, SmallMail("Large")));
    ASSERT_EQ(::truncate(QFile::encodeName(large).constData(), 300LL * 1024 * 1024), 0);
    QByteArray output;
    ASSERT_NO_FATAL_FAILURE(RunQuittingRun(FDir.path(), output));
    EXPECT_TRUE(output.contains("keys at the list: 1, down moved: 1, filter opened: 0")) << output.right(3000).constData();
}

} // namespace
