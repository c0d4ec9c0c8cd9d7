#include "framework/JobProgressDlg.h"

#include "list/EnumProgressDlg.h"
#include "jobs/FileOperationDlg.h"
#include "GuiTestSupport.h"
#include "jobs/ReportProgressDlg.h"
#include "jobs/TaskMessageDlg.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Every kind of progress window of the program, made as its job makes it.
struct TProgressKind
{
    const char *Name;
    std::function<std::unique_ptr<TJobProgressDialog>(QWidget *Owner)> Make;
};

const TProgressKind ProgressKinds[] = {
    {"copy", [](QWidget *Owner) -> std::unique_ptr<TJobProgressDialog> {
         return std::make_unique<TFileOperationProgressDialog>(TFileOpKind::Copy, QStringLiteral("/mail/out"), Owner);
     }},
    {"delete", [](QWidget *Owner) -> std::unique_ptr<TJobProgressDialog> {
         return std::make_unique<TFileOperationProgressDialog>(TFileOpKind::Delete, QString(), Owner);
     }},
    {"report", [](QWidget *Owner) -> std::unique_ptr<TJobProgressDialog> {
         return std::make_unique<TReportProgressDialog>(QStringLiteral("/mail"), QStringLiteral("/out/Report.pdf"), Owner);
     }},
    {"enumeration", [](QWidget *Owner) -> std::unique_ptr<TJobProgressDialog> {
         return std::make_unique<TEnumerateFilesProgressDialog>(Owner);
     }},
};

// What became of a question: whether it was the top modal window with the
// progress window out of the way while the user read it, and the button
// its click chose (none when it took no input).
struct TQuestionSeen
{
    bool OnTop = false;
    bool ProgressHidden = false;
    QString Answer;
};

// Opens the job's overwrite question, lets the user read it for ReadMs
// (far longer than the progress window's delay on the fast clock), then
// clicks Button with the mouse as the window system delivers it: a window
// blocked by another modal one drops the click. A question that took no
// input is closed after two seconds, so that the test goes on and fails.
TQuestionSeen AskTheJobsQuestion(TJobProgressDialog &Progress, const QString &Button, int ReadMs)
{
    TQuestionSeen seen;
    std::unique_ptr<QMessageBox> box = MakeTaskMessageBox(
        mtWarning, QStringLiteral("File /out/Report.pdf already exists\nOverwrite?"),
        {{mrYes, {}}, {mrNo, {}}, {mrCancel, {}}, {mrAutoRename, QStringLiteral("Auto rename")}});
    QMessageBox *question = box.get();
    QTimer::singleShot(ReadMs, question, [&seen, &Progress, question, Button] {
        seen.ProgressHidden = !Progress.isVisible();
        seen.OnTop = QApplication::activeModalWidget() == question && question->windowHandle() &&
                     QGuiApplication::modalWindow() == question->windowHandle();
        for (QAbstractButton *b : question->buttons())
            if (b->text() == Button)
                QTest::mouseClick(b, Qt::LeftButton);
        QTimer::singleShot(2000, question, [question] {
            if (question->isVisible())
                question->done(-1);
        });
    });
    box->exec();
    if (QAbstractButton *pressed = box->clickedButton())
        seen.Answer = pressed->text();
    return seen;
}

} // namespace

// For every kind of progress window: a question of its job that opens
// while the window's delay runs stays the top window and takes the user's
// click, however long it is read; the progress window shows only after the
// answer, steps aside for a question that opens while it shows, comes back
// after it, and never again once the work is done. Modal windows open
// before the work began (its owners) do not hold it back.
TEST(JobProgressDialog, AQuestionOfTheJobIsAlwaysOnTopAndTakesInput)
{
    TGuiTestServices services;
    TClockSpeed speed(1000); // the half second's delay runs in half a millisecond
    for (const TProgressKind &kind : ProgressKinds) {
        SCOPED_TRACE(kind.Name);
        // The window the job runs from, modal itself (as the print window is).
        QDialog owner;
        owner.setWindowTitle(QStringLiteral("Owner"));
        owner.resize(300, 200);
        owner.setWindowModality(Qt::ApplicationModal);
        owner.show();
        std::unique_ptr<TJobProgressDialog> progress = kind.Make(&owner);

        // The question opens at once and is read long past the delay.
        TQuestionSeen seen = AskTheJobsQuestion(*progress, QStringLiteral("No"), 300);
        EXPECT_TRUE(seen.OnTop);
        EXPECT_TRUE(seen.ProgressHidden);
        EXPECT_EQ(seen.Answer, QStringLiteral("No")) << "the question took no click";
        EXPECT_TRUE(progress->ShowDue());
        ASSERT_TRUE(WaitUntil([&] { return progress->isVisible(); }, 5000)) << "it never came after the answer";
        EXPECT_EQ(QApplication::activeModalWidget(), progress.get());
        if (std::string(kind.Name) == "report")
            Snapshot(progress.get(), QStringLiteral("after-the-answer"));

        // A question while it shows: it steps aside and comes back.
        seen = AskTheJobsQuestion(*progress, QStringLiteral("Auto rename"), 100);
        EXPECT_TRUE(seen.OnTop);
        EXPECT_TRUE(seen.ProgressHidden);
        EXPECT_EQ(seen.Answer, QStringLiteral("Auto rename")) << "the question took no click";
        ASSERT_TRUE(WaitUntil([&] { return progress->isVisible(); }, 5000));

        // Done: a message about the outcome shows alone, and the progress
        // window does not come back after it.
        progress->WorkDone();
        EXPECT_FALSE(progress->isVisible());
        seen = AskTheJobsQuestion(*progress, QStringLiteral("Yes"), 50);
        EXPECT_TRUE(seen.OnTop);
        EXPECT_EQ(seen.Answer, QStringLiteral("Yes"));
        QTest::qWait(50);
        EXPECT_FALSE(progress->isVisible());
        progress.reset();
        owner.hide();
    }
}

// Its Cancel, the close box and Escape all cancel once; the window stays
// until the work has ended.
TEST(JobProgressDialog, CancelIsToldOnceAndTheWindowStays)
{
    TGuiTestServices services;
    TClockSpeed speed(1000);
    for (const TProgressKind &kind : ProgressKinds) {
        for (const int how : {0, 1, 2}) {
            SCOPED_TRACE(std::string(kind.Name) + " / " + std::to_string(how));
            QWidget owner;
            owner.show();
            std::unique_ptr<TJobProgressDialog> progress = kind.Make(&owner);
            int cancels = 0;
            progress->SetOnCancel([&] { ++cancels; });
            ASSERT_TRUE(WaitUntil([&] { return progress->isVisible(); }, 5000));
            if (how == 0)
                QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
            else if (how == 1)
                progress->close();
            else
                QTest::keyClick(progress.get(), Qt::Key_Escape);
            EXPECT_TRUE(progress->CancelRequested());
            EXPECT_TRUE(progress->isVisible());
            progress->Cancel();
            EXPECT_EQ(cancels, 1);
        }
    }
}
