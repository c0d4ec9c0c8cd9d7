/*
 * Opens the dialogs of a copy, move or delete as a job would, presses their buttons as a user
 * would, and checks the answers and texts that come back. A modal question blocks its caller, so a
 * TModalAnswers with a callback is set up first; the callback gets the open window, copies out its
 * texts and ends it, and the checks follow once the call has returned. The progress window is not
 * run modally in its own test and is driven directly. The end-to-end test then runs whole jobs on
 * real files in a temporary folder, where each step builds on the files the step before it left.
 */
#include "jobs/FileOperationDlg.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "framework/xTaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Looks the button up by its object name, not its caption. The name has to exist in the window:
// findChild gives null for an unknown one, and the callers click the result at once.
QPushButton *Button(QWidget *Window, const char *Name)
{
    return Window->findChild<QPushButton *>(QLatin1String(Name));
}

// Returns a copy of the text, so a callback can keep it after the dialog is gone. The label must
// exist, as the result of findChild is used unchecked.
QString LabelText(QWidget *Window, const char *Name)
{
    return Window->findChild<QLabel *>(QLatin1String(Name))->text();
}

} // namespace

// Each button answers its choice; "Apply to all" goes with every answer
// but Cancel, and closing the window cancels. Both files are shown with
// their size.
TEST(FileConflictDialog, AnswersTheButtonPressed)
{
    TGuiTestServices services;
    QTemporaryDir dir;
    // 2500 bytes are 2500 / 1024 = 2.44 KB, the size the source's facts have to begin with.
    const QString source = WriteTestFile(dir.path() + QStringLiteral("/in/Quarterly report from the branch office.eml"),
                                         QByteArray(2500, 'n'));
    // The same file name in another folder, so the heading can be checked by the name alone; the
    // three bytes of "old" give the "3 bytes" below.
    const QString existing = WriteTestFile(dir.path() + QStringLiteral("/out/Quarterly report from the branch office.eml"),
                                           "old");
    struct TRow
    {
        const char *Button; // null: the close box
        bool Check;
        TFileOpConflict Answer;
        // What Ask has to leave in its last argument. It differs from Check in the btnCancel row:
        // the box is ticked there, yet the answer must not apply to all.
        bool All;
    };
    for (const TRow &row : {TRow{"btnOverwrite", true, TFileOpConflict::Overwrite, true},
                            TRow{"btnSkip", false, TFileOpConflict::Skip, false},
                            TRow{"btnKeepBoth", true, TFileOpConflict::KeepBoth, true},
                            TRow{"btnCancel", true, TFileOpConflict::Cancel, false},
                            TRow{nullptr, false, TFileOpConflict::Cancel, false}}) {
        // Names the row in a failure message; the null of the close box needs a text of its own
        // here.
        SCOPED_TRACE(row.Button ? row.Button : "close box");
        QString facts[2];
        QString heading;
        // The texts have to be read while the question is open, since the click or close at the
        // end of the callback finishes it.
        TModalAnswers answers([&](QWidget *w) {
            heading = LabelText(w, "lblHeading");
            facts[0] = LabelText(w, "lblSourceFacts");
            facts[1] = LabelText(w, "lblExistingFacts");
            if (row.Button && qstrcmp(row.Button, "btnOverwrite") == 0)
                Snapshot(w);
            // Set before the button is pressed, because the press ends the question and the state
            // of the box is part of the answer.
            w->findChild<QCheckBox *>(QStringLiteral("cbApplyToAll"))->setChecked(row.Check);
            if (row.Button)
                Button(w, row.Button)->click();
            else
                w->close();
        });
        // A new dialog for each row, so a box ticked in one row cannot carry over into the next.
        TFileConflictDialog dialog;
        // Starts as false, so a true afterwards can only have been written by Ask.
        bool all = false;
        // Compared as int, so that a mismatch prints as two plain numbers.
        EXPECT_EQ(int(dialog.Ask(TFileOpKind::Copy, source, existing, all)), int(row.Answer));
        EXPECT_EQ(all, row.All);
        // One window was answered. Without this, a second question that got the same answer would
        // go unnoticed.
        EXPECT_EQ(answers.Count(), 1);
        EXPECT_TRUE(heading.contains(QStringLiteral("Quarterly report from the branch office.eml"))) << heading.toStdString();
        // The rest of the line is the file's time, which changes from run to run, so the start
        // alone is compared.
        EXPECT_TRUE(facts[0].startsWith(QStringLiteral("2.44 KB, modified"))) << facts[0].toStdString();
        EXPECT_TRUE(facts[1].startsWith(QStringLiteral("3 bytes, modified"))) << facts[1].toStdString();
    }
}

