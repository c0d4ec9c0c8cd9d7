#pragma once
// The file list view: a record store shown as a multi-column list, one
// column per shown field, one row per record. The model answers every cell
// from the store; the view keeps only a small node per row (its record
// number, kind, flags and check state) and a vector of the nodes in sorted
// order, so that a folder of 100,000 files costs a few megabytes here and a
// sort, a search or a change of visibility is one layout change of the
// model.
//
// Order: folders first, names in natural order, any column ascending or
// descending, the grey filter row always last; or the user order (the field
// "OrderID"), in which rows can be moved and dragged. Sorting works on a
// copy of the order; a large list's sort asks OnProgress between its steps
// (never inside a comparison) and keeps the old order when the answer is
// Cancel.
//
// Painting: recent files (less than three days old) bold blue, file icons
// per extension in the name column, the focused cell boxed, the header
// painted with the sort triangle, the check box of the name column and a
// spinner while row details still arrive.
#include "ConvMan.h"
#include "DataStore.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class TColumnFit;
class TFileViewSort;
class TFileViewTree;

// Raised when a window went while its own work pumped events: the work
// ends at once, without touching the window, and quietly (an EAbort).
class EWindowGone : public EAbort
{
public:
    EWindowGone() : EAbort(QStringLiteral("The window was closed")) {}
};

enum TFileItemRole : quint8 { firGroup = 0, firFile = 1, firFilter = 2 };
enum TFileItemFlag : quint8 { figNew = 0x1 };

// A row of the view: 12 bytes per record.
struct TFileViewData
{
    TFileItemRole Role = firFile;
    quint8 Flags = 0;         // TFileItemFlag
    quint8 Check = 0;         // Qt::CheckState
    quint8 State = 0;         // internal: has a check box, hidden, filtered
    qint32 RecNo = -1;        // the store's record; -1 for the filter row
    qint32 iIcon = -1;        // unused: icons come from TFileIcons
};

// One small icon per file extension (the first met for it), and the folder
// icon. Icons come from the desktop's icon theme by the extension's type,
// else from the style.
class TFileIcons
{
public:
    // bFolder: the folder icon. Otherwise the icon of the file's extension.
    QIcon Get(const QString &FileName, bool bFolder);
    // bFolder from whether a folder of that name exists.
    QIcon Get(const QString &FileName);
    int CachedCount() const { return FIconHash.size(); }

private:
    QHash<QString, QIcon> FIconHash; // extension (lower case) -> icon
    QIcon FFolder;
};

// The spinner in the sort column's header while row details arrive: twelve
// spokes that brighten one after the other and darken again.
class TFileViewProgress : public QObject
{
    Q_OBJECT
public:
    static constexpr int SegmentCount = 12;
    static constexpr int TickInterval = 10;

    TFileViewProgress(int AColumn, QWidget *Header);
    int Column() const { return FColumn; }
    // One step of the animation (the timer calls it).
    void Step();
    // Paints the spinner at the right of Bounds, left of the sort triangle.
    void Paint(QPainter &Canvas, const QRect &Bounds) const;
    int CurrentSegment() const { return FCurSegment; }
    int Direction() const { return FDir; }
    QRgb SegmentColor(int Index) const { return FSegments[size_t(Index)].Color; }

private:
    struct TSegment
    {
        QRgb Color = 0;
        int Step = 0;
    };
    bool StepIt(TSegment &Segment) const;

    int FColumn;
    QPointer<QWidget> FHeader;
    std::array<TSegment, SegmentCount> FSegments{};
    int FCurSegment = 0;
    int FDir = 1;
    QTimer FTimer;
};

// (Sender, Painter, Rect, Field): draws a Boolean cell whose value is true.
using TPaintBooleanEvent = std::function<void(QObject *Sender, QPainter &Canvas, const QRect &Rect, const TMemField *Field)>;
// (Sender, Font, Color): may change the text's font or colour of a cell.
using TGetNodeColorEvent = std::function<void(QObject *Sender, QFont &Font, QColor &Color)>;
// (Sender, out Cancel): asked while loading and sorting.
using TViewProgressEvent = std::function<void(QObject *Sender, bool &Cancel)>;
using TNodeEvent = std::function<void(int Node)>;
using TViewNotifyEvent = std::function<void()>;

