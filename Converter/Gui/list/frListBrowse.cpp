#include "list/frListBrowse.h"

#include "ArchiveItems.h"
#include "FileNameBytes.h"
#include "TempFiles.h"
#include "ClassMan.h"
#include "ConvOptions.h"
#include "CustomInfo.h"
#include "list/EnumProgressDlg.h"
#include "FileEnum.h"
#include "FileFilter.h"
#include "FileList.h"
#include "framework/GuiClock.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"
#include "XMLIniIntf.h"
#include "dmProject.h"
#include "xFileUtil.h"
#include "xShell.h"
#include "xXML.h"

#include <algorithm>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Nested folders deeper than this are not entered when a checked folder is
// expanded into its files.
constexpr int MaxExpandDepth = 100;

int NextListSerial()
{
    static int serial = 0;
    return ++serial;
}

void SortNatural(QStringList &List)
{
    std::sort(List.begin(), List.end(), [](const QString &a, const QString &b) {
        const int c = CompareNatural(a, b);
        return c != 0 ? c < 0 : a < b;
    });
}

} // namespace

// What one job list's expansion of checked folders keeps.
struct TListBrowseFrame::TExpand
{
    QSet<QString> Folders; // canonical paths of the folders expanded
    QPointer<TEnumerateFilesProgressDialog> Dialog;
    bool Hooked = false;
    QSet<QString> Ignore; // extensions with their dot, folded
};

TListBrowseFrame::TListBrowseFrame(QWidget *Parent) : TFileBrowseFrame(Parent), FSerial(NextListSerial())
{
    setObjectName(QStringLiteral("ListBrowse"));
    resize(621, 415);
    BuildControls();
    if (MessageBus) {
        const QString store = Store()->Name();
        MessageBus->Subscribe(store + QStringLiteral(".file.update"), TMessageBusClientDataEvent(this, &TListBrowseFrame::OnFileUpdate));
        MessageBus->Subscribe(store + QStringLiteral(".file.update.finish"),
                              TMessageBusClientEvent(this, &TListBrowseFrame::OnFileUpdateFinish));
        MessageBus->Subscribe(QStringList{QStringLiteral("file.next"), QStringLiteral("file.prev"), QStringLiteral("file.can.next"),
                                          QStringLiteral("file.can.prev")},
                              TMessageBusClientEvent(this, &TListBrowseFrame::OnNavigate));
        MessageBus->Subscribe(QStringLiteral("store.recno"), TMessageBusClientEvent(this, &TListBrowseFrame::OnStoreRecNo));
        MessageBus->Subscribe(QStringLiteral("checksite.init"), TMessageBusClientEvent(this, &TListBrowseFrame::OnCheckSiteInit));
        MessageBus->Subscribe(QStringLiteral("gui.font.size"), TMessageBusClientEvent(this, &TListBrowseFrame::OnFontSize));
    }
    // The store lists sub-folders as the item says (the settings may change
    // it in Load).
    Store()->SetAllowFolders(miIncludeSubfolders->isChecked());
    FView->SetStore(Store());
    FSearchHelper = std::make_unique<TSearchHelper>(edSearch, std::vector<TMemField *>{Store()->fieldName()}, FView);
    connect(FSearchHelper.get(), &TSearchHelper::Searched, this, &TListBrowseFrame::Searched);
    BuildHeaderMenu();
    Translate();
}

int TListBrowseFrame::FileCount()
{
    if (edSearch->text().isEmpty())
        return TFileBrowseFrame::FileCount();
    int shown = 0;
    for (int node = 0; node < FView->NodeCount(); ++node)
        if (FView->NodeRecNo(node) > 0 && FView->IsNodeShown(node))
            ++shown;
    return shown;
}

TListBrowseFrame::~TListBrowseFrame()
{
    FSearchHelper.reset();
    DelGuiTimer(TimerName("update"));
    DelGuiTimer(TimerName("progress"));
    if (FView)
        FView->SetStore(nullptr);
}

QString TListBrowseFrame::TimerName(const char *What) const
{
    // "files.update.timer" and "ViewProgressTimer", one pair per frame.
    if (qstrcmp(What, "update") == 0)
        return QStringLiteral("%1.update.timer%2").arg(Store()->Name()).arg(FSerial);
    return QStringLiteral("ViewProgressTimer%1").arg(FSerial);
}

