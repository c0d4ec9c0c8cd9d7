#pragma once
// The checkable file list of the main window: a search box, the list view
// over the store "files" and a selection toolbar. It follows the details
// that the store's workers deliver (the header's spinner turns and the list
// resorts while a detail column is the sort column), lets the user check
// files, remember and restore the last checked set, move rows in the user
// order, drag rows and drop files, change the font with Ctrl and the wheel,
// and builds a job's file list from the checked rows, else the selected
// rows, else the focused row, expanding checked folders into their files.
// Registered as "ListBrowse".
#include "list/FileView.h"
#include "list/SearchEdit.h"
#include "list/frFileBrowse.h"

#include <QSet>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QToolBar;
class TEnumerateFilesProgressDialog;

class TListBrowseFrame : public TFileBrowseFrame
{
    Q_OBJECT
public:
    static constexpr int UpdatePumpPeriod = 200;
    static constexpr int ProgressDelay = 200;
    // A listing running longer than this shows the rows found so far.
    static constexpr int EarlyRowsDelay = 250;
    static constexpr int MinFontSize = 8;
    static constexpr int MaxFontSize = 24;

    explicit TListBrowseFrame(QWidget *Parent = nullptr);
    ~TListBrowseFrame() override;

    // --- Browse-frame operations
    void ActiveChanged(bool AActive) override;
    QMenu *EditSubitems() override;
    QWidget *ActiveControl() override;
    // The job's files: the checked rows that are shown; when no row is
    // checked, the selected rows; when none is selected either, the focused
    // row. Checked folders give their files, sub-folders included.
    // Raises the quiet EAbort "Enum files cancel" when the user cancels.
    void PopulateList(TFileList &List) override;
    // The rows the list shows: while a search is typed, those it leaves.
    int FileCount() override;
    TUnseenFiles UnseenFiles() const override { return FUnseen; }
    void Save(IXMLIni &Ini) override;
    void Load(IXMLIni &Ini) override;
    void FilterChanged(TFilterProperties *Filter) override;
    void CheckFile(const QString &FileName, bool bCheck) override;
    void Init(TxmlNode *Node) override;
    void FolderChanged(const TItemIDList &PIDL) override;
    void Locate(const QString &FileName) override;
    void LocateStore(const QString &FileName) override;

    // --- Commands
    void Check(bool bCheck);
    // ShownOnly: the header's box, which unchecks only the rows shown too.
    void CheckAll(bool bCheck, bool ShownOnly = false);
    // Space: the first selected row with a check box (else the focused
    // row) decides whether the selection is checked or unchecked.
    void ToggleCheck();
    void RestoreLastSelection();
    void SetIncludeSubfolders(bool Value);
    void MoveFocused(bool bUp);
    // Lists the folder again with every file (the filter row's double click).
    void ShowAllFiles();
    // The list's font size in points (8 to 24), as "gui.font.size" sets it.
    void SetFontSize(int Size);