// The model of the view: rows are the shown nodes in their order, columns
// the shown fields of the store.
class TFileViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TFileViewModel(TFileViewTree *View);
    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &Indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    friend class TFileViewTree;
    TFileViewTree *FView; // the owner
};

class TFileViewHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TFileViewHeader(TFileViewTree *View);
    // The check box of the main column's header.
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);

protected:
    void paintSection(QPainter *Painter, const QRect &Rect, int LogicalIndex) const override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    QRect CheckRect(const QRect &Section) const;
    TFileViewTree *FView;
    bool FChecked = false;
    bool FCheckPressed = false;
};

class TFileViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TFileViewDelegate(TFileViewTree *View);
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

protected:
    bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                     const QModelIndex &Index) override;

private:
    friend class TFileViewTree;
    // The font, colour, icon and text of a cell, its text cut to the room
    // the cell gives it (Cell: the row's rectangle of the cell).
    void PrepareText(QStyleOptionViewItem &option, const QModelIndex &Index, const QRect &Cell) const;
    TFileViewTree *FView;
};

class TFileViewTree : public QTreeView
{
    Q_OBJECT
public:
    static constexpr int NoNode = -1;
    static constexpr int DefaultNodeHeight = 22;
    // Rows beyond those in view that a column's fit measures.
    static constexpr int FitRows = 200;
    // From this many rows on, a list's keys are made and sorted on a few
    // threads, and its columns are fitted after its load, in a turn of the
    // event loop of their own.
    static constexpr int LargeRows = 8192;
    // A large list loaded in turns (LoadDataInTurns) does about this many
    // milliseconds of its work in one turn of the event loop, its nodes in
    // chunks of LoadChunk rows and its sort keys in chunks of KeyChunk (on a
    // few threads; see ParallelRanges).
    static constexpr int LoadStepMs = 8;
    static constexpr int LoadChunk = 4096;
    static constexpr int KeyChunk = 16384;
    // Files younger than this many days are drawn bold and blue.
    static constexpr double NewFileDays = 3.0;

    explicit TFileViewTree(QWidget *Parent = nullptr);
    ~TFileViewTree() override;

    // --- The store (not owned; the owner removes it before it goes)
    TDataStore *Store() const { return FStore; }
    // Builds the columns from the store's shown fields (none: no columns).
    void SetStore(TDataStore *AStore);
    TFileViewModel *Model() const { return FModel; }

    // Loads the records from StartRecNo (0: all, after clearing the view);
    // false when OnProgress cancelled.
    bool LoadData(int StartRecNo = 0);
    // Loads every record as LoadData(0) does. A large list (LargeRows) is
    // built and sorted aside, a step of a few milliseconds in each turn of
    // the event loop (each from a zero timer, after the events posted and
    // the timers due), while the rows shown before stay shown and take the
    // user's input; it returns once the new rows are shown, before their
    // first row is focused (a turn later, as after LoadData). A sort column
    // picked meanwhile sorts the new rows.
    // BeforeReplace runs right before the rows shown go (at once for a small
    // list): what the user did with them is read there. False when
    // OnProgress cancelled or the view was cleared or loaded again
    // meanwhile; the rows shown before then stay. Raises EWindowGone when
    // the view went meanwhile.
    bool LoadDataInTurns(const std::function<void()> &BeforeReplace = {});
    // The record's row follows its Visible field and is repainted; the node,
    // or NoNode when the record has none.
    int UpdateRecord(int RecNo);
    // Updates nest; the outermost end sorts (when something changed the
    // order) and shows the rows in one layout change. Ending an update when
    // none is open does nothing.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    void Clear();
    // Lays the rows out and paints them at once (during a long listing,
    // which lets events in only now and then).
    void PaintNow();

