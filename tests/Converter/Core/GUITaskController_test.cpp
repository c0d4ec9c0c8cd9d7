/*
 * Checks how TGUITaskController turns dialog answers into task results for existing files, missing
 * files and custom events. TDialogScript takes the place of the dialog through a global hook,
 * feeding answers in order and recording texts and buttons. A "to all" answer is remembered in the
 * controller, so the number of recorded texts shows whether it asked again. Result variables start
 * with a value other than the expected one where a test must prove that the controller wrote it.
 */
#include "GUIMan.h"
#include "GUITaskController.h"
#include "cmProp.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Answers the dialogs from a script and keeps what they showed.
struct TDialogScript
{
    std::vector<int> Answers;
    QStringList Texts;
    std::vector<std::vector<TMsgDlgButton>> Buttons;
    TDialogScript()
    {
        // The hook keeps a pointer to this object, so a script must not be copied or moved while
        // installed, and the destructor has to remove the hook.
        SetTaskMessageDialogHook([this](TMsgDlgType, const QString &text, const std::vector<TMsgDlgButton> &b) {
            Texts << text;
            Buttons.push_back(b);
            // An exhausted script acts like a dialog closed without an answer.
            if (Answers.empty())
                return mrNone;
            const int a = Answers.front();
            Answers.erase(Answers.begin());
            return a;
        });
    }
    ~TDialogScript() { SetTaskMessageDialogHook(nullptr); }
};
}

TEST(TGUITaskController, AnswersToAllStandForTheRun)
{
    struct
    {
        int first;
        TConvertResult expected;
    } cases[] = {{mrYesToAll, crOK}, {mrNoToAll, crSkip}};
    for (const auto &c : cases) {
        TDialogScript script;
        script.Answers = {c.first};
        // A new controller for each case, because a remembered "yes to all" would otherwise answer
        // the next case too.
        TGUITaskController controller(nullptr);
        for (int i = 0; i < 3; ++i) {
            QString name = QStringLiteral("/x/f%1.pdf").arg(i);
            TConvertResult r = crCancel;
            controller.AskOverwrite(nullptr, name, r);
            EXPECT_EQ(r, c.expected);
        }
        EXPECT_EQ(script.Texts.size(), 1);
        EXPECT_EQ(script.Texts[0], "File /x/f0.pdf already exists\nOverwrite?");
        // Checked with ASSERT because the calls to back() below need a list that is not empty.
        ASSERT_EQ(script.Buttons[0].size(), 6u);
        EXPECT_EQ(script.Buttons[0].back().ModalResult, mrAutoRename);
        EXPECT_EQ(script.Buttons[0].back().Caption, "Auto rename");
    }
}

TEST(TGUITaskController, SingleAnswersAskAgain)
{
    TDialogScript script;
    script.Answers = {mrYes, mrNo, mrCancel, mrNone};
    TGUITaskController controller(nullptr);
    // The task asks with the answer set to proceed: a dialog closed without
    // an answer must not leave it so.
    const TConvertResult expected[] = {crOK, crSkip, crCancel, crCancel};
    for (TConvertResult e : expected) {
        QString name = "/x/a.pdf";
        TConvertResult r = crOK;
        controller.AskOverwrite(nullptr, name, r);
        EXPECT_EQ(r, e);
    }
    EXPECT_EQ(script.Texts.size(), 4);
}

TEST(TGUITaskController, WithoutADialogNothingIsReplaced)
{
    TGUITaskController controller(nullptr);
    QString name = "/x/a.pdf";
    TConvertResult r = crOK;
    // With no hook installed nobody can confirm, so the incoming crOK has to become crSkip;
    // leaving it would let the file be replaced.
    controller.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(r, crSkip);
    EXPECT_EQ(name, "/x/a.pdf");
}

TEST(TGUITaskController, AutoRenameRenamesThisAndLaterCollisions)
{
    QTemporaryDir dir;
    const QString d = dir.path() + '/';
    // Occupies the first candidate name, so the search has to go on to "a (2).pdf". The temporary
    // QFile closes at the end of the statement and leaves the file on disk.
    QFile(d + "a (1).pdf").open(QIODevice::WriteOnly);
    TDialogScript script;
    script.Answers = {mrAutoRename};
    TGUITaskController controller(nullptr);
    QString name = d + "a.pdf";
    TConvertResult r = crCancel;
    controller.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(r, crOK);
    EXPECT_EQ(name, d + "a (2).pdf");
    name = d + "b.pdf";
    // The earlier answer still applies: b.pdf is renamed without a question, and its numbering
    // starts again at 1.
    controller.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(name, d + "b (1).pdf");
    EXPECT_EQ(script.Texts.size(), 1);

    // Force works through the same flags.
    TGUITaskController forced(nullptr);
    forced.SetForce(ffoOverwrite);
    name = d + "c.pdf";
    r = crCancel;
    forced.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(r, crOK);
    // The script is still installed and its count is still 1 from the first controller, so the
    // forced one did not ask.
    EXPECT_EQ(script.Texts.size(), 1);
}

TEST(TGUITaskController, MissingFilesAndEvents)
{
    TDialogScript script;
    script.Answers = {mrCancel, mrIgnore, mrNone};
    TGUITaskController controller(nullptr);
    QString name = "/x/gone.eml";
    TConvertResult r = crOK;
    controller.FileNotFound(nullptr, name, r);
    EXPECT_EQ(r, crCancel);
    controller.FileNotFound(nullptr, name, r);
    EXPECT_EQ(r, crSkip);
    // The result still holds crSkip from the call before, and mrNone leaves it alone. AskOverwrite
    // differs: there a closed dialog cancels.
    controller.FileNotFound(nullptr, name, r);
    EXPECT_EQ(r, crSkip); // closed otherwise: unchanged
    EXPECT_EQ(script.Texts[0], "File /x/gone.eml not found");

    // Events are logged by the base and then answered by the registry; an
    // event without a handler answers cancel, except a message, which counts
    // as read.
    TCustomProperties options;
    int logged = 0;
    options.OnLog = [&](TCustomProperties *, TLogInfo, const QString &, const QString &) { ++logged; };
    TGUITaskController withLog(&options);
    TGUIMessageData msg{"hello", 2};
    // Starting from crSkip shows that the event wrote its result, since both outcomes below are
    // different values.
    r = crSkip;
    withLog.CustomEvent(nullptr, 4711, r, &msg);
    EXPECT_EQ(r, crCancel);
    EXPECT_EQ(logged, 0);
    r = crSkip;
    // Event 1 is the message: it reaches OnLog once and yields crOK, whereas 4711 was neither
    // logged nor handled.
    withLog.CustomEvent(nullptr, 1, r, &msg);
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(r, crOK);
}
