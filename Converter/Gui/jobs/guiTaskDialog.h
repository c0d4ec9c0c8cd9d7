#pragma once
// The handler of GUI event 10: a task's question with a check box such as
// "Do not stop on this error". When the user checks it, the answer given is
// remembered under the question's id for the rest of the job run: the same
// question is then answered with it without a dialog. The next job run asks
// again.
#include "GUIMan.h"

#include <QString>

class TGUITaskDialog : public IGUIObject
{
public:
    // Data: a TGUITaskDialogData; its Button receives the id of the pressed
    // button (1 OK, 2 Cancel, or the id a custom button was given). Answers
    // 0; the task reads Button.
    int32_t Execute(QObject *Sender, void *Data) override;
};

// Forgets every remembered answer (tests).
void ClearRememberedTaskAnswers();

// Module registration: the handler of event 10.
void RegisterGuiTaskDialog();
