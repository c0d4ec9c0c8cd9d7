#pragma once
// The working main window over the base: the frames that the scheme's
// "layout" names (the mail list on a page of pgMain, the preview in pnInfo
// with its splitter and right/bottom switch), the folder tree in pnTree
// driving the list, the list's focused file handed to the preview, Refresh
// (F5) coalesced over 200 ms, favourites of tree folders, the tree's font
// size over "gui.font.size", and the tree's settings under "Desktop"
// ("Path", "FontSize", "ShowQuest"). TBrannocMainForm refines it into the
// viewer.
#include "main/SubMain.h"

#include <QPointer>
#include <QString>
#include <memory>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QMenu;
class TShellFolderTree;

class TMainForm : public TSubMainForm
{
    Q_OBJECT
public:
    // Delay of Refresh on the GUI clock: clicks within it refresh once.
    static constexpr int RefreshDelay = 200;
    static constexpr int MinFontSize = 8;
    static constexpr int MaxFontSize = 24;
    // Longest path kept in the settings, in UTF-8 bytes.
    static constexpr int MaxPathBytes = 1024;

    explicit TMainForm(QWidget *Parent = nullptr);
    ~TMainForm() override;

    // --- The window's operations
    // True: the window has a folder tree.
    virtual bool UseShellTree() { return true; }
    // Makes the folder tree in pnTree (once).
    virtual void CreateShellTree();
    // Browses the tree to the saved "Path"; the first folder when that fails.
    virtual void RestoreTreePath(IXMLIni &Ini);
    // Font size, the path and the preview's layout, then the first listing.
    virtual void RestoreView(IXMLIni &Ini);
    // The folder of the settings ("Path"), kept while there is no tree and
    // saved again at the end: the tree opens it when it is made later.
    QString KeptPath() const { return FKeptPath; }
    // Browses the tree to the kept folder, or the nearest one still there;
    // the first folder when none is. False when it found none.
    bool BrowseToKeptPath();

    void GoToFavorite(const IXMLNodePtr &Node) override;
    void SaveDesktop(IXMLIni &Ini) override;
    void LoadDesktop(IXMLIni &Ini) override;
    void AfterShow() override;
    // The tree's folder with a trailing separator; empty without a tree.
    void ReportSource(QString &Source) override;
    TBrowseFrame *BrowseFrame() override;
    TInfoFrame *InfoFrame() override;

    TShellFolderTree *ShellTree() const { return FShellTree; }
    // "Edit": the list's commands (its toolbar's items, mirrored by the
    // list frame); "Favorites": Go to folder, Add Favorite and the
    // favourites. Both are filled when they open.
    QMenu *miEdit() const { return FEditMenu; }
    QMenu *miFavorites() const { return FFavoritesMenu; }
    // The list's commands as the Edit menu shows them (owned by the list
    // frame; empty without a list).
    QList<QAction *> EditActions();
    // A file the user opened (File > Open, the command line): the title
    // names it while its folder is the one shown.
    void SetOpenedFile(const QString &FileName);

    // --- Commands
    // F5: the tree and the list are refreshed once RefreshDelay ms after
    // the last click.
    void miRefreshClick();
    // Adds the tree's focused folder to the favourites.
    void miAddFavoriteClick();
    // "Go to folder": browses the tree to a folder typed in; false when it
    // is not there.
    bool GoToFolder(const QString &Folder);
    // Opens a folder: browses the tree to it and lists it. A ZIP archive
    // opens as a folder, and so does a folder inside one: the tree focuses
    // the archive and the list shows the folder asked for. False when the
    // folder is not there.
    bool BrowseToFolder(const QString &Folder);
    // The folder the list shows: the tree's focused one, or the folder
    // inside its archive that was opened. Empty without a tree.
    QString ListedFolder() const;
    QAction *GoItem() const { return miGo; }
    QLineEdit *FolderEdit() const { return edFolder; }
    // Lists the tree's focused folder in the browse frame.
    void FolderListing();
    // Runs the tree's change event for the focused folder after the
    // current event.
    void PostListFocusedFolder();

    // --- Drops of files and folders (on the list, the tree, the toolbar,
    // the window)
    // Items: the dropped local paths. One folder (or a link to one) opens
    // in the tree; otherwise the files (those of dropped folders walked,
    // as the filter takes them) become the job of Converter (the toolbar
    // item dropped on), or of the scheme's first converter, which runs
    // after the current event.
    void DropItems(const QStringList &Items, TxmlNode *Converter = nullptr);
    // A drop waiting for its job takes the job's list.
    bool CollectJobFiles(TCustomProperties *Properties) override;

protected:
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    // Tab and Shift+Tab go tree, search box, list, preview: the places a
    // reader works in, before the toolbar's boxes.
    bool focusNextPrevChild(bool Next) override;
    // Makes the tree, builds the layout, then the base's creation;
    // descendants call it at the end of their constructor.
    void FormCreate();
    // The browse frame's focused file goes to the preview, while
    // PreviewFollowsList.
    void FileChanged(const QString &FileName);
    // Reads the settings' folder ("Desktop"/"Path") as the kept one.
    void ReadKeptPath(IXMLIni &Ini);
    // Whether the list's focused file is what the preview shows: true
    // while the user sees the list.
    virtual bool PreviewFollowsList() { return true; }
    // The title's name of the folder the list shows.
    QString ListedFolderTitle() const;
    void closeEvent(QCloseEvent *Event) override;

private:
    void BuildLayout(TxmlNode *Layout);
    void BindDeleteKey();
    void AddBrowse(TxmlNode *Node);
    void AddInfo(TxmlNode *Node);
    void OnFontSize(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    void OnRefreshTimer(QObject *Sender, int Handle);
    void ShowFileCount();
    void FitInfoPanel();

    void FillEditMenu();
    // The job of a drop (once the drop itself has ended).
    void RunDrop();
    // The drop of an event on the window, the tree or the toolbar: true
    // when it was taken.
    bool HandleDragEvent(QObject *Target, QEvent *Event);
    void FillFavoritesMenu();

    TShellFolderTree *FShellTree = nullptr; // a child of pnTree
    QMenu *FEditMenu = nullptr;
    std::unique_ptr<TFileList> FCurrentDropFileList;
    TxmlNode *FCurrentConverter = nullptr; // the scheme's
    QMenu *FFavoritesMenu = nullptr;
    QString FOpenedFile;
    QString FKeptPath;
    // A folder inside the archive the tree focuses ("/a/mail.zip/inbox/"),
    // listed instead of the archive's top; empty for the archive itself.
    QString FArchiveFolder;
    QString FArchive; // the archive FArchiveFolder lies in
    QAction *miGo = nullptr;
    QLineEdit *edFolder = nullptr; // on miGo's menu
    QPointer<TInfoFrame> FInfo;
    int FTreeFontSize = 0; // the tree panel's font size at creation
};
