#include "framework/guiMessage.h"

#include "cmTaskController.h"
#include "framework/FileFailureMsg.h"
#include "framework/GuiUtils.h"
#include "Timers.h"
#include "xGetText.h"

TTaskDialogIcon MessageTypeIcon(int32_t MessageType)
{
    switch (MessageType) {
    case 0: return tiWarning;
    case 1: return tiError;
    case 2: return tiInformation;
    case 3: return tiQuestion;
    default: return tiBlank;
    }
}

int32_t TGUIMessage::Execute(QObject *, void *Data)
{
    if (!Data)
        return crCancel;
    const auto *message = static_cast<const TGUIMessageData *>(Data);
    // A file that could not be written or read stops the run: it is told in
    // the one form of such failures, with OK alone.
    if (message->FileError) {
        const QString heading = message->Failed.isEmpty() ? Tr("A file could not be written or read") : message->Failed;
        const QString reason = message->Reason.isEmpty() ? message->Message : message->Reason;
        ShowFileFailure(QString(), heading, {FileFailureLine(message->FileName, reason)});
        return crSkip;
    }
    TTaskDialog dialog;
    dialog.Content = dgettext(QStringLiteral("default"), message->Message);
    const int result = dialog.Execute(cbOK | cbCancel, 0, tdfAllowDialogCancellation,
                                      MessageTypeIcon(message->MessageType), tfiInformation, idFirstRadioButton,
                                      idOK);
    return result == idOK ? crSkip : crCancel;
}

void RegisterGuiMessage()
{
    GUIObjectManager().RegisterGUI(1, [] { return std::make_shared<TGUIMessage>(); });
    // A timer's handler that failed (the preview of the focused file) is
    // told as any other failure of a window's work.
    SetTimerFailureHook(&TellCaughtFailure);
}
