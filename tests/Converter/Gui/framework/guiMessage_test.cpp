/*
 * Checks how a message from a conversion job becomes a task dialog, and how the user's answer and
 * a log line go back to the job. The main test drives the whole path through the controller: the
 * dialog opens modally, a handler reads it and acts on it, and the result lands in the caller's
 * variable. Others call the lower layers directly to cover a dialog nobody answers, translated
 * text and a timer handler that throws. Language, message and timer hooks are process-wide, so the
 * tests that change them reset them before they end.
 */
#include "framework/guiMessage.h"

#include "GUITaskController.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "Timers.h"
#include "cmProp.h"
#include "dmProject.h"
#include "framework/GuiClock.h"
#include "xGetText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

enum TAction { actOK, actCancel, actEscape, actCloseBox, actLeaveAlone };

// Runs from inside the dialog's modal loop. Leaving the window alone is a valid action too, and
// then something else has to end the loop.
void Act(QWidget *Window, TAction Action)
{
    auto *form = qobject_cast<TTaskDialogForm *>(Window);
    ASSERT_TRUE(form);
    switch (Action) {
    case actOK: form->Button(idOK)->click(); break;
    case actCancel: form->Button(idCancel)->click(); break;
    case actEscape: QTest::keyClick(Window, Qt::Key_Escape); break;
    case actCloseBox: Window->close(); break;
    case actLeaveAlone: break;
    }
}

// A job's options that keep what is logged.
class TLoggedOptions
{
public:
    // The callback holds this, so the object must stay where it was made: a copy's callback would
    // still write to the first one's log.
    TLoggedOptions()
    {
        Options.OnLog = [this](TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) {
            Log << QStringLiteral("%1|%2").arg(int(Info)).arg(Msg);
        };
    }
    TCustomProperties Options;
    QStringList Log;
};

} // namespace

TEST(GUIMessage, AnswersIconsAndTheLog)
{
    // OK means skip the item and go on; Cancel, Esc and the close box all mean cancel. Only the
    // error type is logged as an error, and the custom type has neither instruction nor icon.
    const struct
    {
        int32_t Type;
        TAction Action;
        TConvertResult Answer;
        const char *Instruction;
        bool Icon;
        TLogInfo Logged;
    } rows[] = {
        {mtError, actOK, crSkip, "Error", true, liError},
        {mtError, actCancel, crCancel, "Error", true, liError},
        {mtError, actEscape, crCancel, "Error", true, liError},
        {mtError, actCloseBox, crCancel, "Error", true, liError},
        {mtWarning, actOK, crSkip, "Warning", true, liMessage},
        {mtInformation, actOK, crSkip, "Information", true, liMessage},
        {mtConfirmation, actCancel, crCancel, "Confirm", true, liMessage},
        {mtCustom, actOK, crSkip, "", false, liMessage},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QStringLiteral("type %1, action %2").arg(row.Type).arg(int(row.Action)).toStdString());
        TLoggedOptions job;
        TGUITaskController controller(&job.Options);
        // The line break belongs to the dialog text. The log entry expected below has a blank in
        // its place, so a message stays on one log line.
        TGUIMessageData data{QStringLiteral("Cannot read /new/x.eml:\nthe file is locked"), row.Type};
        QString instruction;
        bool icon = false;
        // Instruction and icon are read before acting, because the action closes the window they
        // belong to.
        TModalAnswers answers([&](QWidget *w) {
            instruction = w->findChild<TTaskDialogText *>(QStringLiteral("lblInst"))->Text();
            icon = w->findChild<QLabel *>(QStringLiteral("imgIcon")) != nullptr;
            if (row.Type == mtError && row.Action == actOK)
                Snapshot(w);
            Act(w, row.Action);
        });
        // Starts as a value that no row expects, so a controller that never wrote the answer would
        // fail the test.
        TConvertResult answer = crOK;
        controller.CustomEvent(nullptr, 1, answer, &data);
        EXPECT_EQ(answers.Count(), 1);
        EXPECT_EQ(answer, row.Answer);
        EXPECT_EQ(instruction, QLatin1String(row.Instruction));
        EXPECT_EQ(icon, row.Icon);
        EXPECT_EQ(job.Log, QStringList{QStringLiteral("%1|Cannot read /new/x.eml: the file is locked").arg(int(row.Logged))});
    }
}

TEST(GUIMessage, ALeftAloneMessageLetsTheJobGoOn)
{
    TGuiTestServices services;
    TClockSpeed speed(1000);
    TGUIMessageData data{QStringLiteral("The attachment could not be converted."), mtWarning};
    // The handler does nothing, so the dialog has to end by itself, with skip as its answer. The
    // faster clock set above keeps that wait short.
    TModalAnswers answers([](QWidget *) {});
    EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, 1, &data), crSkip);
    EXPECT_EQ(answers.Count(), 1);
}

TEST(GUIMessage, TheMessageIsShownInTheUsersLanguage)
{
    QTemporaryDir dir;
    // Only the first of the two texts is in the catalog, so the second shows that an unknown
    // message appears unchanged.
    ASSERT_TRUE(CompileCatalog(dir.path(), QStringLiteral("de"), QStringLiteral("default"),
                               "msgid \"File format not supported\"\n"
                               "msgstr \"Dateiformat nicht unterst\xc3\xbctzt\"\n"));
    const QString savedBase = TGetText::Instance().BaseDirectory();
    TGetText::Instance().SetBaseDirectory(dir.path());
    TGetText::Instance().UseLanguage(QStringLiteral("de"));
    QStringList shown;
    for (const char *text : {"File format not supported", "No translation for this one"}) {
        TGUIMessageData data{QString::fromLatin1(text), mtError};
        TModalAnswers answers([&](QWidget *w) {
            shown << w->findChild<TTaskDialogText *>(QStringLiteral("lblContent"))->Text();
            Act(w, actOK);
        });
        TGUIMessage().Execute(nullptr, &data);
    }
    TGetText::Instance().SetBaseDirectory(savedBase);
    TGetText::Instance().UseLanguage(QStringLiteral("en"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Dateiformat nicht unterst\u00fctzt"),
                                  QStringLiteral("No translation for this one")}));
}

namespace {

// Stands in for any timer client whose work fails. The exception has to be caught by the timer
// code, since nothing in the test catches it.
class TFailingTimerOwner : public QObject
{
public:
    void Fail(QObject *, int) { throw Exception(QStringLiteral("Cannot read /new/x.eml: the file is locked")); }
};

} // namespace

// A timer's handler that fails (the preview of the focused file, which a
// timer starts) is told as a failure of any other work of a window.
TEST(GUIMessage, AFailedTimerHandlerIsTold)
{
    TGuiTestServices services;
    RegisterGuiMessage();
    QStringList shown;
    // The type is put before the text as a number, so one string checks both: "1" followed by the
    // message.
    ShowMessageProc = [&](const QString &Text, int Type) { shown << QString::number(Type) + Text; };
    TFailingTimerOwner owner;
    AddGuiTimer(1, QStringLiteral("fails"), TAllTimersEvent(&owner, &TFailingTimerOwner::Fail), toReset);
    EXPECT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    // The callback refers to the local list, so it is taken out before that list goes.
    ShowMessageProc = {};
    SetTimerFailureHook(nullptr);
    EXPECT_EQ(shown, QStringList{QStringLiteral("1Cannot read /new/x.eml: the file is locked")});
}