void TListBrowseFrame::BuildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tbSearch = new QWidget(this);
    tbSearch->setObjectName(QStringLiteral("tbSearch"));
    auto *searchLayout = new QHBoxLayout(tbSearch);
    searchLayout->setContentsMargins(8, 2, 8, 8);
    edSearch = new TSearchEdit(tbSearch);
    QFont searchFont = edSearch->font();
    searchFont.setPointSize(10);
    edSearch->setFont(searchFont);
    searchLayout->addWidget(edSearch);
    tbSearch->setFixedHeight(edSearch->sizeHint().height() + 10);
    layout->addWidget(tbSearch);

    FView = new TFileViewTree(this);
    FView->setObjectName(QStringLiteral("View"));
    QFont viewFont = FView->font();
    viewFont.setPointSizeF(PixelsToPoints(13));
    FView->setFont(viewFont);
    FView->Header()->setFont(viewFont);
    FView->SetNodeHeight(TFileViewTree::DefaultNodeHeight);
    layout->addWidget(FView, 1);

    FView->SetOnFocusChanged([this](int Node) { ViewFocusChanged(Node); });
    FView->SetOnNodeDblClick([this](int Node) { ViewDblClick(Node); });
    // Enter on a row does what a double click on it does (a folder opens,
    // a file opens in its program), the row's preview shown first.
    FView->SetOnEnterKey([this] {
        FocusNow();
        if (const int node = FView->FocusedNode(); node != TFileViewTree::NoNode)
            ViewDblClick(node);
    });
    FView->SetOnChecked([this](int Node) { ViewChecked(Node); });
    FView->SetOnProgress([this](QObject *, bool &Cancel) { ViewProgress(Cancel); });
    FView->SetOnCtrlWheel([this](int Delta) { return ViewCtrlWheel(Delta); });
    FView->SetOnStartOperation([this] { BeginProcess(); });
    FView->SetOnEndOperation([this] {
        UpdateMoveItems();
        EndProcess();
    });
    // The header's box checks or unchecks the rows the list shows.
    FView->SetOnColumnChecked([this] { CheckAll(FView->Header()->Checked(), true); });
    FView->SetOnHeaderClick([this] {
        if (!FView->IsNeedUpdateResort())
            FView->ShowColumnProgress(-1, false);
        StartProgressTimer();
        UpdateMoveItems();
    });
    FView->SetOnDragAccept([this](const QMimeData *Data) { return DropTarget()->Accepts(Data); });
    FView->SetOnDropData([this](const QMimeData *Data, Qt::DropAction Action, Qt::KeyboardModifiers Keys) {
        DropTarget()->Drop(Data, Action, Keys);
    });

    tbSelect = new QToolBar(this);
    tbSelect->setObjectName(QStringLiteral("tbSelect"));
    tbSelect->setIconSize(QSize(16, 16));
    tbSelect->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbSelect->setMovable(false);
    layout->addWidget(tbSelect);

    miIncludeSubfolders = AddMenuItem(this, tbSelect, QStringLiteral("Include subfolders"), QStringLiteral("miIncludeSubfolders"));
    miIncludeSubfolders->setCheckable(true);
    miIncludeSubfolders->setChecked(true);
    miIncludeSubfolders->setIcon(ToolbarIcon(QStringLiteral("subfolders")));
    connect(miIncludeSubfolders, &QAction::triggered, this,
            [this](bool Checked) { GuardedCall([&] { SetIncludeSubfolders(Checked); }); });
    AddSeparatorItem(tbSelect);
    miCheck = AddMenuItem(this, tbSelect, QStringLiteral("Check"), QStringLiteral("miCheck"), QKeySequence(),
                          [this] { GuardedCall([this] { Check(true); }); });
    miCheck->setIcon(ToolbarIcon(QStringLiteral("checkmark")));
    miUncheck = AddMenuItem(this, tbSelect, QStringLiteral("Uncheck"), QStringLiteral("miUncheck"), QKeySequence(),
                            [this] { GuardedCall([this] { Check(false); }); });
    miUncheck->setIcon(ToolbarIcon(QStringLiteral("uncheckmark")));
    miCheckAll = AddMenuItem(this, tbSelect, QStringLiteral("Check all"), QStringLiteral("miCheckAll"),
                             QKeySequence(Qt::CTRL | Qt::Key_A), [this] { GuardedCall([this] { CheckAll(true); }); });
    miCheckAll->setIcon(ToolbarIcon(QStringLiteral("checkall")));
    miUncheckAll = AddMenuItem(this, tbSelect, QStringLiteral("Uncheck all"), QStringLiteral("miUncheckAll"), QKeySequence(),
                               [this] { GuardedCall([this] { CheckAll(false); }); });
    miUncheckAll->setIcon(ToolbarIcon(QStringLiteral("uncheckall")));
    miRestoreLast = AddMenuItem(this, tbSelect, QStringLiteral("Restore last selection"), QStringLiteral("miRestoreLast"),
                                QKeySequence(), [this] { GuardedCall([this] { RestoreLastSelection(); }); });
    miRestoreLast->setIcon(ToolbarIcon(QStringLiteral("restoreselection")));
    miRestoreLast->setEnabled(false);
    // One action per command: the toolbar, the Edit menu and the rows' menu
    // show the same object, so they agree on its state and its key.
    miMoveUp = AddMenuItem(this, tbSelect, QStringLiteral("Move up"), QStringLiteral("miMoveUp"),
                           QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { GuardedCall([this] { MoveFocused(true); }); });
    miMoveUp->setToolTip(QStringLiteral("Move up (Ctrl+Up)"));
    miMoveUp->setIcon(ToolbarIcon(QStringLiteral("arrowupblue")));
    miMoveDown = AddMenuItem(this, tbSelect, QStringLiteral("Move down"), QStringLiteral("miMoveDown"),
                             QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { GuardedCall([this] { MoveFocused(false); }); });
    miMoveDown->setToolTip(QStringLiteral("Move down (Ctrl+Down)"));
    miMoveDown->setIcon(ToolbarIcon(QStringLiteral("arrowdownblue")));
    // The check and move commands show their pictures only (their captions
    // as tips), so that the bar fits a list of ordinary width.
    for (QAction *item : {miCheck, miUncheck, miCheckAll, miUncheckAll, miMoveUp, miMoveDown})
        if (auto *button = qobject_cast<QToolButton *>(tbSelect->widgetForAction(item)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto *spacer = new QWidget(tbSelect);
    spacer->setFixedWidth(62);
    tbSelect->addWidget(spacer);

    pmOrder = new QMenu(this);
    pmOrder->setObjectName(QStringLiteral("pmOrder"));
    pmEdit = new QMenu(this);
    pmEdit->setObjectName(QStringLiteral("pmEdit"));
    miPmCheck = AddMenuItem(this, nullptr, QStringLiteral("Check"), QStringLiteral("miPmCheck"), QKeySequence(Qt::Key_Space),
                            [this] { GuardedCall([this] { ToggleCheck(); }); });
    // The keys work where the list has the focus (not in the search box).
    for (QAction *item : {miCheckAll, miMoveUp, miMoveDown, miPmCheck}) {
        item->setShortcutContext(Qt::WidgetShortcut);
        FView->addAction(item);
    }
    // The menu of the rows: what the toolbar and the window's commands do
    // for them, then checks and order.
    miPmOpen = new QAction(QStringLiteral("Open"), this);
    miPmOpen->setObjectName(QStringLiteral("miPmOpen"));
    connect(miPmOpen, &QAction::triggered, this, [this] {
        GuardedCall([this] {
            if (const int node = FView->FocusedNode(); node != TFileViewTree::NoNode)
                ViewDblClick(node);
        });
    });
    miPmShowInFolder = new QAction(QStringLiteral("Show in Folder"), this);
    miPmShowInFolder->setObjectName(QStringLiteral("miPmShowInFolder"));
    connect(miPmShowInFolder, &QAction::triggered, this, [this] {
        GuardedCall([this] {
            if (const int node = FView->FocusedNode(); node != TFileViewTree::NoNode && FView->NodeRecNo(node) > 0)
                ShowFileInFolder(ExcludeTrailingSlash(NodePath(node)));
        });
    });
    FView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FView, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
        GuardedCall([&] {
            BuildRowMenu();
            pmOrder->popup(FView->viewport()->mapToGlobal(At));
        });
    });
    pmHeaders = new QMenu(this);
    pmHeaders->setObjectName(QStringLiteral("pmHeaders"));
    FView->Header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FView->Header(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { pmHeaders->popup(FView->Header()->mapToGlobal(At)); });
    for (QAction *item : {miMoveUp, miMoveDown})
        item->setVisible(false);
}

