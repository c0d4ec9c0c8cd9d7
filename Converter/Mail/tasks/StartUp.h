#pragma once
// The program's start-up and shut-down: the module registrations in their
// order, the data modules in their order with the two checks that the right
// project data module and scheme won, and the frees in reverse.
#include "Exceptions.h"
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class TEMLProjectData;
class THTMLProjectData;
class TBrannocProjectData;

class EStartupAssertion : public Exception
{
public:
    using Exception::Exception;
};

// Slot of the user interface: makes the help data module (empty until the
// user interface registers it; start-up then goes on without one).
extern std::function<std::unique_ptr<QObject>()> HelpDataModuleClass;

// Runs every module registration of the layers below the user interface, in
// order; each runs once. The names of the registrations run, in order.
void RegisterModules();
QStringList RegisteredModules();

struct TDataModules
{
    std::unique_ptr<QObject> Help;
    std::unique_ptr<TEMLProjectData> EML;
    std::unique_ptr<THTMLProjectData> HTML;
    std::unique_ptr<TBrannocProjectData> Brannoc;
    TDataModules();
    ~TDataModules();
};

// Creates the data modules in order and runs the two start-up checks; raises
// EStartupAssertion when a check fails, or the error of a module's Init.
void CreateDataModules(TDataModules &Modules);
// The two checks alone.
void CheckStartup(const TDataModules &Modules);
// Shut-down: the HTML module first, then the main window (through
// DestroyMainWindow), then the other modules, last created first.
void FreeDataModules(TDataModules &Modules, const std::function<void()> &DestroyMainWindow);