// The trash question says why and defaults to keeping the file.
TEST(FileConflictDialog, TrashFailedQuestion)
{
    TGuiTestServices services;
    struct TRow
    {
        // Null stands for the Escape key, which has to count as a refusal just as btn7 does.
        const char *Button;
        bool Answer;
    };
    for (const TRow &row : {TRow{"btn6", true}, TRow{"btn7", false}, TRow{nullptr, false}}) {
        QString content;
        TModalAnswers answers([&](QWidget *w) {
            // Taken before the window is ended; the wording is checked after the call, where the
            // path must stand in quotes and the reason must follow the colon.
            content = w->findChild<TTaskDialogText *>(QStringLiteral("lblContent"))->Text();
            if (!row.Button) {
                Snapshot(w);
                QTest::keyClick(w, Qt::Key_Escape);
            } else {
                Button(w, row.Button)->click();
            }
        });
        // The reason is passed without a full stop; the expected sentence below shows that the
        // question adds it.
        EXPECT_EQ(AskDeletePermanently(QStringLiteral("/mail/a.eml"), QStringLiteral("there is no trash folder")),
                  row.Answer);
        EXPECT_EQ(answers.Count(), 1);
        EXPECT_TRUE(content.contains(QStringLiteral("\"/mail/a.eml\" cannot be moved to the trash: there is no trash folder.")))
            << content.toStdString();
    }
}

// A worker thread that asks waits while the GUI thread shows the question.
TEST(FileConflictDialog, QuestionsFromAWorkerShowOnTheGuiThread)
{
    TGuiTestServices services;
    QTemporaryDir dir;
    const QString a = WriteTestFile(dir.path() + QStringLiteral("/a.eml"), "a");
    const QString b = WriteTestFile(dir.path() + QStringLiteral("/b.eml"), "b");
    bool onGuiThread = false;
    // The callback runs inside the question's modal loop, so the thread it finds itself on is the
    // thread that shows the dialog.
    TModalAnswers answers([&](QWidget *w) {
        onGuiThread = QThread::currentThread() == qApp->thread();
        w->findChild<QCheckBox *>(QStringLiteral("cbApplyToAll"))->setChecked(true);
        Button(w, "btnSkip")->click();
    });
    TFileOpDialogQuestions questions(TFileOpKind::Move, nullptr);
    // Atomic because the GUI thread polls it while the worker is still running. It is set after
    // the answer has been stored, so a true means the question is over.
    std::atomic<bool> done{false};
    // Starts as an answer other than the expected Skip, so an answer that never arrived would fail
    // the check.
    TFileOpConflict answer = TFileOpConflict::Cancel;
    bool all = false;
    // The worker writes answer and all, which are plain variables; they may be read here only
    // after join, which orders those writes before the reads.
    std::thread worker([&] {
        answer = questions.AskConflict(a, b, all);
        done = true;
    });
    // Waits by polling and does not join at once: the question is shown on this thread, so
    // blocking it in join would leave the worker waiting for an answer that could not be given.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(answer, TFileOpConflict::Skip);
    EXPECT_TRUE(all);
}

