#pragma once
// The base of the program's main window: everything that does not depend on
// the folder tree. The menu bar, the converter toolbar made from the
// scheme's "converters", the file-type filter made from its "filter", the
// favourites bar (Alt+1..9), the status bar with the file counter and the
// zoom bar ("gui.font.size"), the preview panel and its right/bottom
// switch, the window's desktop settings (also saved when the session ends),
// the tray icon while a job runs, and the start of every job, print and
// report. It knows its file list and its preview only through BrowseFrame()
// and InfoFrame(), which the window of the program implements.
#include "framework/cmForm.h"
#include "dmProject.h"
#include "preview/frInfo.h"
#include "main/VeltranixToolbar.h"
#include "xXMLIntf.h"

#include <QAction>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QSlider;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TBrowseFrame;
class TCustomProperties;
class TFileList;
class TFilterProperties;
class TInfoLayoutToolbarFrame;
class TxmlNode;
class IXMLIni;

// A converter button: the scheme node it runs (not owned: the scheme's).
class TConverterItem : public TVeltranixItem
{
    Q_OBJECT
public:
    using TVeltranixItem::TVeltranixItem;
    TxmlNode *Node = nullptr;
};

// A favourite on the favourites bar: its node of the desktop settings.
class TFavoriteItem : public QAction
{
    Q_OBJECT
public:
    using QAction::QAction;
    IXMLNodePtr Node;
};

// The first free job log of a folder: the template "<folder><name> ????.log"
// with the counter from 0000 up, created exclusively so that two runs never
// share one. Empty when no name could be created.
QString CreateJobLogFile(const QString &Folder, const QString &Name);
// Where job logs go: the folder of the global options when the user named
// one, else the user's own state folder (made private when missing).
QString JobLogFolder();
// That state folder: $XDG_STATE_HOME (~/.local/state) + "/Halvenport/<program>/Logs/".
QString DefaultJobLogFolder();
// Gives a splitter's second pane Extent pixels and its first the rest (at
// least MinFirst) of the room the panes share.
void SetSplitterExtent(class QSplitter *Splitter, int Extent, int MinFirst);

class TSubMainForm : public TCustomConverterForm, public IInfoLayoutSwitch
{
    Q_OBJECT
public:
    static constexpr int ZoomMin = 70;
    static constexpr int ZoomMax = 200;
    static constexpr int ZoomStep = 10;
    static constexpr int ZoomNormal = 100;

    explicit TSubMainForm(QWidget *Parent = nullptr);
    ~TSubMainForm() override;

    // --- The window's virtual operations
    // Hands the current filter to the file list.
    virtual void FilterChanged();
    // Sizes the converter panel to its toolbar.
    virtual void ArrangeToolbars();
    // Opens a path with the desktop; never raises.
    virtual void ShellOpen(const QString &Path);
    // Saves the job's options when they ask to be saved after a run.
    virtual void SaveJobProperties(TCustomProperties *Properties);
    // Prepares, asks for and runs a job of a converter node. Class: the
    // options class of the job; empty for the program's job options.
    virtual bool RunConverter(TxmlNode *Node, const TPropertiesFactory &Class = {});
    // A hook while the converter toolbar is built.
    virtual void AddToolbarExtras() {}
    virtual void RegisterFileCheckedDispose();
    // Rebuilds the filter keeping its selection, translates the window.
    virtual void LanguageChanged();
    virtual QAction *AddFavoriteItem(const IXMLNodePtr &Node);
    virtual void GoToFavorite(const IXMLNodePtr &Node) = 0;
    // Fills the job's file list from what the window holds (dropped files,
    // checked files); true to go on.
    virtual bool CollectJobFiles(TCustomProperties *) { return true; }
    // Fills a job's empty file list from the file list's chosen rows.
    virtual void PopulateJobList(TCustomProperties *Properties);
    virtual bool PrepareReportJob(TCustomProperties *Properties, TxmlNode *Node);
    virtual bool InitJobDestination(TCustomProperties *Properties);
    virtual void SaveDesktop(IXMLIni &Ini);
    virtual void LoadDesktop(IXMLIni &Ini);
    // A hook run once after creation.
    virtual void AfterShow() {}
    // The folder a report lists.
    virtual void ReportSource(QString &Source) = 0;
    virtual int GetReportMode() { return 0; }
    virtual void GetReportWizardName(QString &Name);
    virtual bool CanPrint();
    virtual void FillPrintList(TCustomProperties *Properties);
    virtual void PrintFiles();
    // The print path for print options made by the caller: the files to
    // print listed, then the print window, or "Nothing to print".
    void PrintWith(TCustomProperties *Properties);
    virtual TBrowseFrame *BrowseFrame() = 0;
    virtual TInfoFrame *InfoFrame() = 0;

