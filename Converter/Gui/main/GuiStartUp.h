#pragma once
// The registrations of the user-interface layer, run by the start-up body
// after those of the layers below (RegisterModules) and before any data
// module exists; each runs once.
#include <QStringList>

class QApplication;
class QString;

// Built-in resources of the layer, the help module and the usage
// statistics (made by the project data), the shell's hooks (links and
// documents open through the desktop, messages show in a message box), the
// wizard window, its pages and format frames, and the scheme's self-check.
void RegisterGuiModules();
// The names of the registrations run, in order.
QStringList RegisteredGuiModules();
// Gives the application the project's skin (the default skin when the
// project names one that does not exist).
void ApplyProjectSkin(QApplication &App);
// The program's message box for ShowMessage (MsgType 1 error, 2
// information, 3 question, else warning); the start-up body installs it as
// ShowMessageProc once the application exists.
void ShowProgramMessage(const QString &Text, int MsgType);
