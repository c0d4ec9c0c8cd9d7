#include "main/GuiStartUp.h"
#include "MailTaskOther.h"
#include "wizards/frWizardFinish.h"

#include "framework/Analytics.h"
#include "jobs/BrannocTask.h"
#include "framework/GuiSkin.h"
#include "preview/MailWebView.h"
#include "jobs/OptionsDlg.h"
#include "jobs/ReportFileStoreSource.h"
#include "main/SchemeCheck.h"
#include "main/UniAbout.h"
#include "jobs/TaskMessageDlg.h"
#include "wizards/cmWizard.h"
#include "framework/dmHelp.h"
#include "framework/RunningJobs.h"
#include "list/EMLFileStore.h"
#include "dmProject.h"
#include "list/frEMLBrowse.h"
#include "preview/frEMLInfo.h"
#include "list/frListBrowse.h"
#include "preview/frImageInfo.h"
#include "print/fmPrint.h"
#include "preview/frPDFView.h"
#include "wizards/frFileFormat.h"
#include "wizards/frWizardFolder.h"
#include "wizards/frBrannocWizardFolder.h"
#include "wizards/frWizardReportType.h"
#include "jobs/guiMailError.h"
#include "framework/guiMessage.h"
#include "jobs/guiRename.h"
#include "jobs/guiTaskDialog.h"
#include "jobs/guiWrongProduct.h"
#include "hclHTMImageTask.h"
#include "xShell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <cstdio>
#include <QUrl>

// Outside any namespace, as the resource system asks.
static void InitGuiResources()
{
    Q_INIT_RESOURCE(gui);
}

namespace {

QStringList &Registered()
{
    static QStringList list;
    return list;
}

void Run(const char *Name, void (*Proc)())
{
    const QString name = QString::fromLatin1(Name);
    if (Registered().contains(name))
        return;
    Proc();
    Registered().append(name);
}

bool OpenWithDesktop(const QUrl &Url)
{
    return QDesktopServices::openUrl(Url);
}

void ShowShellMessage(const QString &Text)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("%s", qPrintable(Text));
        return;
    }
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QMessageBox::warning(nullptr, QApplication::applicationDisplayName(), text);
}

// A job's result is not opened over the question whether to quit, nor
// once the program goes: it waits for a No, or is dropped.
bool HoldWhileQuitAsked(const std::function<void()> &Open)
{
    return DeferWhileQuitAsked(Open);
}

void RegisterShellHooks()
{
    SetOpenHoldHook(&HoldWhileQuitAsked);
    SetOpenUrlHook(&OpenWithDesktop);
    SetMessageHook(&ShowShellMessage);
    SetLinkFailedHook(&ShowNoLinkOpener);
    SetOpenFailedHook(&ShowNoFileOpener);
}

} // namespace

void RegisterGuiModules()
{
    Run("GuiResources", &InitGuiResources);
    Run("dmHelp", &RegisterHelpModule);
    Run("UniAbout", &RegisterUniAbout);
    Run("Analytics", &RegisterAnalytics);
    Run("ShellHooks", &RegisterShellHooks);
    // The handlers of the GUI events that tasks raise.
    Run("guiMessage", &RegisterGuiMessage);
    Run("guiRename", &RegisterGuiRename);
    Run("guiWrongProduct", &RegisterGuiWrongProduct);
    Run("guiMailError", &RegisterGuiMailError);
    Run("guiTaskDialog", &RegisterGuiTaskDialog);
    // The job controller's questions (an existing destination, a missing
    // source).
    Run("TaskMessageDlg", &RegisterTaskMessageDialog);
    Run("PDFView", &RegisterPDFView);
    Run("fmPrint", &RegisterPrintForm);
    Run("ImageView", &RegisterImageView);
    Run("frListBrowse", &RegisterListBrowse);
    // The mail list and its preview: the file store of the program, the
    // "EMLBrowse" list and the "EMLInfo" preview.
    Run("EMLFileStore", &RegisterEMLFileStore);
    Run("frEMLBrowse", &RegisterEMLBrowse);
    Run("frEMLInfo", &RegisterEMLInfo);
    Run("MailWebView", &RegisterMailWebSchemes);
    // The paged mail outputs, rendered through the HTML renderer.
    Run("MailTaskOther", &RegisterMailTaskOther);
    Run("hclHTMImageTask", &RegisterHTMLImageTasks);
    // The wizards: the window, the format frames, the pages, the scheme's
    // self-check that needs them.
    Run("cmWizard", &RegisterWizardWindow);
    Run("frFileFormat", &RegisterFileFormatFrames);
    Run("frWizardFolder", &RegisterFolderAndFilePages);
    Run("frBrannocWizardFolder", &RegisterBrannocWizardFolder);
    // The viewer's copy, move and delete (convert types 50 to 53) and its
    // job options class.
    Run("BrannocTask", &RegisterBrannocTask);
    Run("frWizardReportType", &RegisterReportWizardPages);
    // The rows of a report: the folder's files through the file store.
    Run("ReportFileStoreSource", &RegisterReportFileStoreSource);
    Run("frWizardFinish", &RegisterFinishPage);
    // The pages of the options dialog.
    Run("OptionsDlg", &RegisterOptionPages);
    Run("SchemeCheck", &RegisterSchemeCheck);
}

void ShowProgramMessage(const QString &Text, int MsgType)
{
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
    // Messages break their lines with a carriage return.
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const auto icon = MsgType == 1   ? QMessageBox::Critical
                      : MsgType == 2 ? QMessageBox::Information
                      : MsgType == 3 ? QMessageBox::Question
                                     : QMessageBox::Warning;
    QMessageBox box(icon, QStringLiteral("Tarrowind"), text, QMessageBox::Ok);
    box.exec();
}

QStringList RegisteredGuiModules()
{
    return Registered();
}

void ApplyProjectSkin(QApplication &App)
{
    const QString name = CurrentProjectData ? CurrentProjectData->DefaultSkinName() : DefaultGuiSkinName();
    if (!ApplyGuiSkin(App, name))
        ApplyGuiSkin(App, DefaultGuiSkinName());
}