    // --- Jobs
    // Quits as File > Exit does. While jobs run, asks first when Ask
    // (without Ask, as for a signal of the system, it does not), stops them
    // as their Cancel does and closes the window once they have ended;
    // AfterClose runs after the window closed.
    void QuitProgram(bool Ask, std::function<void()> AfterClose = {});
    bool ExecuteConverter(TxmlNode *Node, TCustomProperties *Properties);
    void ContinuePausedWork();
    void OpenDestination(const QString &Path);
    // Dropped items into a job's file list: files as they are when the
    // current filter entry takes them, folders walked for such files. Links
    // to folders are not followed and no folder is walked twice, so a loop
    // of links ends; the walk is bounded in depth. The list finds its base
    // path afterwards.
    void CollectDroppedFiles(const QStringList &Items, TFileList &List) const;
    // "frame.notify": 0 before a wizard and job, 1 after.
    void NotifyFrames(int Phase);
    void RunReport();
    // Clicking a converter item: the window is disabled while its job runs.
    void ConverterItemClick(TxmlNode *Node);
    // Gives the keys back to Focused after a job (after No to the question
    // whether to quit, when that is open).
    void GiveKeysBack(const QPointer<QWidget> &Focused);
    // Rests the window's own controls (not its dialogs) while a job runs,
    // and gives them back (calls nest): all but File > Exit, its quit key
    // and the close box, which ask before they stop the job.
    void SetControlsEnabled(bool Enabled);
    bool ControlsResting() const { return FRestCount > 0; }

    // --- Preview panel
    void SwitchInfoLayout(TInfoLayout Layout) override;
    TInfoLayout InfoLayout() const;
    // Reads "Info", "InfoAlign" and the preview's own settings (the window
    // of the program calls it once its preview exists).
    void LoadInfoLayout(IXMLIni &Ini);
    // Gives the preview the size the settings had for it again (the list
    // shown after it was hidden since the start); false when they had none.
    bool RestoreInfoExtent();
    // A pane's width as the user wants it: what the user dragged it to (or
    // the settings, or the layout, gave it). What the pane shows derives
    // from it and the window's width: a narrow window takes room from the
    // preview and the tree for the list and gives it back when it grows.
    // The settings keep these. WantedInfoWidth answers Shown below the list,
    // WantedInfoHeight Shown at the right: there the other size is the
    // list's.
    int WantedTreeWidth() const;
    int WantedInfoWidth(int Shown) const;
    int WantedInfoHeight(int Shown) const;
    // Sets a wanted size and shows what the window gives of it.
    void SetWantedTreeWidth(int Width);
    void SetWantedInfoWidth(int Width);
    void SetWantedInfoHeight(int Height);
    // Gives the tree and the preview what the window has of their wanted
    // widths, the list keeping its least width first; the pane the user
    // dragged last keeps its width longest. Below the list the preview gets
    // its wanted height as far as the list's least height leaves room.
    void ApplyPaneWidths();
    // Puts a preview frame into the preview panel; with the layout switch
    // when asked (the frame's toolbar panel then shows it).
    void SetInfoFrameWidget(TInfoFrame *Frame, bool WithLayoutSwitch);

