#pragma once
// The controller of the interactive program: it asks the user in message
// dialogs and hands every other event to the GUI event registry. The dialog
// itself is shown by a hook that the user interface installs at start-up
// (this layer has no windows). An overwrite question that cannot be asked
// (no hook) skips that file, and one closed without an answer cancels the
// run: an existing file is replaced only on the user's word. A message with
// no handler to show it counts as read (OK).
#include "cmTaskController.h"
#include <QStringList>
#include <functional>
#include <vector>

// Dialog types and the modal results of its buttons.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };
constexpr int mrNone = 0;
constexpr int mrCancel = 2;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAutoRename = 9;
constexpr int mrNoToAll = 13;
constexpr int mrYesToAll = 14;

// A dialog button: its modal result and, for a button of its own, the caption
// (empty for the standard buttons).
struct TMsgDlgButton
{
    int ModalResult;
    QString Caption;
};

// Shows Text (already formatted; "/n" turned into line breaks) modally in a
// dialog of the given type carrying the application's title, translates it,
// and answers the modal result of the pressed button (mrNone when closed
// otherwise).
using TTaskMessageDialogHook =
    std::function<int(TMsgDlgType Type, const QString &Text, const std::vector<TMsgDlgButton> &Buttons)>;
void SetTaskMessageDialogHook(TTaskMessageDialogHook Hook);

class TGUITaskController : public TCustomTaskController
{
public:
    explicit TGUITaskController(TCustomProperties *Options);

    void AskOverwrite(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override;
    void FileNotFound(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override;
    void CustomEvent(QObject *Sender, int32_t GUIObjectType, TConvertResult &CheckResult, void *Data) override;

protected:
    void WriteForce(TForceFileOpearation Value) override;

private:
    bool FOverwriteAll = false;
    bool FAutoRename = false;
    TConvertResult FLastCheckResult = crOK;
};
