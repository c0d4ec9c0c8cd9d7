#pragma once
// The handler of GUI event 9: a task met a file of a type this program
// cannot convert. The unsupported-file prompt asks whether to skip the file
// or to cancel the job.
#include "GUIMan.h"

class TGUIWrongProductHandler : public IGUIObject
{
public:
    // Data: a TGUIWrongProduct. Answers 2 (skip the file) when the user
    // chose Skip, else 1 (cancel the job).
    int32_t Execute(QObject *Sender, void *Data) override;
};

// Module registration: the handler of event 9.
void RegisterGuiWrongProduct();