    // --- Zoom
    // The window's title: Name (the open folder or file) and the program's
    // name; the program's name alone when Name is empty.
    void SetTitleSubject(const QString &Name);
    static QString ProgramTitle();
    int ZoomPosition() const;
    // The font size the zoom percentage is relative to.
    int InitFontSize() const { return FInitFontSize; }
    // Sets the zoom from code: nothing is published.
    void SetZoomPosition(int Position);
    void miZoomInClick();
    void miZoomOutClick();

    // --- Favourites
    void miFavDeleteClick(TFavoriteItem *Item);
    QList<TFavoriteItem *> FavoriteItems() const;

    // --- Controls for descendants and tests
    QMenuBar *MenuBar() const { return FMenuBar; }
    QMenu *miFile() const { return FFileMenu; }
    QMenu *miProcess() const { return FProcessMenu; }
    QMenu *miHelp() const { return FHelpMenu; }
    QAction *miContinueWork() const { return FContinueWork; }
    QAction *miRefresh() const { return FRefresh; }
    QAction *miOptions() const { return FOptions; }
    QAction *miExit() const { return FExit; }
    TVeltranixToolbar *tbConvert() const { return FConvert; }
    QAction *miPrint() const { return FPrint; }
    // The commands of the toolbar that act on the chosen files (the
    // scheme's converters and Print), in toolbar order.
    QList<QAction *> RowCommands() const;
    QAction *miReport() const { return FReport; }
    QToolBar *FavoriteBar() const { return FFavoriteBar; }
    QAction *miAddFavorite() const { return FAddFavorite; }
    QComboBox *edFilter() const { return FFilterCombo; }
    QWidget *pnTree() const { return FTreePanel; }
    QSplitter *Splitter() const { return FSplitter; }
    QSplitter *pnMain() const { return FMainSplitter; }
    QTabWidget *pgMain() const { return FPages; }
    QWidget *pnInfo() const { return FInfoPanel; }
    QSlider *barZoom() const { return FZoom; }
    QAction *miZoomIn() const { return FZoomIn; }
    QAction *miZoomOut() const { return FZoomOut; }
    QLabel *liFileCount() const { return FFileCount; }
    QLabel *liListNote() const { return FListNote; }
    QSystemTrayIcon *TrayInfo() const { return FTrayInfo; }
    TInfoLayoutToolbarFrame *InfoLayoutToolbarFrame() const { return FInfoLayoutToolbarFrame; }
    TFilterProperties *Filter() const { return FFilter.get(); }
    bool WasConverted() const { return FWasConverted; }
    void SetFileCount(int Count);

protected:
    // Builds the toolbar, the filter and the placement; runs the after-show
    // hooks once the window's event loop runs. Descendants call it at the
    // end of their constructor, when BrowseFrame and InfoFrame answer.
    void FormCreate();
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    // Saves the desktop settings into the project's store and flushes it;
    // an error is shown, never raised.
    void SaveSettings();

