#pragma once
// The scheme's self-check at start-up: every name the scheme uses must be
// known to this build (the pages of its wizard and of its tools' wizards,
// the window classes of its layout, the tools' option classes, the task of
// every converter) and the report modules must be present. A broken scheme
// stops the program at start-up with a message, instead of failing later in
// front of the user.
#include "Exceptions.h"

class TxmlNode;

class ESchemeCheck : public Exception
{
public:
    using Exception::Exception;
};

// The check hook of the project data: CheckScheme, then CheckConvertTasks.
void SchemeSelfCheck(TxmlNode *SchemeRoot);
// The wizard, its pages, the layout and the tools: a failure is shown as a
// message, the application is asked to stop and EAbort raised, so that
// nothing of the start-up runs on. Then the report modules: their absence
// raises ESchemeCheck.
void CheckScheme(TxmlNode *SchemeRoot);
// The task of every converter that converts (its "options" lack "noconv"),
// through the program's job options class; a converter without a task
// raises ESchemeCheck.
void CheckConvertTasks(TxmlNode *SchemeRoot);

// Module registration: the project data's check hook.
void RegisterSchemeCheck();