QList<QAction *> TListBrowseFrame::EditActions()
{
    const int node = FView->FocusedNode();
    const bool onRow = node != TFileViewTree::NoNode && FView->NodeRecNo(node) > 0;
    miPmOpen->setEnabled(onRow);
    miPmShowInFolder->setEnabled(onRow && !NodePath(node).isEmpty());
    QList<QAction *> actions{miPmOpen, miPmShowInFolder};
    const QList<QAction *> commands = FRowCommands ? FRowCommands() : QList<QAction *>();
    if (!commands.isEmpty()) {
        actions << nullptr;
        actions << commands;
    }
    actions << nullptr;
    actions << ToolbarCommands(tbSelect);
    return actions;
}

QMenu *TListBrowseFrame::EditSubitems()
{
    FillMenu(pmEdit, EditActions());
    return pmEdit;
}

void TListBrowseFrame::BuildRowMenu()
{
    // The Edit menu's commands that act on the chosen rows; those of the
    // whole list (check all, restore, subfolders) stay in the Edit menu.
    QList<QAction *> rows;
    for (QAction *action : EditActions())
        if (!action || action->isSeparator()
            || (action != miIncludeSubfolders && action != miCheckAll && action != miUncheckAll && action != miRestoreLast))
            rows << action;
    FillMenu(pmOrder, rows);
}

void TListBrowseFrame::FillMenu(QMenu *Menu, const QList<QAction *> &Actions)
{
    Menu->clear();
    // Separators of the toolbar are the toolbar's own; the menu makes its own
    // (a separator shared with a toolbar would be removed from both).
    bool separate = false;
    for (QAction *action : Actions) {
        if (!action || action->isSeparator()) {
            separate = !Menu->actions().isEmpty();
            continue;
        }
        if (!action->isVisible())
            continue;
        if (separate)
            Menu->addSeparator();
        separate = false;
        Menu->addAction(action);
    }
}

void TListBrowseFrame::BuildHeaderMenu()
{
    pmHeaders->clear();
    TDataStore *store = FView->Store();
    if (!store)
        return;
    for (int c = 0; c < FView->Model()->columnCount(); ++c) {
        TMemField *field = FView->ColumnField(c);
        QAction *item = pmHeaders->addAction(Tr(field->DisplayLabel().toUtf8().constData()));
        item->setCheckable(true);
        item->setChecked(!FView->isColumnHidden(c));
        item->setData(c);
        SetTranslationIgnored(item);
        connect(item, &QAction::triggered, this, [this, item, c, field](bool Checked) {
            GuardedCall([&] {
                if (Checked) {
                    FView->setColumnHidden(c, false);
                    FView->SetColumnWidthKeepingHand(c, FHiddenWidths.value(c, FView->Header()->defaultSectionSize()));
                } else {
                    FHiddenWidths.insert(c, FView->columnWidth(c));
                    FView->setColumnHidden(c, true);
                }
                field->Visible = Checked;
                ColumnToggled(item);
            });
        });
    }
}

// --- Browse-frame operations

void TListBrowseFrame::Init(TxmlNode *Node)
{
    TFileBrowseFrame::Init(Node);
    FView->SetStore(Store());
    TMemField *order = Store()->fieldOrderID();
    FCanReorder = order && order->Visible && TDataStore::IsFieldShown(order);
    for (QAction *item : {miMoveUp, miMoveDown})
        item->setVisible(FCanReorder);
    FView->SetCanReorder(FCanReorder);
    FHiddenWidths.clear();
    BuildHeaderMenu();
    UpdateMoveItems();
}

void TListBrowseFrame::ActiveChanged(bool AActive)
{
    if (!AActive) {
        DelGuiTimer(TimerName("update"));
        DelGuiTimer(TimerName("progress"));
        FView->ShowColumnProgress(-1, false);
        FView->Clear();
        FPathNodes.clear();
        FLastNode = TFileViewTree::NoNode;
    }
    TFileBrowseFrame::ActiveChanged(AActive);
}

QWidget *TListBrowseFrame::ActiveControl()
{
    return FView;
}

void TListBrowseFrame::FilterChanged(TFilterProperties *Filter)
{
    FItemsFiltered = false;
    FStoreFiltered = true;
    TFileBrowseFrame::FilterChanged(Filter);
}

void TListBrowseFrame::FolderChanged(const TItemIDList &PIDL)
{
    DelGuiTimer(TimerName("update"));
    FFocusFirstRow = false; // the rows of the list before are going
    // A load or sort of the view that pumps events now stops at its next
    // question, and its own end of the update then finds none open.
    if (FView->UpdateCount() > 0)
        FView->EndUpdate();
    FViewCancel = true;
    FItemsFiltered = false;
    FStoreFiltered = true;
    TFileBrowseFrame::FolderChanged(PIDL);
    UpdateRestoreItem();
}

void TListBrowseFrame::AfterPopulate()
{
    DelGuiTimer(TimerName("update"));
    DelGuiTimer(TimerName("progress"));
    FView->ShowColumnProgress(-1, false);
    // The complete list replaces the rows shown while the folder was read
    // (their records stay): what the user did with those rows, the files
    // checked, "Check all" and the row focused, carries over. A large list
    // is made while those rows stay shown and take input, so they are read
    // when they go.
    bool earlyAllChecked = false;
    std::vector<int> earlyChecked;
    int earlyFocused = 0;
    const auto takeEarlyRows = [&] {
        if (FEarlyRows) {
            earlyAllChecked = FView->Header()->Checked();
            for (int node = 0; node < FView->NodeCount(); ++node)
                if (FView->NodeRecNo(node) > 0 && FView->CheckState(node) == Qt::Checked)
                    earlyChecked.push_back(FView->NodeRecNo(node));
            const int focused = FView->NodeRecNo(FView->FocusedNode());
            if (focused > 0 && focused != FEarlyFocusRec)
                earlyFocused = focused;
            FEarlyRows = false;
        }
        // A new listing starts with no row checked by the header's box.
        FView->Header()->SetChecked(false);
        FLastNode = TFileViewTree::NoNode;
        FPathNodes.clear();
    };
    FViewCancel = false;
    FUpdateFinished = false;
    FView->SetFilterVisible(FItemsFiltered);
    StartProgressTimer();
    // Every folder shown gets columns fitted to what it shows, once its
    // rows have their details (widths set by hand stay as set).
    FView->SetNeedAutoFit(true);
    // The first row is focused and previewed; while the details of a list
    // sorted by one of them arrive the order changes, and the focus stays
    // with the first row until it is moved (by the user, or to a file kept
    // for the folder). So from the load's own focus of its first row on.
    FFocusFirstRow = FListingNewFolder;
    FView->LoadDataInTurns(takeEarlyRows);
    // A folder newly shown starts without the search typed for the last
    // one (it would hide the new folder's files behind a box nobody looks
    // at); the same folder listed again (a refresh, the end of a job)
    // stays searched.
    if (!edSearch->text().isEmpty()) {
        if (FListingNewFolder)
            FSearchHelper->Clear();
        else
            FSearchHelper->Search();
    }
    TFileBrowseFrame::AfterPopulate();
    if (earlyAllChecked) {
        CheckAll(true);
    } else if (!earlyChecked.empty()) {
        std::vector<int> nodes;
        for (int recNo : earlyChecked)
            if (const int node = FView->Find(recNo); node != TFileViewTree::NoNode)
                nodes.push_back(node);
        CheckNodes(nodes, Qt::Checked);
    }
    if (earlyFocused > 0) {
        const int node = FView->Find(earlyFocused);
        if (node != TFileViewTree::NoNode && FView->IsNodeShown(node)) {
            FFocusFirstRow = false;
            FView->SetFocusedNode(node);
        }
    }
    UpdateMoveItems();
    FViewCancel = false;
}

