/*
 * Tests the task dialog and its memory of answers, once from a running job and twice by a direct
 * event. In the job, a test task calls ShowMessage for each of three files; the answer travels
 * from the dialog through TGUITaskController back to the task, which records it in Answers. A
 * checked box makes an answer stand for later questions without a dialog. That memory outlives a
 * single dialog, so each test clears it first and counts the dialogs that really appeared.
 */
#include "jobs/guiTaskDialog.h"

#include "ConvMan.h"
#include "FileList.h"
#include "GUITaskController.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "cmProp.h"
#include "framework/xTaskDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Ties options to task: the job registers the task class under this index and the options return
// it from ConvertTypeOrigin().
constexpr int QuestionTaskIndex = 710;

// Asks the stop-or-continue question of the attachments for every file.
QList<TConvertResult> Answers;

class TQuestionTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    // Records the raw answer but returns only crCancel or crOK. A skipped question therefore
    // leaves crSkip in Answers while the file itself counts as converted.
    TConvertResult Convert(const QString &Source, const QString &, TCustomInfo *) override
    {
        const TConvertResult answer =
            ShowMessage(QByteArray("attach_error"),
                        QStringLiteral("An attachment of %1 could not be read.").arg(QFileInfo(Source).fileName()),
                        mtError);
        Answers << answer;
        return answer == crCancel ? crCancel : crOK;
    }
};

class TQuestionOptions : public TCustomProperties
{
public:
    int ConvertTypeOrigin() const override { return QuestionTaskIndex; }
};

// A job over three files whose task asks about each.
class TQuestionJob
{
public:
    TQuestionJob()
    {
        // Has to be registered before Run(), since the converter gets only the options and their
        // index to find its task.
        ConverterManager().SetTask(QuestionTaskIndex, MakeTaskClass<TQuestionTask>(QStringLiteral("TQuestionTask")));
        for (const char *name : {"a.eml", "b.eml", "c.eml"})
            Options.List()->Add(WriteTestFile(Dir.path() + QStringLiteral("/in/") + QLatin1String(name), "x"));
        // Called once all files are in the list, as the base path is worked out from them.
        Options.List()->FindBasePath();
        Options.SetDestination(Dir.path() + QStringLiteral("/out/"));
    }
    void Run()
    {
        // A fresh converter and controller for each run, while the options and their three files
        // are reused. This is what lets a test check that a second run asks again.
        TCustomConverter converter(&Options);
        converter.SetController(std::make_shared<TGUITaskController>(&Options));
        converter.Execute();
    }
    // Declared before Options, so the folder is removed only after the options that refer to it
    // are destroyed.
    QTemporaryDir Dir;
    TQuestionOptions Options;
};

// A window of another class gives null, which is reported here.
TTaskDialogForm *Form(QWidget *Window)
{
    auto *form = qobject_cast<TTaskDialogForm *>(Window);
    EXPECT_NE(form, nullptr);
    return form;
}

} // namespace

TEST(GUITaskDialog, ACheckedAnswerStandsForTheRestOfTheRun)
{
    // Answers remembered by an earlier test could suppress the dialogs counted below.
    ClearRememberedTaskAnswers();
    Answers.clear();
    TQuestionJob job;
    bool checkBox = false;
    {
        // Each block has its own TModalAnswers, so every count starts from zero for its run.
        TModalAnswers answers([&](QWidget *w) {
            auto *box = w->findChild<QCheckBox *>(QStringLiteral("cbVerify"));
            // Checks the presence and the caption of the box together; the result is asserted
            // after the run.
            checkBox = box && box->text() == QLatin1String("Do not stop on this error");
            if (box)
                box->setChecked(true);
            Snapshot(w);
            Form(w)->Button(idOK)->click();
        });
        job.Run();
        // Asked once; the other two files took the remembered answer.
        EXPECT_EQ(answers.Count(), 1);
    }
    EXPECT_TRUE(checkBox);
    // OK answers crSkip here, and the two files without a dialog record the same value as the one
    // that was asked.
    EXPECT_EQ(Answers, (QList<TConvertResult>{crSkip, crSkip, crSkip}));

    // The next run asks again; unchecked, every question is shown.
    Answers.clear();
    {
        TModalAnswers answers([&](QWidget *w) { Form(w)->Button(idOK)->click(); });
        job.Run();
        EXPECT_EQ(answers.Count(), 3);
    }
    // Cancel stops the run at the first file.
    Answers.clear();
    {
        TModalAnswers answers([&](QWidget *w) {
            // The box is checked as well, yet only one answer may be recorded: the run ends
            // instead of applying Cancel to the remaining files.
            w->findChild<QCheckBox *>(QStringLiteral("cbVerify"))->setChecked(true);
            Form(w)->Button(idCancel)->click();
        });
        job.Run();
        EXPECT_EQ(answers.Count(), 1);
    }
    EXPECT_EQ(Answers, QList<TConvertResult>{crCancel});
}

