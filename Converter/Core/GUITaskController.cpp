/*
 * Answers a running task's questions by asking the user through an installed dialog hook, and
 * passes other events to the GUI registry. An answer meant for all files, or a force option set
 * beforehand, is remembered in the controller and settles later overwrite questions without a
 * dialog. The hook is shared by all controllers, the remembered answers belong to one.
 */
#include "GUITaskController.h"
#include "FileNameBytes.h"
#include "GUIMan.h"

namespace {
TTaskMessageDialogHook &DialogHook()
{
    static TTaskMessageDialogHook hook;
    return hook;
}

bool CanAsk()
{
    return static_cast<bool>(DialogHook());
}

int MessageDlg(TMsgDlgType Type, const QString &Format, const QString &Arg, const std::vector<TMsgDlgButton> &Buttons)
{
    if (!DialogHook())
        return mrNone;
    QString text = Format;
    text.replace(QLatin1String("/n"), QLatin1String("\n"));
    // The name goes in after the line breaks are made; otherwise a path such as "/home/news" would
    // be broken at its own "/n".
    text.replace(QLatin1String("%s"), Arg);
    return DialogHook()(Type, text, Buttons);
}
}

void SetTaskMessageDialogHook(TTaskMessageDialogHook Hook)
{
    DialogHook() = std::move(Hook);
}

TGUITaskController::TGUITaskController(TCustomProperties *Options) : TCustomTaskController(Options) {}

void TGUITaskController::WriteForce(TForceFileOpearation Value)
{
    TCustomTaskController::WriteForce(Value);
    if (Value == ffoOverwrite) {
        // Same state as after "Yes to all", so AskOverwrite answers OK without a dialog.
        FOverwriteAll = true;
        FLastCheckResult = crOK;
    } else if (Value == ffoRename) {
        FAutoRename = true;
    }
}

void TGUITaskController::AskOverwrite(QObject *, QString &FileName, TConvertResult &CheckResult)
{
    if (FOverwriteAll) {
        CheckResult = FLastCheckResult;
        return;
    }
    if (FAutoRename) {
        FileName = NextNumberedName(FileName);
        CheckResult = crOK;
        return;
    }
    if (!CanAsk()) {
        // Nobody to ask: the existing file is left alone and the run goes on.
        CheckResult = crSkip;
        return;
    }
    const int answer = MessageDlg(mtWarning, QStringLiteral("File %s already exists/nOverwrite?"), DisplayFileName(FileName),
                                  {{mrYes, {}},
                                   {mrNo, {}},
                                   {mrCancel, {}},
                                   {mrNoToAll, {}},
                                   {mrYesToAll, {}},
                                   {mrAutoRename, QStringLiteral("Auto rename")}});
    switch (answer) {
    case mrCancel:
        CheckResult = crCancel;
        break;
    case mrYes:
    case mrYesToAll:
        CheckResult = crOK;
        break;
    case mrNo:
    case mrNoToAll:
        CheckResult = crSkip;
        break;
    case mrAutoRename:
        FileName = NextNumberedName(FileName);
        FAutoRename = true;
        CheckResult = crOK;
        break;
    default:
        // Closed without an answer: nothing is replaced and the run stops,
        // as with Cancel.
        CheckResult = crCancel;
        break;
    }
    // The flag means "repeat the last answer", not just overwrite: after "No to all" it replays
    // crSkip for each later file.
    FOverwriteAll = answer == mrNoToAll || answer == mrYesToAll;
    FLastCheckResult = CheckResult;
}

void TGUITaskController::FileNotFound(QObject *, QString &FileName, TConvertResult &CheckResult)
{
    const int answer =
        MessageDlg(mtError, QStringLiteral("File %s not found"), FileName, {{mrCancel, {}}, {mrIgnore, {}}});
    // With no hook, or a dialog closed without a button, neither branch applies and the caller's
    // CheckResult stands.
    if (answer == mrCancel)
        CheckResult = crCancel;
    else if (answer == mrIgnore)
        CheckResult = crSkip;
}

void TGUITaskController::CustomEvent(QObject *Sender, int32_t GUIObjectType, TConvertResult &CheckResult, void *Data)
{
    TCustomTaskController::CustomEvent(Sender, GUIObjectType, CheckResult, Data);
    // A message that no window can show has been logged by the base; it is
    // taken as read (OK), not as a request to cancel the run.
    if (GUIObjectType == 1 && !GUIObjectManager().HasHandler(GUIObjectType)) {
        CheckResult = crOK;
        return;
    }
    // This replaces whatever result the base call left. An event other than 1 without a handler
    // gets 1 from the registry, which is cancel.
    CheckResult = static_cast<TConvertResult>(GUIObjectManager().ExecuteEvent(Sender, GUIObjectType, Data));
}