void TListBrowseFrame::PumpOrLeave()
{
    if (!ProcessMessagesIfDue(ListingPumpPeriod))
        throw EWindowGone();
}

void TListBrowseFrame::PrepareEnum(IFileEnum &Enum)
{
    // Every file passes here: a rejected one marks the listing filtered,
    // and the window stays alive during long listings.
    FListingStart = GuiClock::TickCount();
    FEarlyRows = false;
    FFocusFirstRow = false; // the rows of the list before are going
    FPreviewAwaitsOrder = false;
    FViewCancel = false; // a load of the view from now on belongs to this listing
    Enum.SetOnFilterItem([this](const QString &, bool &Accept) {
        if (!Accept && FStoreFiltered)
            FItemsFiltered = true;
        ShowEarlyRows();
        PumpOrLeave();
    });
    // A large folder's entries are read in steps, each reported here.
    Enum.SetOnProgress([this](const QString &, bool &) { PumpOrLeave(); });
}

void TListBrowseFrame::ShowEarlyRows()
{
    // A large folder shows the rows found so far, sorted, while the rest is
    // still being read; the complete list replaces them when the listing
    // ends. The rows shown early are never reported as focused.
    if (FEarlyRows || !Active() || GuiClock::TickCount() - FListingStart < EarlyRowsDelay)
        return;
    // Rows enough to fill the view: the first file found after a long read
    // of the folder's entries would otherwise stand alone until the end.
    const int screenful = std::max(1, FView->viewport()->height() / std::max(1, FView->NodeHeight()));
    if (Store()->Data()->RecordCount() < screenful)
        return;
    FEarlyRows = true;
    FView->SetFilterVisible(false);
    // A new list, whose header's box no row of it has checked yet.
    FView->Header()->SetChecked(false);
    FSuppressFocus = true;
    // The columns fit the complete list, not the first rows found.
    const bool fit = FView->NeedAutoFit();
    try {
        FView->LoadData(0);
    } catch (...) {
        FSuppressFocus = false;
        FView->SetNeedAutoFit(fit);
        throw;
    }
    FSuppressFocus = false;
    FView->SetNeedAutoFit(fit);
    // A large list focuses its first row a turn later: that focus is the
    // program's as well. Taken for the user's, it was focused again over
    // the complete list (a layout of every row) and the focus no longer
    // followed the first row while the details came.
    FEarlyFocusRec = FView->NodeRecNo(FView->FocusedNodeOfLoad());
    FView->PaintNow();
}

void TListBrowseFrame::Locate(const QString &FileName)
{
    const int node = NodeOfPath(FileName);
    if (node != TFileViewTree::NoNode && FView->IsNodeShown(node)) {
        FFocusFirstRow = false; // the row kept for the folder
        FView->SetFocusedNode(node);
    }
}

void TListBrowseFrame::LocateStore(const QString &FileName)
{
    const int node = NodeOfPath(FileName);
    if (node != TFileViewTree::NoNode && FView->NodeRecNo(node) > 0)
        Store()->Locate(FView->NodeRecNo(node));
}

void TListBrowseFrame::FocusFirstRow()
{
    if (InProcess())
        return; // a listing runs: its rows are not those of the list shown
    for (int row = 0; row < FView->Model()->rowCount(); ++row) {
        const int node = FView->RowNode(row);
        if (FView->NodeRecNo(node) > 0) {
            if (node != FView->FocusedNode()) {
                const QScopedValueRollback<bool> own(FFocusingFirstRow, true);
                FView->SetFocusedNode(node);
            }
            return;
        }
    }
}

int TListBrowseFrame::NodeOfPath(const QString &FileName)
{
    if (FPathNodes.isEmpty() && FView->NodeCount() > 0) {
        FPathNodes.reserve(FView->NodeCount());
        for (int node = 0; node < FView->NodeCount(); ++node) {
            if (FView->NodeRecNo(node) <= 0)
                continue;
            const QString path = NodePath(node);
            if (!FPathNodes.contains(path)) // the first of equal paths wins
                FPathNodes.insert(path, node);
        }
    }
    // Exactly: "Report.eml" and "report.eml" are two files (in an archive too).
    return FPathNodes.value(FileName, TFileViewTree::NoNode);
}

QStringList TListBrowseFrame::FocusSuccessors() const
{
    const int focused = FView->FocusedNode();
    const int row = focused == TFileViewTree::NoNode ? -1 : FView->NodeRow(focused);
    if (row < 0 || NodePath(focused) != FocusedFile())
        return {};
    QStringList files;
    const int rows = FView->Model()->rowCount();
    const auto add = [&](int Row) {
        const int node = FView->RowNode(Row);
        if (FView->NodeRecNo(node) > 0 && FView->NodeRole(node) == firFile && !FView->IsFolderNode(node))
            files << NodePath(node);
    };
    for (int r = row + 1; r < rows; ++r)
        add(r);
    for (int r = row - 1; r >= 0; --r)
        add(r);
    return files;
}

bool TListBrowseFrame::HasShownRow(const QString &FileName)
{
    const int node = NodeOfPath(FileName);
    return node != TFileViewTree::NoNode && FView->IsNodeShown(node);
}

