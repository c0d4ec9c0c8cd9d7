#include "framework/RunningJobs.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "framework/JobProgressDlg.h"
#include "framework/xTaskDialog.h"
#include "jobs/FileOperationDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Serves the queued calls, as the main loop does between events.
void ServeLoop()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

// The quit question's instruction, read when it opens, answered Yes or No.
struct TQuitAnswers
{
    explicit TQuitAnswers(bool Yes)
        : Answers([this, Yes](QWidget *Window) {
              Titles << Window->windowTitle();
              if (auto *inst = Window->findChild<TTaskDialogText *>(QStringLiteral("lblInst")))
                  Instructions << inst->Text();
              auto *form = qobject_cast<TTaskDialogForm *>(Window);
              ASSERT_TRUE(form);
              ASSERT_TRUE(form->Button(Yes ? idYes : idNo));
              form->Button(Yes ? idYes : idNo)->click();
          })
    {
    }
    QStringList Titles;
    QStringList Instructions;
    TModalAnswers Answers;
};

} // namespace

TEST(RunningJobs, WithoutAJobTheQuitGoesOnAtOnceUnasked)
{
    TModalAnswers asked([](QWidget *Window) { Window->close(); });
    EXPECT_FALSE(JobsRunning());
    EXPECT_TRUE(QuitAfterJobs(true, [] {}, nullptr));
    EXPECT_FALSE(QuitPending());
    EXPECT_EQ(asked.Count(), 0);
}

// The user is asked, the job named; No leaves it running and nothing
// waiting; Yes stops it, and the quit runs from the loop once it has ended,
// once.
TEST(RunningJobs, TheQuestionNamesTheJobAndTheAnswerIsDone)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        int cancels = 0;
        int quits = 0;
        TQuitAnswers answers(yes);
        auto job = std::make_unique<TRunningJob>(QStringLiteral("Copying files"), [&cancels] { ++cancels; });
        EXPECT_TRUE(JobsRunning());
        // The question has no loop of its own: the call returns at once
        // and the answer comes from the loop.
        EXPECT_FALSE(QuitAfterJobs(true, [&quits] { ++quits; }, nullptr));
        EXPECT_TRUE(QuitAsked());
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Answers.Count() == 1; }, 5000));
        ServeLoop();
        ASSERT_EQ(answers.Answers.Count(), 1);
        EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Quit")});
        EXPECT_TRUE(answers.Instructions.value(0).contains(QLatin1String("\"Copying files\"")))
            << answers.Instructions.value(0).toStdString();
        EXPECT_EQ(cancels, yes ? 1 : 0);
        EXPECT_EQ(QuitPending(), yes);
        ServeLoop();
        // Not while the job runs.
        EXPECT_EQ(quits, 0);
        job.reset();
        // Not from inside the job's end either: from the loop.
        EXPECT_EQ(quits, 0);
        ServeLoop();
        EXPECT_EQ(quits, yes ? 1 : 0);
        EXPECT_FALSE(QuitPending());
        EXPECT_FALSE(JobsRunning());
    }
}

// A job that ends while the user is asked whether to stop it and quit: the
// question says it has finished; what the job opens at its end waits for
// the answer, runs after No and is dropped after Yes, which quits.
TEST(RunningJobs, AJobThatEndsUnderTheQuestionIsToldAndItsResultWaitsForTheAnswer)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        int quits = 0;
        int opened = 0;
        auto job = std::make_unique<TRunningJob>(QStringLiteral("Making the report"), [] {});
        EXPECT_FALSE(QuitAfterJobs(true, [&quits] { ++quits; }, nullptr));
        ASSERT_TRUE(QuitAsked());
        EXPECT_TRUE(DeferWhileQuitAsked([&opened] { ++opened; }));
        EXPECT_EQ(opened, 0);
        job.reset();
        EXPECT_TRUE(QuitAsked());
        TQuitAnswers answers(yes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Answers.Count() == 1; }, 5000));
        ServeLoop();
        EXPECT_TRUE(answers.Instructions.value(0).contains(QLatin1String("\"Making the report\" has finished")))
            << answers.Instructions.value(0).toStdString();
        EXPECT_EQ(quits, yes ? 1 : 0);
        EXPECT_EQ(opened, yes ? 0 : 1);
        EXPECT_FALSE(QuitAsked());
        // Without a question nothing waits.
        EXPECT_FALSE(DeferWhileQuitAsked([&opened] { ++opened; }));
    }
}

// The quit of a signal of the system: nobody is asked, every job is
// stopped, and a job that starts while the quit waits is stopped at once.
TEST(RunningJobs, AQuitWithoutAQuestionStopsEveryJobAndWaitsForTheirEnd)
{
    TModalAnswers asked([](QWidget *Window) { Window->close(); });
    int cancels = 0;
    int quits = 0;
    auto first = std::make_unique<TRunningJob>(QStringLiteral("Copying files"), [&cancels] { ++cancels; });
    auto second = std::make_unique<TRunningJob>(QStringLiteral("Making the report"), [&cancels] { ++cancels; });
    EXPECT_EQ(RunningJobCaptions(), QStringList({QStringLiteral("Copying files"), QStringLiteral("Making the report")}));
    EXPECT_FALSE(QuitAfterJobs(false, [&quits] { ++quits; }, nullptr));
    EXPECT_EQ(asked.Count(), 0);
    EXPECT_EQ(cancels, 2);
    first.reset();
    ServeLoop();
    EXPECT_EQ(quits, 0);
    auto late = std::make_unique<TRunningJob>(QStringLiteral("Printing"), [&cancels] { ++cancels; });
    EXPECT_EQ(cancels, 3);
    second.reset();
    late.reset();
    ServeLoop();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(QuitPending());
}