    // --- Nodes: the rows loaded, shown or not, by number.
    int NodeCount() const { return int(FNodes.size()); }
    int Find(int RecNo) const;
    // Positions the store on the node's record; false for the filter row.
    bool Locate(int Node) const;
    int NodeRecNo(int Node) const;
    TFileItemRole NodeRole(int Node) const;
    quint8 NodeFlags(int Node) const;
    bool IsFolderNode(int Node) const;
    bool HasCheckBox(int Node) const;
    Qt::CheckState CheckState(int Node) const;
    // Sets the state without telling anybody (OnChecked is for the user's
    // changes and for CheckNode).
    void SetCheckState(int Node, Qt::CheckState State);
    // Sets the state and reports it through OnChecked.
    void CheckNode(int Node, Qt::CheckState State);
    // Shown: its record is visible and no search hides it.
    bool IsNodeShown(int Node) const;
    bool IsFiltered(int Node) const;
    // Hidden by a search (takes effect at the end of the update).
    void SetFiltered(int Node, bool Filtered);
    // The shown rows, and every node, in view order.
    int RowNode(int Row) const;
    int NodeRow(int Node) const;
    std::vector<int> NodesInOrder() const { return FOrder; }
    std::vector<int> SelectedNodes() const;
    int FocusedNode() const;
    // The focused node; none focused yet in a large list loaded from its
    // start, the first row, which LoadData focuses a turn later.
    int FocusedNodeOfLoad() const;
    // Scroll: the row is scrolled into view (which lays every row out).
    void SetFocusedNode(int Node, bool Select = true, bool Scroll = true);
    // The next or previous shown node with a record; NoNode when none.
    int NextLeaf(int Node) const;
    int PrevLeaf(int Node) const;

    // --- Order
    // The sort column (a column of the model), -1 when none.
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortDirection() const { return FSortDirection; }
    void SetSortColumn(int Column, Qt::SortOrder Direction = Qt::AscendingOrder);
    QString SortField() const;
    // Selects the column of that field (none: no sort column).
    void SetSortField(const QString &FieldName);
    // Sorts now by the sort column (or the main column); false when
    // cancelled (the order stays as it was).
    bool Resort();
    // Whether arriving row details can change the order: the sort field is
    // not the store's main field.
    bool IsNeedUpdateResort() const;
    // Exchanges the user order of the node and the row above or below it.
    void Move(int Node, bool bUp);
    // Renumbers the user order so that Dragged follow DropNode (NoNode: the
    // last row), and sorts by it.
    void ProcessDragDrop(const std::vector<int> &Dragged, int DropNode);

    // --- Columns
    int ColByName(const QString &FieldName) const;
    TMemField *ColumnField(int Column) const;
    int MainColumn() const { return FMainColumn; }
    // The columns' widths (ColumnFit.h). Widths set by hand (by the user,
    // or from the settings where the user set them) are kept: no fit
    // changes them. Any other width is the view's to fit.
    bool IsWidthByHand(int Column) const;
    void SetWidthByHand(int Column, bool Value);
    // Sets a width without counting it as set by hand (a zoom of the font
    // scales every column).
    void SetColumnWidthKeepingHand(int Column, int Width);
    // The column that takes the room the others leave in the pane (the
    // subject of a mail list); its content is elided. Empty: none, the
    // fitted columns grow in proportion to fill the pane.
    void SetStretchField(const QString &FieldName);
    QString StretchField() const;
    // Whether the next load fits the columns; a load of a partial list
    // keeps the fit for the complete one.
    bool NeedAutoFit() const;
    void SetNeedAutoFit(bool Value);
    // Fits the columns not set by hand to their contents within the pane:
    // the columns up to the stretch column share the pane's width, the
    // stretch column takes what they leave. A view not shown yet fits
    // when it is first shown with its width.
    void FitColumns();
    // The text of a cell as the list draws it: whole, or elided to its
    // column's width; empty for a cell that shows no text.
    QString ShownText(int Row, int Column) const;
    // The details of the rows arrived (or will not come): a fit still
    // waiting for the rows first shown is made now.
    void DetailsFinished();
    void ShowColumnProgress(int Column, bool AShow);
    TFileViewProgress *ColumnProgress() const { return FColumnProgress.get(); }
    TFileViewHeader *Header() const { return FHeader; }