QString TListBrowseFrame::NodePath(int Node) const
{
    const int recNo = FView->NodeRecNo(Node);
    if (recNo <= 0)
        return {};
    return Store()->Data()->Cell(recNo, Store()->fieldFilePath()->Index()).toString();
}

void TListBrowseFrame::CheckFile(const QString &FileName, bool bCheck)
{
    const int node = NodeOfPath(FileName);
    if (node == TFileViewTree::NoNode || !FView->HasCheckBox(node))
        return;
    FView->CheckNode(node, bCheck ? Qt::Checked : Qt::Unchecked);
}

// --- View events

void TListBrowseFrame::ViewFocusChanged(int Node)
{
    if (FNavigating || FSuppressFocus)
        return;
    // Any other move of the focus (the user's, a file kept for the folder)
    // ends the focus's following of the first row; the view's own focus of
    // the first row of a list it loaded (a large list's comes a turn after
    // its load) does not: the order still changes as the details arrive.
    if (!FFocusingFirstRow && FView->FocusCause() != TFileViewTree::fcLoad)
        FFocusFirstRow = false;
    if (Node != FLastNode) {
        FLastNode = Node;
        const int recNo = FView->NodeRecNo(Node);
        QString file;
        if (recNo > 0 && FView->NodeRole(Node) == firFile) {
            Store()->Locate(recNo);
            file = Store()->fieldFilePath()->AsString();
        }
        const bool awaitOrder = FFocusFirstRow && !FUpdateFinished && FView->IsNeedUpdateResort();
        if (!awaitOrder)
            FPreviewAwaitsOrder = false;
        switch (FView->FocusCause()) {
        case TFileViewTree::fcMouse:
            UserFocusFile(file, false);
            break;
        case TFileViewTree::fcKey:
        case TFileViewTree::fcKeyRepeat:
            UserFocusFile(file, true, FView->FocusCause() == TFileViewTree::fcKeyRepeat);
            break;
        default:
            if (awaitOrder) {
                // Nothing of the folder before stays in the preview meanwhile.
                if (!FPreviewAwaitsOrder && !FocusedFile().isEmpty())
                    FocusFile(QString(), true);
                FPreviewAwaitsOrder = true;
                break;
            }
            FocusFile(file);
            break;
        }
    }
    miCheck->setEnabled(FView->HasCheckBox(Node));
    miUncheck->setEnabled(FView->HasCheckBox(Node));
    UpdateMoveItems();
}

void TListBrowseFrame::ViewDblClick(int Node)
{
    const int recNo = FView->NodeRecNo(Node);
    if (recNo > 0) {
        const QString path = NodePath(Node);
        if (FView->IsFolderNode(Node))
            DoFolderChange(path);
        else if (path.isEmpty())
            OpenVirtualItem();
        else
            OpenFile(path);
    } else if (FView->NodeRole(Node) == firFilter) {
        // After the double click: every file of the folder, no filter row.
        QMetaObject::invokeMethod(this, [this] { GuardedCall([this] { ShowAllFiles(); }); }, Qt::QueuedConnection);
    }
}

void TListBrowseFrame::OpenFile(const QString &FileName)
{
    // A file inside an archive opens as its temporary copy, which lives
    // until the program ends (the program that opens it may read it late).
    if (!PathExists(FileName) && IsArchiveItemPath(FileName)) {
        // An archive inside the archive is not handed out as a copy under a
        // temporary name: the user is told what it is.
        if (IsNestedArchiveItem(FileName))
            throw Exception(NestedArchiveText(FileName));
        const std::shared_ptr<ITempFile> copy = GetTempStore().Get(ItemPathToPIDL(FileName));
        if (PathExists(copy->FileName()))
            ShellExecuteFile(copy->FileName());
        else if (const auto *made = dynamic_cast<const TTempFile *>(copy.get()); made && !made->ReadError().isEmpty())
            throw Exception(made->ReadError()); // what is wrong with the entry, not its copy's name
        return;
    }
    ShellExecuteFile(FileName);
}

void TListBrowseFrame::ShowAllFiles()
{
    FStoreFiltered = false;
    FItemsFiltered = false;
    Populate(false);
}

void TListBrowseFrame::ViewChecked(int Node)
{
    ReportNode(Node);
}

void TListBrowseFrame::ReportNode(int Node)
{
    const int recNo = FView->NodeRecNo(Node);
    if (recNo <= 0)
        return;
    Store()->Locate(recNo);
    const QString path = Store()->fieldFilePath()->AsString();
    DoFileCheckChanged(path, path, FView->CheckState(Node) == Qt::Checked);
}

void TListBrowseFrame::ViewProgress(bool &Cancel)
{
    PumpOrLeave();
    Cancel = FViewCancel;
}

bool TListBrowseFrame::ViewCtrlWheel(int Delta)
{
    const int size = std::clamp(qRound(FView->font().pointSizeF()) + (Delta > 0 ? 1 : -1), MinFontSize, MaxFontSize);
    if (MessageBus)
        MessageBus->Publish(QStringLiteral("gui.font.size"), QVariant(size));
    else
        SetFontSize(size);
    return true;
}

void TListBrowseFrame::OnFontSize(IMessageBusEx *, const QString &, const QVariant &Data)
{
    SetFontSize(Data.toInt());
}

void TListBrowseFrame::SetFontSize(int Size)
{
    Size = std::clamp(Size, MinFontSize, MaxFontSize);
    const double ratio = Size / FView->font().pointSizeF();
    FView->BeginUpdate();
    QFont font = FView->font();
    font.setPointSize(Size);
    FView->setFont(font);
    FView->Header()->setFont(font);
    const int height = qMax(QFontMetrics(font).boundingRect(QStringLiteral("Aq")).height() + 6, TFileViewTree::DefaultNodeHeight);
    for (int c = 0; c < FView->Model()->columnCount(); ++c) {
        if (FView->isColumnHidden(c)) {
            if (FHiddenWidths.contains(c))
                FHiddenWidths[c] = int(std::lround(FHiddenWidths[c] * ratio));
        } else {
            FView->SetColumnWidthKeepingHand(c, int(std::lround(FView->columnWidth(c) * ratio)));
        }
    }
    FView->SetNodeHeight(height);
    FView->EndUpdate();
    AfterFontSize();
}

// --- Details arriving

