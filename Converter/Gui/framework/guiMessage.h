#pragma once
// The handler of GUI event 1, a task's message: it shows the message in the
// task dialog with OK and Cancel. OK (also pressed by the countdown about
// 75 seconds after the dialog opened) lets the job go on; Cancel, Esc and
// the close box stop it. A file that could not be written or read, which
// stops the job anyway, is told in the form of FileFailureMsg (OK alone).
#include "GUIMan.h"
#include "framework/xTaskDialog.h"

class TGUIMessage : public IGUIObject
{
public:
    // Data: a TGUIMessageData. Answers 2 (skip, the job goes on) for OK,
    // else 1 (cancel the job).
    int32_t Execute(QObject *Sender, void *Data) override;
};

// The task dialog's icon of a message type (0 warning, 1 error,
// 2 information, 3 confirmation, 4 custom).
TTaskDialogIcon MessageTypeIcon(int32_t MessageType);

// Module registration: the handler of event 1, and the telling of a timer's
// handler that failed (SetTimerFailureHook).
void RegisterGuiMessage();
