/*
 * Brings the program's modules up and takes them down again. RegisterModules fills the global
 * hooks first, because creating the data modules relies on them: TEMLProjectData refuses to start
 * without the report builder that the dmMail registration installs. CreateDataModules then builds
 * the modules, and CheckStartup confirms which one ended up current. FreeDataModules blocks file
 * reads while it takes the modules and the main window apart.
 */
#include "tasks/StartUp.h"
#include "XMLCmd.h"

#include "ClassMan.h"
#include "ConvMan.h"
#include "DataStore.h"
#include "FileList.h"
#include "FileReadStop.h"
#include "message/FileMailMsg.h"
#include "GUIMan.h"
#include "tasks/MailEMLTask.h"
#include "tasks/MailHTMLTask.h"
#include "cmPropList.h"
#include "tasks/dmBrannoc.h"
#include "tasks/dmHTML.h"
#include "tasks/dmMail.h"
#include "dmProject.h"

std::function<std::unique_ptr<QObject>()> HelpDataModuleClass;

namespace {
QStringList &Registered()
{
    static QStringList list;
    return list;
}

// The name is the key and is recorded only after Proc returns: a registration that throws stays
// unlisted and runs again on the next call, while a repeated name is skipped.
void Run(const char *Name, const std::function<void()> &Proc)
{
    const QString name = QString::fromLatin1(Name);
    if (Registered().contains(name))
        return;
    Proc();
    Registered().append(name);
}
}

QStringList RegisteredModules()
{
    return Registered();
}

void RegisterModules()
{
    // The registries of classes and GUI events exist before anything
    // registers into them.
    Run("ClassMan", [] { ClassManager(); });
    Run("dmProject", [] { RegisterProjectData(); });
    Run("XMLCmd", [] { RegisterXMLCommandKeys(); });
    Run("cmProp", [] { PropertyHash(); });
    Run("GUIMan", [] { GUIObjectManager(); });
    Run("ConvMan", [] { RegisterConvMan(); });
    Run("DataStore", [] { DataStoreManager(); });
    Run("FileList", [] { RegisterFileList(); });
    Run("FileMailMsg", [] { InitializeMailModules(); });
    Run("MailEMLTask", [] { RegisterMailEMLTask(); });
    Run("dmMail", [] { RegisterMailProjectData(); });
    // Sets SchemeName, which CheckStartup reads later: a registration that changed it after this
    // one would make start-up fail.
    Run("dmBrannoc", [] { RegisterBrannocProjectData(); });
    Run("MailHTMLTask", [] { RegisterMailHTMLTask(); });
}

TDataModules::TDataModules() = default;
TDataModules::~TDataModules() = default;

void CheckStartup(const TDataModules &Modules)
{
    if (!Modules.Brannoc || CurrentProjectData != Modules.Brannoc.get())
        throw EStartupAssertion(QStringLiteral("Incorrect project data"));
    if (SchemeName != QLatin1String("Quillmont"))
        throw EStartupAssertion(QStringLiteral("Incorrect unit order (dmPST must be after dmHTML)"));
}

void CreateDataModules(TDataModules &Modules)
{
    if (HelpDataModuleClass)
        Modules.Help = HelpDataModuleClass();
    Modules.EML = TProjectData::Create<TEMLProjectData>();
    Modules.HTML = TProjectData::Create<THTMLProjectData>();
    Modules.Brannoc = TProjectData::Create<TBrannocProjectData>();
    // When this throws, the modules already made stay in Modules, owned by the caller.
    CheckStartup(Modules);
}

void FreeDataModules(TDataModules &Modules, const std::function<void()> &DestroyMainWindow)
{
    // The readers of the list and the preview end at their next read: the
    // window's end need not wait for a file they are reading through. Its
    // end has ended their threads when this returns.
    StopFileReads(true);
    // A shared_ptr runs its deleter even for a null pointer, so reads are allowed again on every
    // way out, an exception from DestroyMainWindow included.
    const std::shared_ptr<void> allowAgain(nullptr, [](void *) { StopFileReads(false); });
    Modules.HTML.reset();
    if (DestroyMainWindow)
        DestroyMainWindow();
    Modules.Brannoc.reset();
    Modules.EML.reset();
    Modules.Help.reset();
}