void TListBrowseFrame::OnFileUpdate(IMessageBusEx *, const QString &, void *Data)
{
    if (!Data || !Active())
        return;
    const auto *record = static_cast<const TDataStoreUpdateRec *>(Data);
    if (FView->IsNeedUpdateResort())
        AddGuiTimer(FUpdateRecordInterval, TimerName("update"), TAllTimersEvent(this, &TListBrowseFrame::ResortNow));
    FView->UpdateRecord(record->RecNo);
    if (GuiClock::TickCount() - FLastUpdateTick > UpdatePumpPeriod) {
        FLastUpdateTick = GuiClock::TickCount();
        // A long batch lets the window breathe. The batch goes on after the
        // pump, so an end of the details that arrives during the pump waits
        // for it (FinishUpdates).
        FInUpdatePump = true;
        if (!PumpMessages())
            throw EWindowGone();
        FInUpdatePump = false;
        if (FFinishDeferred) {
            FFinishDeferred = false;
            QMetaObject::invokeMethod(this, [this] { GuardedCall([this] { FinishUpdates(); }); }, Qt::QueuedConnection);
        }
    }
}

void TListBrowseFrame::OnFileUpdateFinish(IMessageBusEx *, const QString &, const QVariant &)
{
    FinishUpdates();
}

void TListBrowseFrame::FinishUpdates()
{
    if (FInUpdatePump) {
        FFinishDeferred = true;
        return;
    }
    DelGuiTimer(TimerName("progress"));
    if (Active())
        ResortNow();
    FFocusFirstRow = false;
    FView->ShowColumnProgress(-1, false);
    FUpdateFinished = true;
    if (FPreviewAwaitsOrder) {
        // Every row has its details: the row focused is the first of the
        // order, and the preview shows it.
        FPreviewAwaitsOrder = false;
        const int node = FView->FocusedNode();
        if (node != TFileViewTree::NoNode && FView->NodeRole(node) == firFile)
            FocusFile(NodePath(node), true);
    }
    FView->DetailsFinished();
}

void TListBrowseFrame::ResortNow(QObject *, int)
{
    DelGuiTimer(TimerName("update"));
    FView->BeginUpdate();
    FView->EndUpdate();
    if (FFocusFirstRow)
        FocusFirstRow();
    FView->viewport()->update();
}

void TListBrowseFrame::StartProgressTimer()
{
    if (FView->IsNeedUpdateResort() && !FUpdateFinished)
        AddGuiTimer(ProgressDelay, TimerName("progress"), TAllTimersEvent(this, &TListBrowseFrame::ShowSpinner), toReset);
}

void TListBrowseFrame::ShowSpinner(QObject *, int)
{
    DelGuiTimer(TimerName("progress"));
    if (FUpdateFinished)
        return;
    // The complete list is shown, and events are taken, before its details
    // are asked for: the listing that is still ending asks them soon.
    if (!Store()->IsUpdating() && InProcess()) {
        StartProgressTimer();
        return;
    }
    // Only while details still arrive: a list shown again after they all
    // came has nothing to wait for.
    if (Store()->IsUpdating() && FView->SortColumn() >= 0)
        FView->ShowColumnProgress(FView->SortColumn(), true);
}

// --- Bus requests

void TListBrowseFrame::OnNavigate(IMessageBusEx *, const QString &Subject, const QVariant &Data)
{
    const std::shared_ptr<IOutputValue> cell = VariantToOutputValue(Data);
    if (!cell)
        return;
    cell->SetValue(false);
    const int focused = FView->FocusedNode();
    if (focused == TFileViewTree::NoNode)
        return;
    const bool next = Subject.endsWith(QLatin1String("next"));
    const int leaf = next ? FView->NextLeaf(focused) : FView->PrevLeaf(focused);
    if (leaf == TFileViewTree::NoNode || FView->NodeRole(leaf) != firFile)
        return;
    cell->SetValue(true);
    if (Subject.contains(QLatin1String(".can.")))
        return;
    FNavigating = true;
    FFocusFirstRow = false;
    FView->SetFocusedNode(leaf);
    FNavigating = false;
    FLastNode = leaf;
    Store()->Locate(FView->NodeRecNo(leaf));
    FocusFile(Store()->fieldFilePath()->AsString(), true);
    UpdateMoveItems();
}

void TListBrowseFrame::OnStoreRecNo(IMessageBusEx *, const QString &, const QVariant &Data)
{
    const std::shared_ptr<IOutputValue> cell = VariantToOutputValue(Data);
    if (!cell)
        return;
    const int focused = FView->FocusedNode();
    const int recNo = FView->NodeRecNo(focused);
    cell->SetValue(recNo > 0 && FView->NodeRole(focused) == firFile ? recNo : -1);
}

void TListBrowseFrame::OnCheckSiteInit(IMessageBusEx *, const QString &, const QVariant &)
{
    FView->SetCheckFolders(false);
}

// --- Commands

void TListBrowseFrame::Check(bool bCheck)
{
    FView->Header()->SetChecked(bCheck);
    std::vector<int> nodes = FView->SelectedNodes();
    if (nodes.empty())
        nodes.push_back(FView->FocusedNode());
    CheckNodes(nodes, bCheck ? Qt::Checked : Qt::Unchecked);
}

void TListBrowseFrame::CheckNodes(const std::vector<int> &Nodes, Qt::CheckState State)
{
    DoCheckStart();
    FView->BeginUpdate();
    try {
        for (int node : Nodes)
            if (FView->HasCheckBox(node))
                FView->CheckNode(node, State);
    } catch (...) {
        FView->EndUpdate();
        DoCheckFinish();
        throw;
    }
    FView->EndUpdate();
    DoCheckFinish();
}

void TListBrowseFrame::CheckAll(bool bCheck, bool ShownOnly)
{
    // Check all checks the files the user sees: a row hidden by a search
    // is never checked unseen, and a folder row is left alone, since a
    // checked folder stands for every file beneath it, which the list
    // never showed. Uncheck all clears every row; the header's box, the
    // rows shown.
    const Qt::CheckState state = bCheck ? Qt::Checked : Qt::Unchecked;
    FView->Header()->SetChecked(bCheck);
    DoCheckStart();
    FView->BeginUpdate();
    try {
        for (int node = 0; node < FView->NodeCount(); ++node)
            if (FView->HasCheckBox(node) && FView->CheckState(node) != state
                && (!bCheck || (FView->IsNodeShown(node) && !FView->IsFolderNode(node)))
                && (!ShownOnly || FView->IsNodeShown(node)))
                FView->CheckNode(node, state);
    } catch (...) {
        FView->EndUpdate();
        DoCheckFinish();
        throw;
    }
    FView->EndUpdate();
    DoCheckFinish();
}