    // Fills the filter combo from the scheme ("filter").
    void FillFilter();
    void BuildConvertToolbar();
    void edFilterChange();

private:
    // The frame's chosen rows into the job's list; a folder row's files,
    // which the list never showed, only after the user's Yes (No raises
    // EAbort).
    void PopulateFromFrame(TCustomProperties *Properties, const QString &Action);
    // The panes' first widths in a window Width wide: the tree and the
    // preview beside the list narrow enough to leave the list what a reader
    // needs of a mail's date, sender, recipient and subject.
    static int DefaultTreeWidth(int Width);
    static constexpr int MinTreeWidth = 140, MinInfoWidth = 200, MinListWidth = 560;
    int DefaultInfoWidth() const;
    // A window narrower than its toolbar's row drops the toolbar's labels
    // (the buttons keep their icons and tips), and takes them back when it
    // has room again.
    void FitToolbarRow();
    // The user's drag of a splitter's handle: the panes' new wanted widths.
    void PaneDragged(bool Tree);
    bool FToolbarLabelled = true;
    int FLabelledRowWidth = 0; // the toolbar row's least width with labels
    bool FTreeWidthLoaded = false;
    bool FPanesShown = false;
    // The tree's and the preview's (at the right) wanted widths; 0: not
    // set yet (what they show is what they want).
    int FWantTree = 0;
    int FWantInfo = 0;
    int FWantInfoHeight = 0; // the preview's below the list
    // The pane whose width the user dragged last: in a window too narrow
    // for both wanted widths the other one gives first.
    enum class TDraggedPane { None, Tree, Info };
    TDraggedPane FDraggedLast = TDraggedPane::None;
    void ApplyInfoHeight();
    int FRestCount = 0; // SetControlsEnabled(false) not yet given back
    bool FRestingForJobs = false;
    // What the rest disabled, given back as it was.
    QList<QPointer<QWidget>> FRestedWidgets;
    QList<QPointer<QAction>> FRestedActions;
    void AddConverterItems(TxmlNode *Parent, QMenu *SubMenu);
    TConverterItem *MakeConverterItem(TxmlNode *Node, const QString &Caption);
    void LoadLanguage();
    void LoadFavorites(IXMLIni &Ini);
    void RenumberFavorites();
    void barZoomChange(int Position);
    void OnLanguageChange(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    void OnFilterRequest(IMessageBusEx *Sender, const QString &Subject, void *Data);
    void pgMainActiveTabChange(int Index);
    void FavoriteMenuRequested(const QPoint &Pos);
    void AppRestored();

    QVBoxLayout *FRootLayout;
    QMenuBar *FMenuBar;
    QMenu *FFileMenu;
    QMenu *FProcessMenu;
    QMenu *FHelpMenu;
    QAction *FContinueWork;
    QAction *FRefresh;
    QAction *FOptions;
    QAction *FExit;
    QAction *FFavPopup;
    QWidget *FConvertPanel;
    TVeltranixToolbar *FConvert;
    QAction *FConvertLabel = nullptr;
    QAction *FPrint = nullptr;
    QAction *FReport = nullptr;
    QToolBar *FFavoriteBar;
    QAction *FAddFavorite;
    QWidget *FFilterBar;
    QLabel *FFilterLabel;
    QComboBox *FFilterCombo;
    QAction *FVideo;
    QSplitter *FSplitter;
    QWidget *FTreePanel;
    QSplitter *FMainSplitter;
    QTabWidget *FPages;
    QWidget *FInfoPanel;
    QVBoxLayout *FInfoLayout;
    QToolBar *FStatusBar;
    QAction *FZoomIn;
    QSlider *FZoom;
    QAction *FZoomOut;
    QLabel *FFileCountCaption;
    QLabel *FFileCount;
    QLabel *FListNote;
    QLabel *FContactCaption;
    QAction *FSocialEMail;
    QMenu *FFavMenu;
    QSystemTrayIcon *FTrayInfo;
    TInfoLayoutToolbarFrame *FInfoLayoutToolbarFrame = nullptr;

    std::unique_ptr<TFilterProperties> FFilter;
    QPointer<TFavoriteItem> FCurrentFavItem;
    bool FWasConverted = false;
    QString FJobAction; // the caption of the job whose list the frame fills
    bool FShowInterview = true;
    bool FSettingsSaved = false;
    int FInfoStoredSize = 0;
    int FLoadedInfoExtent = 0; // the preview's size read from the settings
    int FInitFontSize = 10;
    int FActiveTab = -1;
    bool FZoomFromCode = false;
};

// Opens the print window over a print job's options (set by the print
// window's module at start-up; empty: nothing can be printed).
extern std::function<void(TCustomProperties *)> PrintWindowProc;

// The maker's support address the status bar offers.
extern const char *const SupportEMail;