// The progress window counts the files, names the current one and where
// it goes, and its Cancel (button, close box, Escape) tells its handler once.
TEST(FileOperationProgressDialog, ShowsProgressAndCancels)
{
    TGuiTestServices services;
    TClockSpeed speed(1000);
    // 0 presses the Cancel button, 1 closes the window, 2 presses Escape; each way gets a new
    // dialog and a new counter.
    for (const int how : {0, 1, 2}) {
        TFileOperationProgressDialog dialog(TFileOpKind::Copy, QStringLiteral("/home/user/Mail/Archive 2024"));
        int cancels = 0;
        dialog.SetOnCancel([&] { ++cancels; });
        // The first number counts the files already done: with 3 of 12 finished, the label speaks
        // of file 4.
        dialog.SetProgress(3, 12, QStringLiteral("/home/user/Mail/Inbox/Re: the meeting on Monday.eml"));
        // Nothing here calls show(): the window has to come up by itself after progress was
        // reported, and may take a moment to do so.
        EXPECT_TRUE(WaitUntil([&] { return dialog.isVisible(); }));
        EXPECT_EQ(LabelText(&dialog, "lblAction"), QStringLiteral("Copying file 4 of 12"));
        EXPECT_EQ(LabelText(&dialog, "lblFile"), QStringLiteral("Re: the meeting on Monday.eml"));
        EXPECT_EQ(LabelText(&dialog, "lblDest"), QStringLiteral("to \"/home/user/Mail/Archive 2024\""));
        // The bar counts thousandths of a file, so that it moves inside one large file.
        const QProgressBar *files = dialog.findChild<QProgressBar *>(QStringLiteral("pbFiles"));
        // 3 files done are 3 * 1000 = 3000 of 12 * 1000 = 12000.
        EXPECT_EQ(files->value(), 3000);
        EXPECT_EQ(files->maximum(), 12000);
        if (how == 0) {
            Snapshot(&dialog);
            Button(&dialog, "btnCancel")->click();
        } else if (how == 1) {
            dialog.close();
        } else {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        EXPECT_TRUE(dialog.isVisible()); // until the work has ended
        EXPECT_TRUE(dialog.CancelRequested());
        // A second cancel after the first: the counter below must stay at 1, so the handler is not
        // told again.
        Button(&dialog, "btnCancel")->click();
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(LabelText(&dialog, "lblAction"), QStringLiteral("Cancelling..."));
    }
}

// A whole run: a name conflict answered once for all, then a cancel of
// the next question; the files done stay done, the rest stay where they
// were.
TEST(FileOperationProgressDialog, RunFileOperationEndToEnd)
{
    TGuiTestServices services;
    TClockSpeed speed(1000);
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src");
    const QString dst = dir.path() + QStringLiteral("/dst");
    QStringList files;
    // Each source file holds its own name and each file in its way holds "old", so the content
    // tells later which of the two a path leads to.
    for (const char *name : {"a.eml", "b.eml", "c.eml"}) {
        files << WriteTestFile(src + u'/' + QLatin1String(name), name);
        WriteTestFile(dst + u'/' + QLatin1String(name), "old");
    }
    // The one file without a namesake in the destination: it has to be copied under its own name
    // and without a question.
    files << WriteTestFile(src + QStringLiteral("/d.eml"), "d");
    QWidget owner;
    owner.show();
    std::vector<TFileOpItemResult> copied;
    {
        // The block ends the life of this answerer before the move below sets up another with a
        // different reply.
        int asked = 0;
        TModalAnswers keepBoth([&](QWidget *w) {
            // The progress window is modal too: only the question is answered.
            if (!qobject_cast<TFileConflictDialog *>(w))
                return;
            ++asked;
            // Three files collide, a, b and c, but the ticked box has to settle b and c as well,
            // so asked ends at 1.
            w->findChild<QCheckBox *>(QStringLiteral("cbApplyToAll"))->setChecked(true);
            Button(w, "btnKeepBoth")->click();
        });
        copied = RunFileOperation(TFileOpKind::Copy, files, dst, &owner);
        EXPECT_EQ(asked, 1);
    }
    ASSERT_EQ(copied.size(), 4u);
    for (const auto &r : copied)
        EXPECT_EQ(r.Status, TFileOpStatus::Done) << r.Error.toStdString();
    // The copy takes a numbered name beside the old file, and its content "b.eml" shows that it
    // came from the source.
    EXPECT_EQ(ReadTestFile(dst + QStringLiteral("/b (1).eml")), QByteArray("b.eml"));
    EXPECT_EQ(ReadTestFile(dst + QStringLiteral("/d.eml")), QByteArray("d"));

    // Move: the question's Cancel ends the run; the progress window is not
    // over the question (it waits until the question is answered).
    std::vector<TFileOpItemResult> moved;
    {
        int asked = 0;
        // Starts as true, so the check after the run also fails if the callback never got to look
        // at the windows.
        bool progressShown = true;
        TModalAnswers cancel([&](QWidget *w) {
            if (!qobject_cast<TFileConflictDialog *>(w))
                return;
            ++asked;
            EXPECT_EQ(w->parentWidget(), &owner);
            progressShown = false;
            // Searches the top-level windows of the whole application, because the progress window
            // belongs to the running job and this test has no pointer to it.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (qobject_cast<TFileOperationProgressDialog *>(top) && top->isVisible())
                    progressShown = true;
            Button(w, "btnCancel")->click();
        });
        // All four names now exist in the destination after the copy, so the first file already
        // raises the question.
        moved = RunFileOperation(TFileOpKind::Move, files, dst, &owner);
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(progressShown);
    }
    // A result comes back for each file passed in, also for the three the job never reached, and
    // all of them read as cancelled.
    ASSERT_EQ(moved.size(), 4u);
    for (size_t i = 0; i < moved.size(); ++i)
        EXPECT_EQ(moved[i].Status, TFileOpStatus::Cancelled) << i;
    // The cancelled move must not have replaced the file in its way, and the loop below checks
    // that no source was removed.
    EXPECT_EQ(ReadTestFile(dst + QStringLiteral("/a.eml")), QByteArray("old"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(QFileInfo::exists(files[i])) << files[i].toStdString();

    // Delete goes to this test's own trash.
    const auto deleted = RunFileOperation(TFileOpKind::Delete, {files[1]}, QString(), &owner);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].Status, TFileOpStatus::Done) << deleted[0].Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(files[1]));
    // Target tells where the deleted file went, which has to lie inside the Trash folder below
    // XDG_DATA_HOME.
    EXPECT_TRUE(deleted[0].Target.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/")));
}

// A file copied out of an archive onto one of its name is described as any
// source is: its size and time as the archive gives them.
TEST(FileConflictDialog, AnArchiveEntryIsDescribedAsAnySource)
{
    TGuiTestServices services;
    QTemporaryDir dir;
    // The entry has the same 2500 bytes as the plain file in the first test, so the same "2.44 KB"
    // must come out.
    ASSERT_TRUE(WriteTestZip(dir.path() + QStringLiteral("/mail.zip"), {{"inbox/report.eml", QByteArray(2500, 'n')}}));
    const QString existing = WriteTestFile(dir.path() + QStringLiteral("/out/report.eml"), "old");
    QString facts;
    TModalAnswers answers([&](QWidget *w) {
        facts = LabelText(w, "lblSourceFacts");
        Button(w, "btnSkip")->click();
    });
    TFileConflictDialog dialog;
    bool all = false;
    // The source path runs on through the archive as if mail.zip were a folder: first the
    // archive's file name, then the entry's path inside it.
    EXPECT_EQ(int(dialog.Ask(TFileOpKind::Copy, dir.path() + QStringLiteral("/mail.zip/inbox/report.eml"), existing, all)),
              int(TFileOpConflict::Skip));
    EXPECT_TRUE(facts.startsWith(QStringLiteral("2.44 KB, modified"))) << facts.toStdString();
    // The archive exists but the entry does not; the facts then give a sentence in place of a size
    // and time.
    EXPECT_EQ(TFileConflictDialog::FileFacts(dir.path() + QStringLiteral("/mail.zip/inbox/none.eml")),
              QStringLiteral("The file is gone."));
}