void TListBrowseFrame::ToggleCheck()
{
    int decider = TFileViewTree::NoNode;
    for (int node : FView->SelectedNodes())
        if (FView->HasCheckBox(node)) {
            decider = node;
            break;
        }
    if (decider == TFileViewTree::NoNode)
        decider = FView->FocusedNode();
    Check(FView->CheckState(decider) != Qt::Checked);
}

void TListBrowseFrame::RestoreLastSelection()
{
    FView->BeginUpdate();
    for (int node = 0; node < FView->NodeCount(); ++node)
        if (FView->HasCheckBox(node) && FView->NodeRecNo(node) > 0)
            FView->SetCheckState(node, FLastSelection.contains(NodePath(node)) ? Qt::Checked : Qt::Unchecked);
    FView->EndUpdate();
}

void TListBrowseFrame::UpdateRestoreItem()
{
    miRestoreLast->setEnabled(FHaveLastSelection && SamePIDL(FLastSelectionPIDL, CurrentPIDL()) && !FLastSelection.isEmpty());
}

void TListBrowseFrame::SetIncludeSubfolders(bool Value)
{
    miIncludeSubfolders->setChecked(Value);
    miIncludeSubfolders->setIcon(ToolbarIcon(Value ? QStringLiteral("subfolders") : QStringLiteral("nosubfolders")));
    Store()->SetAllowFolders(Value);
    Populate(false);
}

void TListBrowseFrame::MoveFocused(bool bUp)
{
    FView->Move(FView->FocusedNode(), bUp);
    UpdateMoveItems();
}

void TListBrowseFrame::UpdateMoveItems()
{
    const bool isOrder = FView->SortField().compare(QLatin1String("OrderID"), Qt::CaseInsensitive) == 0;
    const int focused = FView->FocusedNode();
    const int next = FView->NextLeaf(focused);
    const bool up = isOrder && focused != TFileViewTree::NoNode && FView->PrevLeaf(focused) != TFileViewTree::NoNode;
    const bool down = isOrder && next != TFileViewTree::NoNode && FView->NodeRole(next) == firFile;
    miMoveUp->setEnabled(up);
    miMoveDown->setEnabled(down);
}

// --- Settings

void TListBrowseFrame::Load(IXMLIni &Ini)
{
    if (Ini.OpenKey(QStringLiteral("ListBrowse"), true)) {
        const bool subfolders = Ini.ReadBool(QStringLiteral("IncludeSubfolders"), true);
        miIncludeSubfolders->setChecked(subfolders);
        miIncludeSubfolders->setIcon(ToolbarIcon(subfolders ? QStringLiteral("subfolders") : QStringLiteral("nosubfolders")));
        Store()->SetAllowFolders(subfolders);
    }
    if (!Ini.OpenKey(QStringLiteral("Desktop\\") + Store()->Name() + QStringLiteral("\\Headers"), false))
        return;
    // Widths are kept only where the user set them; a file that does not
    // say so (widths of every column, fitted or not) gives none.
    const bool handWidths = Ini.ReadBool(QStringLiteral("WidthsByHand"), false);
    for (int c = 0; c < FView->Model()->columnCount(); ++c) {
        TMemField *field = FView->ColumnField(c);
        const bool visible = TDataStore::IsFieldShown(field) && Ini.ReadBool(field->FieldName() + QStringLiteral("_visible"), field->Visible);
        field->Visible = visible;
        FView->setColumnHidden(c, !visible);
        const int saved = handWidths ? Ini.ReadInteger(field->FieldName(), -1) : -1;
        if (saved < 0)
            continue;
        const int width = qMax(10, saved);
        if (visible) {
            FView->SetColumnWidthKeepingHand(c, width);
            FHiddenWidths.remove(c);
        } else {
            FHiddenWidths.insert(c, width);
        }
        FView->SetWidthByHand(c, true);
    }
    // The order the user chose last.
    const int sortColumn = FView->ColByName(Ini.ReadString(QStringLiteral("SortField"), QString()));
    if (sortColumn >= 0)
        FView->SetSortColumn(sortColumn, Ini.ReadBool(QStringLiteral("SortDescending"), false) ? Qt::DescendingOrder
                                                                                              : Qt::AscendingOrder);
    for (QAction *item : pmHeaders->actions())
        item->setChecked(!FView->isColumnHidden(item->data().toInt()));
}

void TListBrowseFrame::Save(IXMLIni &Ini)
{
    if (Ini.OpenKey(QStringLiteral("ListBrowse"), true))
        Ini.WriteBool(QStringLiteral("IncludeSubfolders"), miIncludeSubfolders->isChecked());
    if (!Ini.OpenKey(QStringLiteral("Desktop\\") + Store()->Name() + QStringLiteral("\\Headers"), true))
        return;
    Ini.WriteBool(QStringLiteral("WidthsByHand"), true);
    const IXMLNodePtr key = Ini.GetCurrent();
    for (int c = 0; c < FView->Model()->columnCount(); ++c) {
        const TMemField *field = FView->ColumnField(c);
        const bool hidden = FView->isColumnHidden(c);
        if (FView->IsWidthByHand(c))
            Ini.WriteInteger(field->FieldName(), hidden ? FHiddenWidths.value(c, FView->Header()->defaultSectionSize()) : FView->columnWidth(c));
        else if (key)
            key->SetValues(field->FieldName(), QString());
        Ini.WriteBool(field->FieldName() + QStringLiteral("_visible"), !hidden);
    }
    Ini.WriteString(QStringLiteral("SortField"), FView->SortField());
    Ini.WriteBool(QStringLiteral("SortDescending"), FView->SortDirection() == Qt::DescendingOrder);
}

// --- The job's file list

