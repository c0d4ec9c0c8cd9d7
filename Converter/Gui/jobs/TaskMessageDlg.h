#pragma once
// The question window of the interactive job controller (an existing
// destination, a missing source): the text with the buttons the controller
// asks for, each answering its modal result; closing it answers none.
#include "GUITaskController.h"

#include <QMessageBox>
#include <memory>

// Builds the window for a question (not shown); the caller owns it. Each
// button carries its modal result in the property "modalResult".
std::unique_ptr<QMessageBox> MakeTaskMessageBox(TMsgDlgType Type, const QString &Text,
                                                const std::vector<TMsgDlgButton> &Buttons);
// Shows the question modally and answers the pressed button's modal result
// (mrNone when the window was closed otherwise).
int ShowTaskMessageDialog(TMsgDlgType Type, const QString &Text, const std::vector<TMsgDlgButton> &Buttons);

// Module registration: the controller's question hook.
void RegisterTaskMessageDialog();