    // --- Parts, for the main window and tests
    TFileViewTree *View() const { return FView; }
    TSearchEdit *SearchEdit() const { return edSearch; }
    QToolBar *SelectToolbar() const { return tbSelect; }
    QMenu *OrderMenu() const { return pmOrder; }
    // The commands of the Edit menu, one action object each (nullptr for a
    // separator): Open and Show in Folder, the window's commands for the
    // chosen rows (copy, move, delete, print), then the selection toolbar's
    // own actions (subfolders, check, uncheck, check all, uncheck all,
    // restore, and the order commands when the user order is on).
    QList<QAction *> EditActions();
    // Fills the rows' menu as it is shown with those of the Edit menu's
    // actions that act on the chosen rows: Open, Show in Folder, the
    // window's commands, Check and Uncheck, and Move up and down.
    void BuildRowMenu();
    // The window's commands that act on the chosen rows (asked each time
    // the menu is shown; the actions belong to the window).
    void SetRowCommands(std::function<QList<QAction *>()> Provider) { FRowCommands = std::move(Provider); }
    QAction *OpenRowItem() const { return miPmOpen; }
    QAction *ShowInFolderItem() const { return miPmShowInFolder; }
    QMenu *HeadersMenu() const { return pmHeaders; }
    QAction *IncludeSubfoldersItem() const { return miIncludeSubfolders; }
    QAction *CheckItem() const { return miCheck; }
    QAction *UncheckItem() const { return miUncheck; }
    QAction *CheckAllItem() const { return miCheckAll; }
    QAction *UncheckAllItem() const { return miUncheckAll; }
    QAction *RestoreLastItem() const { return miRestoreLast; }
    QAction *MoveUpItem() const { return miMoveUp; }
    QAction *MoveDownItem() const { return miMoveDown; }
    QAction *SpaceCheckItem() const { return miPmCheck; }
    bool CanReorder() const { return FCanReorder; }
    bool ItemsFiltered() const { return FItemsFiltered; }
    bool UpdateFinished() const { return FUpdateFinished; }
    bool FocusFollowsFirstRow() const { return FFocusFirstRow; }
    // The search object (the frame owns it).
    ISearchHelper *SearchHelper() const { return FSearchHelper.get(); }

signals:
    // A search has shown the rows it leaves.
    void Searched();

protected:
    void AfterPopulate() override;
    void PrepareEnum(IFileEnum &Enum) override;
    void RegisterDropTarget() override {}
    // A double-clicked file row without a path.
    virtual void OpenVirtualItem() {}
    // Hands the file to the desktop's opener; nothing is ever run.
    virtual void OpenFile(const QString &FileName);
    virtual void AfterFontSize() {}
    // A column was switched on or off from the header menu.
    virtual void ColumnToggled(QAction *Item) { Q_UNUSED(Item); }

private:
    // Bus and timers.
    void OnFileUpdate(IMessageBusEx *Sender, const QString &Subject, void *Data);
    void OnFileUpdateFinish(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    void OnNavigate(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    void OnStoreRecNo(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    void OnCheckSiteInit(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    void OnFontSize(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    // The end of the details: one more resort, the spinner stops.
    void FinishUpdates();
    void ResortNow(QObject *Sender = nullptr, int Handle = 0);
    void ShowSpinner(QObject *Sender, int Handle);
    void StartProgressTimer();
    QString TimerName(const char *What) const;

    // View events.
    void ViewFocusChanged(int Node);
    void ViewDblClick(int Node);
    void ViewChecked(int Node);
    void ViewProgress(bool &Cancel);
    bool ViewCtrlWheel(int Delta);

    void BuildControls();
    void BuildHeaderMenu();
    static void FillMenu(QMenu *Menu, const QList<QAction *> &Actions);
    void ReportNode(int Node);
    QString NodePath(int Node) const;
    int NodeOfPath(const QString &FileName);
    QStringList FocusSuccessors() const override;
    bool HasShownRow(const QString &FileName) override;
    void UpdateMoveItems();
    void UpdateRestoreItem();
    // Pumps events while the frame works; raises EWindowGone when the frame
    // went meanwhile.
    void PumpOrLeave();
    void ShowEarlyRows();
    // Checks or unchecks the nodes that have a box, as one change of checks.
    void CheckNodes(const std::vector<int> &Nodes, Qt::CheckState State);
    void FocusFirstRow();

    // The job's file list.
    struct TExpand;
    void AddRow(TFileList &List, int Node, TExpand &State);
    void ExpandFolder(TFileList &List, const QString &Folder, const QString &VirtualPath, int Depth, TExpand &State);

    TUnseenFiles FUnseen; // of the last PopulateList
    TSearchEdit *edSearch = nullptr;
    QWidget *tbSearch = nullptr;
    TFileViewTree *FView = nullptr;
    QToolBar *tbSelect = nullptr;
    QMenu *pmOrder = nullptr;
    QMenu *pmEdit = nullptr;
    QMenu *pmHeaders = nullptr;
    QAction *miIncludeSubfolders = nullptr;
    QAction *miCheck = nullptr;
    QAction *miUncheck = nullptr;
    QAction *miCheckAll = nullptr;
    QAction *miUncheckAll = nullptr;
    QAction *miRestoreLast = nullptr;
    QAction *miMoveUp = nullptr;
    QAction *miMoveDown = nullptr;
    QAction *miPmCheck = nullptr;
    QAction *miPmOpen = nullptr;
    QAction *miPmShowInFolder = nullptr;
    std::function<QList<QAction *>()> FRowCommands;

    int FUpdateRecordInterval = 30000;
    qint64 FLastUpdateTick = 0;
    bool FUpdateFinished = false;
    int FLastNode = TFileViewTree::NoNode;
    bool FViewCancel = false;
    bool FItemsFiltered = false;
    bool FNavigating = false;
    bool FSuppressFocus = false;
    // The focus follows the first row while the list resorts for arriving
    // details, until the user (or a file kept for the folder) moves it.
    bool FFocusFirstRow = false;
    bool FFocusingFirstRow = false; // FocusFirstRow moves the focus
    // The list follows its first row in an order by a detail that has not
    // come for every row yet: the preview waits for the first row to be
    // known (the end of the details), so that it shows one mail, not each
    // row that is first for a moment.
    bool FPreviewAwaitsOrder = false;
    bool FEarlyRows = false;     // this listing showed its first rows
    // The record focused when the first rows were shown: the focus on
    // another one at the listing's end is the user's.
    int FEarlyFocusRec = 0;
    qint64 FListingStart = 0;
    bool FInUpdatePump = false;  // a batch of details pumps events
    bool FFinishDeferred = false; // the end arrived during that pump
    QSet<QString> FLastSelection; // paths of the last job's rows
    TItemIDList FLastSelectionPIDL;
    bool FHaveLastSelection = false;
    bool FCanReorder = false;
    std::unique_ptr<TSearchHelper> FSearchHelper;
    QHash<QString, int> FPathNodes; // FilePath -> node, built on demand
    QHash<int, int> FHiddenWidths;  // widths of hidden columns
    const int FSerial;
};

// Module registration: "ListBrowse" in the class registry.
void RegisterListBrowse();