// A progress window is a running job for as long as it exists: its
// caption names it, a quit stops its work as Cancel does and closes the
// question its work waits for; the quit key in it asks the program's quit.
TEST(RunningJobs, AProgressWindowIsARunningJobAndTakesTheQuitKey)
{
    TGuiTestServices services;
    int requests = 0;
    const int owner = 0;
    SetProgramQuitRequest(&owner, [&requests] { ++requests; });
    {
        TFileOperationProgressDialog progress(TFileOpKind::Copy, QStringLiteral("/tmp"));
        EXPECT_EQ(RunningJobCaptions(), QStringList{QStringLiteral("Copying files")});
        progress.show();
        // The platform's quit key, as the main window's Exit has it (the
        // end-to-end test presses it on X).
        auto *quit = progress.findChild<QAction *>(QStringLiteral("acQuit"));
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
        EXPECT_TRUE(progress.actions().contains(quit));
        quit->trigger();
        EXPECT_EQ(requests, 1);
        EXPECT_FALSE(progress.CancelRequested());

        // A question of the job is open when the quit comes: it is closed
        // unanswered and the work is cancelled.
        bool closed = false;
        TModalAnswers question([&](QWidget *Window) {
            if (Window == &progress)
                return;
            // Asked from inside the question, as a signal's quit comes.
            EXPECT_FALSE(QuitAfterJobs(false, [] {}, nullptr));
            closed = !Window->isVisible();
        });
        TTaskDialog ask;
        ask.Inst = QStringLiteral("Overwrite?");
        const int answer = ask.Execute(cbYes | cbNo, idNo, tdfAllowDialogCancellation, tiQuestion);
        EXPECT_TRUE(closed);
        EXPECT_NE(answer, idYes);
        EXPECT_TRUE(progress.CancelRequested());
        EXPECT_TRUE(QuitPending());
    }
    EXPECT_FALSE(JobsRunning());
    ServeLoop();
    EXPECT_FALSE(QuitPending());
    ClearProgramQuitRequest(&owner);
}

// The window that rests while jobs run is told when the first starts and
// when the last ends, not in between.
TEST(RunningJobs, TheFirstJobAndTheEndOfTheLastAreTold)
{
    const int owner = 0;
    QList<bool> told;
    SetOnJobsRunningChanged(&owner, [&told] { told << JobsRunning(); });
    auto first = std::make_unique<TRunningJob>(QStringLiteral("Copying files"), [] {});
    auto second = std::make_unique<TRunningJob>(QStringLiteral("Making the report"), [] {});
    first.reset();
    EXPECT_EQ(told, QList<bool>{true});
    second.reset();
    EXPECT_EQ(told, QList<bool>({true, false}));
    ClearOnJobsRunningChanged(&owner);
    TRunningJob later(QStringLiteral("Printing"), [] {});
    EXPECT_EQ(told.size(), 2);
}

// A progress window beside a window that is not modal is not modal itself
// (the main window's way out stays in reach). Its close box, as the window
// manager closes it, asks whether to stop the job, naming it: No leaves
// the work going, Yes cancels it once; the window stays until the work
// has ended.
TEST(RunningJobs, TheProgressWindowsCloseBoxAsksBeforeItStopsTheJob)
{
    TGuiTestServices services;
    TClockSpeed speed(1000);
    QWidget owner;
    owner.show();
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        TFileOperationProgressDialog progress(TFileOpKind::Copy, QStringLiteral("/tmp"), &owner);
        int cancels = 0;
        progress.SetOnCancel([&cancels] { ++cancels; });
        ASSERT_TRUE(WaitUntil([&] { return progress.isVisible(); }, 5000));
        EXPECT_FALSE(progress.isModal());
        TQuitAnswers answers(yes);
        // A close of the window system, as the close box sends it.
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        qApp->notify(&progress, &close);
        EXPECT_FALSE(close.isAccepted());
        ASSERT_EQ(answers.Answers.Count(), 1);
        EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Stop")});
        EXPECT_TRUE(answers.Instructions.value(0).contains(QLatin1String("\"Copying files\"")))
            << answers.Instructions.value(0).toStdString();
        EXPECT_EQ(progress.CancelRequested(), yes);
        EXPECT_EQ(cancels, yes ? 1 : 0);
        EXPECT_FALSE(QuitPending());
        // Back after the answer, until the work ends.
        EXPECT_TRUE(WaitUntil([&] { return progress.isVisible(); }, 5000));
    }
}
