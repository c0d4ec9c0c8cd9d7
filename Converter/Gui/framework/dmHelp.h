#pragma once
// The help module: the Help menu every main window shows (the help file,
// the language list, the maker's pages, the command-line help and the About
// box), the switch of the interface language, and the one routine that
// opens links. The program creates it first, before the project data.
#include "framework/GuiUtils.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;

class TDataModuleHelp : public QObject
{
    Q_OBJECT
public:
    explicit TDataModuleHelp(QObject *Parent = nullptr);
    ~TDataModuleHelp() override;

    // The Help menu; the main window links its Help submenu to it.
    QMenu *pmHelp() const { return FMenu.get(); }
    QAction *miHelp() const { return FHelp; }
    QMenu *miLang() const { return FLang; }
    QAction *miVideoTutorial() const { return FVideo; }
    QAction *miWriteUs() const { return FWriteUs; }
    QAction *miWebSite() const { return FWebSite; }
    QAction *miFaceBook() const { return FFaceBook; }
    QAction *miCmdParams() const { return FCmdParams; }
    QAction *miAbout() const { return FAbout; }

    // The file Help opens: the application's name with ".pdf" in the
    // program folder, else with ".chm"; empty when there is neither.
    QString HelpFileName() const;
    // Builds the language submenu from the catalogs that exist, English
    // first; it shows only when there is a choice.
    void FillLangMenu();
    // Switches the interface language when Code is not the current one,
    // and only then publishes "language.change".
    void SetLanguage(const QString &Code);
    // Runs the registered About box, then brings the main window to front.
    virtual void ShowAbout();
    // Shows the module's texts in the current language.
    void Translate();
    // Shows "Command Line Params" when the current project has command keys.
    void UpdateCmdParams();

    // The pictures of the language items, named by language code.
    static const TPngCollection &Flags();
    // The order of the language list: English first, then by name.
    static bool CompareLanguages(const QString &Code1, const QString &Name1, const QString &Code2,
                                 const QString &Name2);

private:
    void miHelpClick();
    void miLanguageClick(QAction *Item);
    void miWriteUsClick();
    void miWebSiteClick();
    void miFaceBookClick();

    std::unique_ptr<QMenu> FMenu;
    QAction *FHelp;
    QMenu *FLang;
    QActionGroup *FLangGroup = nullptr;
    QAction *FVideo;
    QAction *FWriteUs;
    QAction *FWebSite;
    QAction *FFaceBook;
    QAction *FCmdParams;
    QAction *FAbout;
};

// The program-wide help module (none before it is created).
TDataModuleHelp *DataModuleHelp();
// Where the help file is looked for: the program folder, or this folder
// when set (installs that move it, tests).
extern QString HelpFolderOverride;
// Opens an http, https or mailto link with the user's programs; anything
// else is refused. When it cannot be opened a message asks the user to open
// it. Never raises.
bool OpenLink(const QString &Link);
// The message for a web or mail link that no program of the desktop opened:
// it says so and offers to copy the link ("Copy Link" puts it on the
// clipboard). ShowNoLinkOpener runs it (the shell's link-failed hook).
std::unique_ptr<class QMessageBox> MakeNoLinkOpenerBox(const QString &Link, QWidget *Parent = nullptr);
void ShowNoLinkOpener(const QString &Link);
// The same for a file or folder that nothing opened (Open, Show in Folder,
// an opened report or log): "Copy Path" puts its path on the clipboard.
// ShowNoFileOpener runs it (the shell's open-failed hook), on the GUI
// thread whatever thread the opening ran on.
std::unique_ptr<class QMessageBox> MakeNoFileOpenerBox(const QString &Path, QWidget *Parent = nullptr);
void ShowNoFileOpener(const QString &Path);
// The product's online help page of a topic (a wizard page's class):
// "help.php" on the maker's site with the product and the topic as query
// values.
QString OnlineHelpLink(const QString &Topic);
// Module registration: the start-up creates the help module through this.
void RegisterHelpModule();