    // --- Look
    bool FilterVisible() const { return FFilterVisible; }
    void SetFilterVisible(bool Value) { FFilterVisible = Value; }
    QString FilterCaption() const { return FFilterCaption; }
    void SetFilterCaption(const QString &Value);
    bool CheckFolders() const { return FCheckFolders; }
    void SetCheckFolders(bool Value) { FCheckFolders = Value; }
    bool ShowIcons() const { return FShowIcons; }
    void SetShowIcons(bool Value);
    bool CheckSupport() const { return FCheckSupport; }
    void SetCheckSupport(bool Value) { FCheckSupport = Value; }
    int NodeHeight() const { return FNodeHeight; }
    // The height of every row (the filter row: one per line of its text).
    void SetNodeHeight(int Value);
    TFileIcons &Icons() { return FIcons; }
    // The display text of a cell; empty for columns a row does not fill.
    QString CellText(int Node, int Column) const;

    // --- Events
    void SetOnPaintBoolean(TPaintBooleanEvent E) { FOnPaintBoolean = std::move(E); }
    void SetOnGetNodeColor(TGetNodeColorEvent E) { FOnGetNodeColor = std::move(E); }
    void SetOnColumnChecked(TViewNotifyEvent E) { FOnColumnChecked = std::move(E); }
    void SetOnProgress(TViewProgressEvent E) { FOnProgress = std::move(E); }
    // A check box changed by the user or by CheckNode.
    void SetOnChecked(TNodeEvent E) { FOnChecked = std::move(E); }
    void SetOnFocusChanged(TNodeEvent E) { FOnFocusChanged = std::move(E); }
    // What moved the focus, asked while the focus change is reported: a
    // mouse press, a key press (an auto-repeated one apart), or anything
    // else (the program, a listing).
    // fcLoad: the first row of a list just loaded, focused by the view.
    enum TFocusCause { fcOther, fcMouse, fcKey, fcKeyRepeat, fcLoad };
    TFocusCause FocusCause() const { return FFocusCause; }
    // Enter or Return pressed in the list.
    void SetOnEnterKey(TViewNotifyEvent E) { FOnEnterKey = std::move(E); }
    void SetOnNodeDblClick(TNodeEvent E) { FOnNodeDblClick = std::move(E); }
    // Around a sort of the rows.
    void SetOnStartOperation(TViewNotifyEvent E) { FOnStartOperation = std::move(E); }
    void SetOnEndOperation(TViewNotifyEvent E) { FOnEndOperation = std::move(E); }
    // After a header click changed the order.
    void SetOnHeaderClick(TViewNotifyEvent E) { FOnHeaderClick = std::move(E); }
    // Drops from outside the view: whether they are taken, and the drop.
    void SetOnDragAccept(std::function<bool(const QMimeData *)> E) { FOnDragAccept = std::move(E); }
    void SetOnDropData(std::function<void(const QMimeData *, Qt::DropAction, Qt::KeyboardModifiers)> E)
    {
        FOnDropData = std::move(E);
    }
    // Ctrl and the wheel; true when the event was used.
    void SetOnCtrlWheel(std::function<bool(int Delta)> E) { FOnCtrlWheel = std::move(E); }
    // Rows of this view can be dragged to reorder them.
    bool CanReorder() const { return FCanReorder; }
    void SetCanReorder(bool Value);

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;
    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;
    void focusInEvent(QFocusEvent *Event) override;
    void focusOutEvent(QFocusEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    friend class TFileViewModel;
    friend class TFileViewDelegate;
    friend class TFileViewHeader;
    friend class TColumnFit;

    // State bits of a node.
    enum : quint8 { nsCheckBox = 0x1, nsHidden = 0x2, nsFiltered = 0x4 };
    struct TColumnInfo
    {
        QString Field;
        TMemField *Fld = nullptr;
    };

    // A sort of Nodes by the sort column (or the main column).
    std::unique_ptr<TFileViewSort> SortOf(const std::vector<TFileViewData> &Nodes, int FilterNode) const;
    // The store's fields a node is made from (-1: none).
    struct TNodeFields
    {
        int Visible = -1, Folder = -1, Date = -1;
    };
    TNodeFields NodeFields() const;
    TFileViewData MakeFileNode(int RecNo, double Now, int VisibleField, int FolderField, int DateField) const;
    static TFileViewData FilterNodeData();
    void AddFileNode(int RecNo, double Now, int VisibleField, int FolderField, int DateField);
    void AddFilterNode();
    // After the rows of a load are shown: the columns' fit and, for a load
    // from the list's start, its first row focused.
    void FinishLoad(bool AutoFit, bool FromStart);
    // Sorts FOrder by the sort column; false when cancelled or outdated.
    bool SortNodes();
    // The shown rows from FOrder.
    std::vector<int> ShownRows() const;
    // Shows NewRows in one layout change, keeping the current and selected
    // rows that stay shown.
    void CommitRows(std::vector<int> NewRows);
    void RefreshRows(bool Sort);
    void ScheduleRepaint();
    void HeaderClicked(int Column);
    void SectionMoved(int Logical, int OldVisual, int NewVisual);
    // Asks OnProgress; false for Cancel. Raises EWindowGone when the view
    // went meanwhile.
    bool AskProgress();
    bool IsBlankCell(int Node, int Column) const;
    void MoveFocusColumn(int Step);
    void AdjustColumn0();
    // Whether a row of a record (not the filter row) is shown.
    bool RecordRowShown() const;
    void ReportCheck(int Node);
    QColor SkinColor(const char *Name, int Index, QColor Fallback) const;

    TDataStore *FStore = nullptr;
    TFileViewModel *FModel = nullptr;
    TFileViewHeader *FHeader = nullptr;
    TFileViewDelegate *FDelegate = nullptr;
    std::vector<TColumnInfo> FColumns;
    int FMainColumn = -1;
    std::vector<TFileViewData> FNodes;
    std::vector<int> FNodeOfRec; // record number -> node
    std::vector<int> FOrder;     // every node, in sorted order
    std::vector<int> FRows;      // the shown nodes, in sorted order
    std::vector<int> FRowOf;     // node -> row, -1 when not shown
    int FFilterNode = NoNode;
    int FUpdateCount = 0;
    bool FSortDirty = false;
    bool FRowsDirty = false;
    bool FRepaintPending = false;
    bool FInSort = false;
    quint64 FLoadGeneration = 0;
    int FSortColumn = -1;
    Qt::SortOrder FSortDirection = Qt::AscendingOrder;
    bool FFilterVisible = false;
    QString FFilterCaption;
    std::unique_ptr<TColumnFit> FFit; // the columns' widths
    bool FCheckFolders = true;
    bool FShowIcons = true;
    bool FCheckSupport = true;
    bool FCanReorder = false;
    bool FMovingSection = false;
    int FNodeHeight = DefaultNodeHeight;
    TFileIcons FIcons;
    std::unique_ptr<TFileViewProgress> FColumnProgress;
    // False once the view is destroyed: work that pumped events checks it.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    TPaintBooleanEvent FOnPaintBoolean;
    TGetNodeColorEvent FOnGetNodeColor;
    TViewNotifyEvent FOnColumnChecked;
    TViewProgressEvent FOnProgress;
    TNodeEvent FOnChecked;
    TNodeEvent FOnFocusChanged;
    TFocusCause FFocusCause = fcOther;
    TViewNotifyEvent FOnEnterKey;
    TNodeEvent FOnNodeDblClick;
    TViewNotifyEvent FOnStartOperation;
    TViewNotifyEvent FOnEndOperation;
    TViewNotifyEvent FOnHeaderClick;
    std::function<bool(const QMimeData *)> FOnDragAccept;
    std::function<void(const QMimeData *, Qt::DropAction, Qt::KeyboardModifiers)> FOnDropData;
    std::function<bool(int)> FOnCtrlWheel;
};