// The form numbers custom buttons by position from idFirstCustomButton, while the caller gets back
// the id it gave. The second button is idFirstCustomButton + 1 on the form and 9 in data.Button.
TEST(GUITaskDialog, CustomButtonsAnswerTheirOwnIdsAlsoWhenRemembered)
{
    ClearRememberedTaskAnswers();
    TGUITaskDialogData data;
    data.ID = "save_error";
    data.MessageType = mtWarning;
    // No common buttons, so the two custom ones are the only answers offered.
    data.Config.CommonButtons = {};
    data.Config.WindowTitle = QStringLiteral("Saving attachments");
    data.Config.MainInstruction = QStringLiteral("The attachment could not be saved");
    data.Config.Content = QStringLiteral("/home/user/new/x.pdf is write-protected.");
    // The first line of a command link is its caption. The rest, "with another name", is its hint,
    // found below as the tool tip.
    data.Config.CustomButtons = {{7, QStringLiteral("Try again\nwith another name")}, {9, QStringLiteral("Give up")}};
    data.Config.UseCommandLinks = true;
    data.Config.VerificationText = QStringLiteral("Do the same for every attachment");
    QString title, instruction, hint;
    {
        TModalAnswers answers([&](QWidget *w) {
            title = w->windowTitle();
            instruction = w->findChild<TTaskDialogText *>(QStringLiteral("lblInst"))->Text();
            auto *link = qobject_cast<QCommandLinkButton *>(Form(w)->Button(idFirstCustomButton));
            hint = link ? link->toolTip() : QString();
            w->findChild<QCheckBox *>(QStringLiteral("cbVerify"))->setChecked(true);
            Snapshot(w);
            Form(w)->Button(idFirstCustomButton + 1)->click();
        });
        // The event returns 0 whichever button was clicked; the answer itself is in data.Button.
        EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, 10, &data), 0);
        EXPECT_EQ(answers.Count(), 1);
    }
    EXPECT_EQ(data.Button, 9);
    EXPECT_EQ(title, QStringLiteral("Saving attachments"));
    EXPECT_EQ(instruction, QStringLiteral("The attachment could not be saved"));
    EXPECT_EQ(hint, QStringLiteral("with another name"));

    // Remembered: the same answer, without a dialog.
    {
        TModalAnswers answers([&](QWidget *w) { w->close(); });
        // Reset so that the 9 below can come only from the remembered answer and not from the
        // first call.
        data.Button = 0;
        GUIObjectManager().ExecuteEvent(nullptr, 10, &data);
        EXPECT_EQ(data.Button, 9);
        EXPECT_EQ(answers.Count(), 0);
    }
    // A question without a check box is always asked.
    data.Config.VerificationText.clear();
    {
        TModalAnswers answers([&](QWidget *w) { Form(w)->Button(idFirstCustomButton)->click(); });
        GUIObjectManager().ExecuteEvent(nullptr, 10, &data);
        EXPECT_EQ(data.Button, 7);
        EXPECT_EQ(answers.Count(), 1);
    }
}

TEST(GUITaskDialog, TheCheckBoxCanStartChecked)
{
    ClearRememberedTaskAnswers();
    TGUITaskDialogData data;
    data.ID = "http_error";
    data.Config.Content = QStringLiteral("The page could not be loaded.");
    data.Config.VerificationText = QStringLiteral("Do not stop on this error");
    // The handler below never touches the box, so whatever is remembered comes from this initial
    // state.
    data.Config.VerificationFlagChecked = true;
    bool checkedAtStart = false;
    {
        TModalAnswers answers([&](QWidget *w) {
            checkedAtStart = w->findChild<QCheckBox *>(QStringLiteral("cbVerify"))->isChecked();
            Form(w)->Button(idOK)->click();
        });
        GUIObjectManager().ExecuteEvent(nullptr, 10, &data);
    }
    EXPECT_TRUE(checkedAtStart);
    EXPECT_EQ(data.Button, idOK);
    // Left checked: remembered.
    TModalAnswers answers([&](QWidget *w) { w->close(); });
    // Cleared first, so idOK afterwards proves that the remembered answer was written.
    data.Button = 0;
    GUIObjectManager().ExecuteEvent(nullptr, 10, &data);
    EXPECT_EQ(data.Button, idOK);
    EXPECT_EQ(answers.Count(), 0);
}