void TListBrowseFrame::PopulateList(TFileList &List)
{
    FLastSelectionPIDL = CopyPIDL(CurrentPIDL());
    FHaveLastSelection = true;
    FLastSelection.clear();
    FUnseen = {};
    List.SetTag(reinterpret_cast<intptr_t>(static_cast<TDataStore *>(Store())));
    TExpand state;
    // Shown only when the work lasts longer than half a second; the frame
    // never owns it, so that it can go with its window.
    state.Dialog = new TEnumerateFilesProgressDialog();
    state.Dialog->Open(&List);
    QPointer<TListBrowseFrame> self(this);
    auto finish = [&] {
        if (state.Hooked && self)
            FileFilter()->OnCustomFilter = nullptr;
        delete state.Dialog.data();
        if (self)
            UpdateRestoreItem();
    };
    try {
        // The rows chosen: every checked row the user sees (a row hidden by
        // the search box is left out); only when no row is checked, the
        // selected rows; only when none is selected either, the focused row.
        bool anyChecked = false;
        std::vector<int> chosen;
        for (int node : FView->NodesInOrder()) {
            if (FView->NodeRecNo(node) <= 0 || FView->CheckState(node) != Qt::Checked)
                continue;
            anyChecked = true;
            if (FView->IsNodeShown(node))
                chosen.push_back(node);
        }
        if (!anyChecked)
            for (int node : FView->SelectedNodes())
                if (FView->NodeRecNo(node) > 0)
                    chosen.push_back(node);
        for (int node : chosen) {
            FLastSelection.insert(NodePath(node));
            AddRow(List, node, state);
            if (!self)
                throw EWindowGone();
        }
        if (!anyChecked && chosen.empty() && FView->NodeRecNo(FView->FocusedNode()) > 0)
            AddRow(List, FView->FocusedNode(), state);
        const QString folder = GetPIDLPath(CurrentPIDL());
        QString archive, inner;
        if (!folder.isEmpty() && IsFolderPath(folder))
            List.SetBasePath(IncludeTrailingSlash(folder));
        else if (!folder.isEmpty() && SplitArchivePath(folder, archive, inner))
            List.SetBasePath(IncludeTrailingSlash(QFileInfo(archive).absolutePath())); // the archive's own folder
        else
            List.FindBasePath();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TListBrowseFrame::AddRow(TFileList &List, int Node, TExpand &State)
{
    const int recNo = FView->NodeRecNo(Node);
    if (recNo <= 0)
        return;
    TFileStore *store = Store();
    store->Locate(recNo);
    const QString path = store->fieldFilePath()->AsString();
    if (store->fieldIsFolder()->AsBoolean()) {
        const int before = List.Count();
        ExpandFolder(List, path, store->fieldVirtualPath()->AsString(), 0, State);
        if (List.Count() > before) {
            FUnseen.Files += List.Count() - before;
            FUnseen.Folders << FView->CellText(Node, FView->MainColumn());
        }
        return;
    }
    if (path.isEmpty())
        return;
    const int index = List.Add(path);
    List.SetInfo(index, QStringLiteral("recno"), reinterpret_cast<void *>(intptr_t(recNo)));
    if (store->fieldZipFile()->AsBoolean() && !store->fieldPIDL()->IsNull())
        List.SetInfo(index, QString::fromUtf16(kVirtualInfoName), AllocVirtualInfo(store->fieldPIDL()->Value().toByteArray()));
}

void TListBrowseFrame::ExpandFolder(TFileList &List, const QString &Folder, const QString &VirtualPath, int Depth,
                                    TExpand &State)
{
    if (Depth > MaxExpandDepth)
        return;
    // Each folder once, by its real path: two ways into one folder (links)
    // count once, and a link back to a parent makes no loop.
    const QString canonical = CanonicalFilePath(Folder);
    const QString key = canonical.isEmpty() ? Folder : canonical;
    if (State.Folders.contains(key))
        return;
    State.Folders.insert(key);
    QPointer<TListBrowseFrame> self(this);
    if (!State.Hooked) {
        State.Hooked = true;
        if (TxmlNode *scheme = CurrentProjectData ? CurrentProjectData->SchemeXML() : nullptr)
            if (TxmlNode *filter = scheme->FindNode(QStringLiteral("filter")))
                for (int i = 0; i < filter->Count(); ++i) {
                    TxmlNode *item = filter->Nodes(i);
                    if (item->IsName(QStringLiteral("item"))
                        && item->GetValues(QStringLiteral("options")).compare(QLatin1String("ignore"), Qt::CaseInsensitive) == 0)
                        State.Ignore.insert(FoldFileNameCase(u'.' + item->GetValues(QStringLiteral("ext"))));
                }
        if (!State.Ignore.isEmpty()) {
            const QSet<QString> ignore = State.Ignore;
            FileFilter()->OnCustomFilter = [ignore](const QString &FileName, bool &Accept) {
                if (Accept && ignore.contains(FoldFileNameCase(u'.' + GetFileExtLower(FileName))))
                    Accept = false;
            };
        }
    }
    QStringList folders, files;
    TFileStore *store = Store();
    auto enumerator = std::make_shared<TFileEnum>(std::make_shared<TEnumListClient>(
        [&](IFileEnum *, const QString &Path, bool IsFolder) {
            if (IsFolder)
                folders << Path;
            else if (store->AllowFile(Path))
                files << Path;
        }));
    enumerator->SetFilter(FileFilter());
    bool cancelled = false;
    // The window answers during the listing of a large folder too.
    enumerator->SetOnFilterItem([&](const QString &, bool &) {
        if (!State.Dialog) {
            cancelled = true;
        } else {
            bool cancel = false;
            State.Dialog->ShowProgress(Folder, cancel);
            cancelled = cancelled || cancel;
        }
        if (cancelled)
            enumerator->Abort();
    });
    if (State.Dialog)
        State.Dialog->Open(&List, enumerator.get());
    enumerator->EnumFiles(IncludeTrailingSlash(Folder));
    enumerator->SetOnProgress(nullptr);
    if (!self)
        throw EWindowGone();
    if (cancelled || enumerator->Canceled())
        throw EAbort(QStringLiteral("Enum files cancel"));
    SortNatural(folders);
    SortNatural(files);
    auto addFiles = [&] {
        for (const QString &file : files) {
            const int index = List.Add(file);
            if (!VirtualPath.isEmpty())
                List.SetInfo(index, QString::fromUtf16(kVirtualPathInfoName), NewInfoText(VirtualPath));
        }
    };
    const bool filesFirst = CurrentProjectData && CurrentProjectData->GlobalOptions()
                            && CurrentProjectData->GlobalOptions()->SortOrder() == sotFilesBeforeFolders;
    if (filesFirst)
        addFiles();
    for (const QString &sub : folders)
        ExpandFolder(List, sub, VirtualPath, Depth + 1, State);
    if (!filesFirst)
        addFiles();
    bool cancel = !State.Dialog;
    if (State.Dialog)
        State.Dialog->ShowProgress(Folder, cancel);
    if (!self)
        throw EWindowGone();
    if (cancel)
        throw EAbort(QStringLiteral("Enum files cancel"));
}

// ---------------------------------------------------------------------------

void RegisterListBrowse()
{
    RegisterClassByName(QStringLiteral("ListBrowse"), MakeClassRef<TListBrowseFrame>());
}
