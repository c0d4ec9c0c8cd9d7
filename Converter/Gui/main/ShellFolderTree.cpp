/*
 * Shows the disk's folders and ZIP archives as a tree that reads a folder when it is first opened
 * or browsed through, and reports the focused path to its owner. The model keeps a tree of nodes;
 * ReadFolder is where rows below the top one come and go, whether it is called by the view, a path
 * lookup, the directory watcher or Refresh. The delegate cuts long names to the pane's width. The
 * view scrolls itself sideways to keep the current level readable, and puts off that work and the
 * change event to the event queue, so that a burst of changes is handled once. Paths are expected
 * to start with "/".
 */
#include "main/ShellFolderTree.h"

#include "ArchiveItems.h"
#include "FileNameBytes.h"
#include "framework/GuiClock.h"
#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"
#include "list/NameElide.h"
#include "MessageBusIntf.h"
#include "dmProject.h"

#include <QCollator>
#include <QDir>
#include <QFileSystemWatcher>
#include <QFileInfo>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace {

// Gives each tree its own number, and so its own name for the poll timer.
std::atomic<int> NextSerialShellFolderTree{1};

QSet<QString> ReadMountRoots()
{
    QSet<QString> roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            roots.insert(volume.rootPath());
    // The root is put in even when the system does not list it as a ready volume.
    roots.insert(QDir::rootPath());
    return roots;
}

} // namespace

// Cuts at a character's start, so the result may be shorter than MaxBytes. For "aé" (bytes 61 C3
// A9) and a limit of 2, byte 2 is a continuation, end steps back to 1, and "a" is left.
QString CutToUtf8Bytes(const QString &Path, int MaxBytes)
{
    QByteArray bytes = Path.toUtf8();
    if (bytes.size() <= MaxBytes)
        return Path;
    // The text is longer than MaxBytes here, so bytes[end] below is a valid position.
    int end = qMax(0, MaxBytes);
    // A continuation byte (10xxxxxx) belongs to the character before it.
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

// One row of the model. Model indexes carry the raw address of a node, which is why children are
// held by pointer: the vector may move its elements without moving the nodes. Row must equal the
// node's position in Parent's Children whenever an index is made from it.
struct TFolderTreeModel::TNode
{
    QString Name; // decoded from the disk's bytes ("/" for the root)
    QString Path;
    TNode *Parent = nullptr;
    int Row = 0;
    bool IsDir = true;
    // True once the folder has been read; an empty Children alone does not tell an empty folder
    // from an unread one.
    bool Listed = false;
    // Seconds since the epoch; zero or less counts as no known time.
    qint64 ModifiedSecs = -1;
    std::vector<std::unique_ptr<TNode>> Children;
};

namespace {

// Folders before archives, then by name as people count: "2" before "10",
// letter case aside; names equal that way by their characters.
class TNameOrder
{
public:
    TNameOrder()
    {
        FCollator.setNumericMode(true);
        FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    bool Less(bool LeftDir, const QString &Left, bool RightDir, const QString &Right) const
    {
        if (LeftDir != RightDir)
            return LeftDir;
        const int c = FCollator.compare(Left, Right);
        // The tie-break makes the order strict for names that differ only in case: "README" comes
        // before "Readme". The binary search in ReadFolder relies on the same order as the sort.
        return c != 0 ? c < 0 : Left < Right;
    }

private:
    QCollator FCollator;
};

struct TEntry
{
    QString Name;
    bool IsDir;
    qint64 ModifiedSecs;
};

// The folders of a folder and its ZIP archives, links followed, by the
// bytes of their names.
std::vector<TEntry> ReadEntries(const QString &Folder, bool Hidden)
{
    std::vector<TEntry> entries;
    TFolderReader reader(Folder);
    const QString prefix = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
    QString name;
    while (reader.Next(name)) {
        // Hidden means a leading dot. Such names are dropped before their status is asked for,
        // which saves a disk access each.
        if (!Hidden && name.startsWith(QLatin1Char('.')))
            continue;
        const TFileStatus status = FileStatusOf(prefix + name);
        if (status.IsDir || (status.IsFile && HasZipExtension(name)))
            entries.push_back({name, status.IsDir, status.ModifiedSecs});
    }
    return entries;
}

} // namespace

// FRoot is an unseen node that stands for the invalid index; the "/" folder is its one child and
// the top row.
TFolderTreeModel::TFolderTreeModel(QObject *Parent)
    : QAbstractItemModel(Parent), FRoot(std::make_unique<TNode>()), FWatcher(new QFileSystemWatcher(this)),
      FChangeTimer(new QTimer(this))
{
    auto top = std::make_unique<TNode>();
    top->Name = top->Path = QDir::rootPath();
    top->Parent = FRoot.get();
    top->ModifiedSecs = FileStatusOf(top->Path).ModifiedSecs;
    FRoot->Children.push_back(std::move(top));
    // Keeps the view from fetching rows for the invalid index, which would read a folder with an
    // empty path.
    FRoot->Listed = true;
    // Entries made or removed by other programs show without a refresh; a
    // busy folder (a temporary one) is read once for a burst of changes.
    FChangeTimer->setSingleShot(true);
    FChangeTimer->setInterval(ChangeDelay);
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &Path) {
        FChangedFolders.insert(QDir::cleanPath(Path));
        // The timer is not restarted by further changes, so a folder that changes all the time is
        // still read once per ChangeDelay instead of being put off for good.
        if (!FChangeTimer->isActive())
            FChangeTimer->start();
    });
    connect(FChangeTimer, &QTimer::timeout, this, [this] {
        GuardedCall([&] {
            // The set is emptied before the reading starts, so changes reported from then on are
            // gathered for the next round.
            const QSet<QString> changed = std::exchange(FChangedFolders, {});
            // A path whose node has gone or was not read yet is skipped; it will be read when it
            // is opened.
            for (const QString &path : changed)
                if (TNode *node = FindListed(path))
                    ReadFolder(node);
        });
    });
}

TFolderTreeModel::~TFolderTreeModel() = default;

TFolderTreeModel::TNode *TFolderTreeModel::NodeOf(const QModelIndex &Index) const
{
    return Index.isValid() ? static_cast<TNode *>(Index.internalPointer()) : FRoot.get();
}

QModelIndex TFolderTreeModel::IndexOf(TNode *Node) const
{
    // A node's index rests on its Row, so this is right only while the siblings are numbered.
    return !Node || Node == FRoot.get() ? QModelIndex() : createIndex(Node->Row, 0, Node);
}

QModelIndex TFolderTreeModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    const TNode *parent = NodeOf(Parent);
    if (Column != 0 || Row < 0 || Row >= int(parent->Children.size()))
        return {};
    return createIndex(Row, 0, parent->Children[size_t(Row)].get());
}

// Walks the path from the top, reading unread folders on the way, so a lookup may insert rows and
// touch the disk. Names must match exactly, case included. "/a/b.zip" finds the archive's row, but
// "/a/b.zip/x" gives an invalid index, as archives have no rows below them.
QModelIndex TFolderTreeModel::index(const QString &Path)
{
    if (!Path.startsWith(QLatin1Char('/')))
        return {};
    TNode *node = FRoot->Children.front().get();
    for (const QString &step : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!node->IsDir)
            return {};
        const bool wasListed = node->Listed;
        if (!wasListed)
            ReadFolder(node);
        TNode *next = ChildNamed(node, step);
        // Only a folder read earlier is worth a second reading; one read a moment ago already
        // tells that the name is not there.
        if (!next && wasListed) {
            // Made since the folder was read, and the watcher has not told yet.
            ReadFolder(node);
            next = ChildNamed(node, step);
        }
        if (!next)
            return {};
        node = next;
    }
    return IndexOf(node);
}

QModelIndex TFolderTreeModel::parent(const QModelIndex &Index) const
{
    const TNode *node = NodeOf(Index);
    return node == FRoot.get() ? QModelIndex() : IndexOf(node->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex &Parent) const
{
    // By Qt's convention only the first column has children.
    if (Parent.column() > 0)
        return 0;
    return int(NodeOf(Parent)->Children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool TFolderTreeModel::hasChildren(const QModelIndex &Parent) const
{
    const TNode *node = NodeOf(Parent);
    // A folder not read yet may have some: it shows the expand mark.
    return node->IsDir && (!node->Listed || !node->Children.empty());
}

// The view asks this when a folder is opened and then calls fetchMore; that is what makes the
// reading lazy.
bool TFolderTreeModel::canFetchMore(const QModelIndex &Parent) const
{
    const TNode *node = NodeOf(Parent);
    return node->IsDir && !node->Listed;
}

void TFolderTreeModel::fetchMore(const QModelIndex &Parent)
{
    TNode *node = NodeOf(Parent);
    if (node->IsDir && !node->Listed)
        ReadFolder(node);
}

QString TFolderTreeModel::filePath(const QModelIndex &Index) const
{
    return Index.isValid() ? NodeOf(Index)->Path : QString();
}

QString TFolderTreeModel::fileName(const QModelIndex &Index) const
{
    return Index.isValid() ? NodeOf(Index)->Name : QString();
}

bool TFolderTreeModel::isDir(const QModelIndex &Index) const
{
    return Index.isValid() && NodeOf(Index)->IsDir;
}

bool TFolderTreeModel::IsArchive(const QModelIndex &Index) const
{
    return Index.isValid() && !NodeOf(Index)->IsDir;
}

QDateTime TFolderTreeModel::lastModified(const QModelIndex &Index) const
{
    const TNode *node = Index.isValid() ? NodeOf(Index) : nullptr;
    return node && node->ModifiedSecs > 0 ? QDateTime::fromSecsSinceEpoch(node->ModifiedSecs) : QDateTime();
}

bool TFolderTreeModel::IsRecent(const QModelIndex &Index) const
{
    if (!Index.isValid())
        return false;
    const QString path = filePath(Index);
    // Mounted volumes and the root are left out, however new their time is.
    if (path.isEmpty() || FMountRoots.contains(path) || path == QDir::rootPath())
        return false;
    // The time read with the folder: no disk access while painting.
    const QDateTime changed = lastModified(Index);
    if (!changed.isValid())
        return false;
    return changed.secsTo(QDateTime::currentDateTime()) < RecentSeconds;
}

QVariant TFolderTreeModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid())
        return {};
    const TNode *node = NodeOf(Index);
    switch (Role) {
    case Qt::DisplayRole:
        // Raw bytes spelt out, so that two such names never look alike.
        return DisplayFileName(node->Name);
    case Qt::ToolTipRole:
        return DisplayFileName(node->Path);
    case Qt::DecorationRole:
        if (node->Parent == FRoot.get())
            return FIcons.icon(QAbstractFileIconProvider::Drive);
        if (node->IsDir)
            return FIcons.icon(QAbstractFileIconProvider::Folder);
        if (FArchiveIcon.isNull())
            FArchiveIcon = QIcon::fromTheme(QStringLiteral("application-zip"), FIcons.icon(QAbstractFileIconProvider::File));
        return FArchiveIcon;
    case Qt::FontRole:
        if (IsRecent(Index)) {
            // Only the weight is set: the item delegate takes the family and size from the view's
            // font, so the row follows SetFontSize.
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ForegroundRole:
        if (IsRecent(Index))
            return CurrentGuiSkin().Color(QStringLiteral("FolderTreeRecent"), 0, QColor(0x4B, 0x71, 0xA6));
        return {};
    default:
        return {};
    }
}

// Brings a folder's rows in line with the disk. Rows that stay keep their nodes, and with them
// their read children and the view's expanded state and focus; a model reset would lose these. The
// vector is changed only between the begin and end calls that tell the view.
void TFolderTreeModel::ReadFolder(TNode *Node)
{
    std::vector<TEntry> entries = ReadEntries(Node->Path, FShowHidden);
    const TNameOrder order;
    std::sort(entries.begin(), entries.end(),
              [&](const TEntry &L, const TEntry &R) { return order.Less(L.IsDir, L.Name, R.IsDir, R.Name); });
    const QModelIndex parent = IndexOf(Node);
    // Must run before endInsertRows or endRemoveRows, since the view asks for indexes, and so for
    // Row, as soon as it is told.
    const auto renumber = [Node] {
        for (size_t i = 0; i < Node->Children.size(); ++i)
            Node->Children[i]->Row = int(i);
    };
    const auto makeNode = [Node](const TEntry &E) {
        auto child = std::make_unique<TNode>();
        child->Name = E.Name;
        child->Path = (Node->Path.endsWith(QLatin1Char('/')) ? Node->Path : Node->Path + QLatin1Char('/')) + E.Name;
        child->Parent = Node;
        child->IsDir = E.IsDir;
        child->ModifiedSecs = E.ModifiedSecs;
        return child;
    };
    if (Node->Children.empty()) {
        // All rows at once (the first reading of a large folder).
        if (!entries.empty()) {
            beginInsertRows(parent, 0, int(entries.size()) - 1);
            for (const TEntry &e : entries)
                Node->Children.push_back(makeNode(e));
            renumber();
            endInsertRows();
        }
    } else {
        // Read again: rows whose entry went (or changed kind) leave, from
        // the last; those that stay keep their place and get their time.
        QHash<QString, const TEntry *> byName;
        // The pointers lead into entries, which must not change from here on.
        for (const TEntry &e : entries)
            byName.insert(e.Name, &e);
        // Going backwards, a removal does not shift the rows still to be visited.
        for (int row = int(Node->Children.size()) - 1; row >= 0; --row) {
            TNode *child = Node->Children[size_t(row)].get();
            const TEntry *e = byName.value(child->Name);
            if (e && e->IsDir == child->IsDir) {
                if (e->ModifiedSecs != child->ModifiedSecs) {
                    child->ModifiedSecs = e->ModifiedSecs;
                    const QModelIndex at = createIndex(row, 0, child);
                    emit dataChanged(at, at);
                }
                // What is left in byName after the loop is what has no row yet. An entry that
                // changed from folder to archive stays in it too: its old row is removed and a new
                // one is inserted.
                byName.remove(child->Name);
                continue;
            }
            Unwatch(child);
            beginRemoveRows(parent, row, row);
            Node->Children.erase(Node->Children.begin() + row);
            renumber();
            endRemoveRows();
        }
        // New entries join at their place in the order.
        for (const TEntry &e : entries) {
            if (!byName.contains(e.Name))
                continue;
            // Relies on Children being sorted by the same order. With "2" and "10" present, a new
            // "9" goes in at row 1.
            const auto at = std::lower_bound(Node->Children.begin(), Node->Children.end(), e,
                                             [&](const std::unique_ptr<TNode> &Child, const TEntry &E) {
                                                 return order.Less(Child->IsDir, Child->Name, E.IsDir, E.Name);
                                             });
            const int row = int(at - Node->Children.begin());
            beginInsertRows(parent, row, row);
            Node->Children.insert(at, makeNode(e));
            renumber();
            endInsertRows();
        }
    }
    // The watch is set on the first reading only; later readings find it in place.
    if (!Node->Listed) {
        Node->Listed = true;
        // The system's watcher names paths as Qt encodes them: a path with
        // raw bytes would be another one.
        if (!HasRawNameBytes(Node->Path))
            FWatcher->addPath(Node->Path);
        // The expand mark of an empty folder goes.
        if (Node->Children.empty() && parent.isValid())
            emit dataChanged(parent, parent);
    }
}

void TFolderTreeModel::Unwatch(TNode *Node)
{
    // A subtree leaves the model: its folders are watched no more.
    if (Node->Listed && !HasRawNameBytes(Node->Path))
        FWatcher->removePath(Node->Path);
    for (const auto &child : Node->Children)
        Unwatch(child.get());
}

// Looks a path up without reading anything; null when a step has no row or the folder has not been
// read.
TFolderTreeModel::TNode *TFolderTreeModel::FindListed(const QString &Path) const
{
    TNode *node = FRoot->Children.front().get();
    for (const QString &step : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        node = ChildNamed(node, step);
        if (!node)
            return nullptr;
    }
    return node->Listed ? node : nullptr;
}

TFolderTreeModel::TNode *TFolderTreeModel::ChildNamed(const TNode *Node, const QString &Name)
{
    for (const auto &child : Node->Children)
        if (child->Name == Name)
            return child.get();
    return nullptr;
}

void TFolderTreeModel::Refresh()
{
    // Parents first: a folder that went takes its read children with it.
    std::vector<QString> paths;
    std::function<void(TNode *)> collect = [&](TNode *Node) {
        if (!Node->Listed)
            return;
        paths.push_back(Node->Path);
        for (const auto &child : Node->Children)
            collect(child.get());
    };
    collect(FRoot->Children.front().get());
    for (const QString &path : paths)
        if (TNode *node = FindListed(path))
            ReadFolder(node);
}

void TFolderTreeModel::SetShowHidden(bool Value)
{
    if (FShowHidden == Value)
        return;
    FShowHidden = Value;
    // Only folders already read need this; the others take the new setting when they are first
    // read.
    Refresh();
}

TFolderTreeDelegate::TFolderTreeDelegate(TShellFolderTree *Tree) : QStyledItemDelegate(Tree), FTree(Tree) {}

// The base puts the model's colour for recent folders into the text brush; on the current row the
// tree's normal text colour replaces it.
void TFolderTreeDelegate::initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const
{
    QStyledItemDelegate::initStyleOption(Option, Index);
    if (Index == FTree->currentIndex())
        Option->palette.setBrush(QPalette::Text, FTree->palette().brush(QPalette::Text));
}

QString TFolderTreeDelegate::CutText(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    const QWidget *widget = Option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // The room the style gives the text (it keeps a margin on each side),
    // up to the pane's right edge.
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &Option, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // The column may be wider than the pane. With a text area from 40 to 239, a pane 180 wide and
    // a margin of 3, right is 179 and room is 179 - 40 + 1 - 6 = 134.
    const int right = qMin(text.right(), FTree->viewport()->width() - 1);
    const int room = right - text.left() + 1 - 2 * margin;
    if (room <= 0 || Option.fontMetrics.horizontalAdvance(Option.text) <= room)
        return Option.text;
    const auto nameAt = [&Index](int Row) {
        const QModelIndex at = Index.sibling(Row, 0);
        return at.isValid() ? at.data(Qt::DisplayRole).toString() : QString();
    };
    // The names above and below are passed along so that the cut can keep the part in which
    // neighbours differ.
    return ElideKeepingDifference(Option.text, nameAt(Index.row() - 1), nameAt(Index.row() + 1), Option.fontMetrics, room);
}

// Takes the same two steps as paint, so the answer is the text that is drawn.
QString TFolderTreeDelegate::ShownText(QStyleOptionViewItem Option, const QModelIndex &Index) const
{
    initStyleOption(&Option, Index);
    return CutText(Option, Index);
}

void TFolderTreeDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    QStyleOptionViewItem option = Option;
    initStyleOption(&option, Index);
    option.text = CutText(option, Index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Drawn through the style directly: the base's paint would fill the option again and bring
    // back the uncut name.
    style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, widget);
}

TShellFolderTree::TShellFolderTree(QWidget *Parent) : QTreeView(Parent), FModel(new TFolderTreeModel(this)), FSerial(NextSerialShellFolderTree++)
{
    setObjectName(QStringLiteral("ShellTree"));
    FModel->SetMountRoots(ReadMountRoots());
    setModel(FModel);
    setItemDelegate(new TFolderTreeDelegate(this));
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAnimated(false);
    // No scroll bar sideways: the tree follows the open folder instead
    // (FollowSideways), so that a deep folder and its parent read by name
    // in a narrow pane; other long names are cut at the column's end.
    header()->setStretchLastSection(false);
    // The width is set by FollowSideways alone, as pane width plus scroll offset.
    header()->setSectionResizeMode(QHeaderView::Fixed);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows read, opened or closed change what the pane must show whole;
    // only rows read change the widths of the names.
    const auto moved = [this] { PostOnce(FFollowPosted, &TShellFolderTree::FollowSideways); };
    const auto changed = [this, moved] {
        FChildWidths.clear();
        moved();
    };
    connect(FModel, &QAbstractItemModel::rowsInserted, this, changed);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(FModel, &QAbstractItemModel::dataChanged, this, changed);
    connect(FModel, &QAbstractItemModel::modelReset, this, changed);
    connect(this, &QTreeView::expanded, this, moved);
    connect(this, &QTreeView::collapsed, this, moved);
    // The timer's event holds a pointer to this tree, so the destructor must delete it by the same
    // name.
    AddGuiTimer(DevicePollInterval, PollTimerName(), TAllTimersEvent(this, &TShellFolderTree::OnDevicePoll));
}

TShellFolderTree::~TShellFolderTree()
{
    DelGuiTimer(PollTimerName());
}

QString TShellFolderTree::PollTimerName() const
{
    return QStringLiteral("TimerDevicePoll%1").arg(FSerial);
}

// Opens the folders above Path and focuses it. Relative paths start at the current directory. On
// failure the focus stays where it was. The change event is not run here but posted by
// currentChanged, so the owner hears of the new folder after this returns.
bool TShellFolderTree::BrowseTo(const QString &Path)
{
    if (Path.isEmpty())
        return false;
    QString clean = QDir::cleanPath(QDir::fromNativeSeparators(Path));
    if (QDir::isRelativePath(clean))
        clean = QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + clean);
    // The model reads the folders on the way now; a hidden one is no row
    // unless hidden folders are shown.
    const QModelIndex index = FModel->index(clean);
    if (!index.isValid())
        return false;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        expand(up);
    setCurrentIndex(index);
    // Stays set until a scroll has really been done: for a tree that is hidden or has no height
    // yet, showEvent and resizeEvent try again.
    FScrollPending = true;
    ScrollToCurrent();
    return true;
}

void TShellFolderTree::ScrollToCurrent()
{
    const QModelIndex current = currentIndex();
    if (!FScrollPending || !current.isValid() || !isVisible() || viewport()->height() < 2)
        return;
    // After the rows are laid out for the tree's size.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The index is asked for anew, since focus and rows may have changed while the call
            // was queued.
            const QModelIndex index = currentIndex();
            if (!index.isValid() || !isVisible())
                return;
            executeDelayedItemsLayout();
            scrollTo(index, QAbstractItemView::PositionAtCenter);
            FScrollPending = false;
            FollowSideways();
        },
        Qt::QueuedConnection);
}

void TShellFolderTree::scrollTo(const QModelIndex &Index, ScrollHint Hint)
{
    QTreeView::scrollTo(Index, Hint);
    FollowSideways();
}

// The widths of all names directly under Parent, sorted: the last is the widest, and a binary
// search counts how many fit. They are measured once and kept by node address, so the cache must
// be cleared when rows change, as a freed address can come back for another node, and when the
// font changes. The reference holds until then.
const std::vector<int> &TShellFolderTree::ChildWidths(const QModelIndex &Parent) const
{
    const auto kept = FChildWidths.find(Parent.internalPointer());
    if (kept != FChildWidths.end())
        return kept->second;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    std::vector<int> widths;
    const int rows = FModel->rowCount(Parent);
    widths.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row)
        widths.push_back(itemDelegate()->sizeHint(option, FModel->index(row, 0, Parent)).width() + 2);
    std::sort(widths.begin(), widths.end());
    return FChildWidths.emplace(Parent.internalPointer(), std::move(widths)).first->second;
}

// Chooses a sideways offset, makes the column exactly that much wider than the pane, and scrolls
// to it. Positions are in column coordinates, independent of the present scroll.
void TShellFolderTree::FollowSideways()
{
    // The column's width may bring or take the scroll bar up and down,
    // which changes the room: measured again then, once.
    if (FFollowing)
        return;
    FFollowing = true;
    int offset = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const int room = viewport()->width();
        if (room < 2)
            break;
        executeDelayedItemsLayout();
        offset = 0;
        if (const QModelIndex current = currentIndex(); current.isValid()) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            // Where an item's icon starts in the column, and where its name
            // (or the widest name of its level) ends.
            const auto left = [this](const QModelIndex &Index) { return visualRect(Index).left() + horizontalOffset(); };
            const auto right = [&](const QModelIndex &Index) {
                return left(Index) + itemDelegate()->sizeHint(option, Index).width() + 2;
            };
            const QModelIndex parent = current.parent();
            // The open folder and its siblings, and its children when
            // shown: the levels (their left edges and their names' widths).
            struct TLevel
            {
                int Left;
                const std::vector<int> *Widths;
            };
            // Keeps a pointer from the first ChildWidths call across the second, so the cache must
            // be a container whose entries do not move when another is added.
            std::vector<TLevel> levels{{left(current), &ChildWidths(parent)}};
            if (isExpanded(current) && FModel->rowCount(current) > 0)
                levels.push_back({left(FModel->index(0, 0, current)), &ChildWidths(current)});
            int end = right(current);
            for (const TLevel &level : levels)
                end = qMax(end, level.Left + (level.Widths->empty() ? 0 : level.Widths->back()));
            const int deepest = levels.back().Left;
            // The least move that shows them whole; when they cannot all
            // show, the deepest level from its start.
            offset = qBound(0, end - room, deepest);
            // How many of their names read whole, scrolled by Offset.
            const auto whole = [&](int Offset) {
                qsizetype count = 0;
                for (const TLevel &level : levels)
                    if (level.Left + indentation() >= Offset)
                        count += std::upper_bound(level.Widths->begin(), level.Widths->end(), Offset + room - level.Left)
                                 - level.Widths->begin();
                return count;
            };
            // The deepest level's expand marks too, when that leaves as
            // many names whole.
            if (const int marks = deepest - indentation(); offset > marks && marks >= 0 && whole(marks) >= whole(offset))
                offset = marks;
            // The parent too, when the move that shows it leaves them whole.
            if (parent.isValid() && end - room <= levels.front().Left) {
                const int forParent = right(parent) - room;
                // The parent's name must end inside the pane without its own icon, or the current
                // level's, going off the left side.
                if (forParent > offset && forParent <= qMin(left(parent), levels.front().Left))
                    offset = forParent;
            }
        }
        // The scroll range is the column's width less the pane's, so the bar can reach offset and
        // no further: 200 + 60 gives a column of 260.
        const int width = room + offset;
        if (columnWidth(0) != width)
            setColumnWidth(0, width);
        updateGeometries();
        // The vertical scroll bar neither came nor went, so the measures hold and the second pass
        // is not needed.
        if (viewport()->width() == room)
            break;
    }
    horizontalScrollBar()->setValue(offset);
    FFollowing = false;
}

// The name as painted in the row's present place; empty when the row is not laid out, as inside a
// closed folder.
QString TShellFolderTree::ShownName(const QModelIndex &Index) const
{
    const QRect rect = visualRect(Index);
    auto *delegate = qobject_cast<TFolderTreeDelegate *>(itemDelegate());
    if (!rect.isValid() || !delegate)
        return QString();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rect;
    return delegate->ShownText(option, Index);
}

void TShellFolderTree::showEvent(QShowEvent *Event)
{
    QTreeView::showEvent(Event);
    ScrollToCurrent();
}

void TShellFolderTree::resizeEvent(QResizeEvent *Event)
{
    QTreeView::resizeEvent(Event);
    // A scroll still owed to the current folder comes first; it ends in FollowSideways anyway.
    if (FScrollPending)
        ScrollToCurrent();
    else
        FollowSideways();
}

bool TShellFolderTree::IsArchiveNode(const QModelIndex &Index) const
{
    return FModel->IsArchive(Index);
}

QString TShellFolderTree::SelectedPath() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? FModel->filePath(index) : QString();
}

void TShellFolderTree::FocusFirst()
{
    if (!BrowseTo(QDir::homePath()))
        BrowseTo(QDir::rootPath());
}

void TShellFolderTree::SetShowHidden(bool Value)
{
    FModel->SetShowHidden(Value);
}

bool TShellFolderTree::ShowHidden() const
{
    return FModel->ShowHidden();
}

void TShellFolderTree::RunChange()
{
    if (FOnChange)
        FOnChange(SelectedPath());
}

// Runs Proc once after the current event, however often it is asked for. Posted is captured by
// reference and used later, so it must be a field of this tree, not a local. The tree is the
// call's context, so Qt drops the call if the tree is destroyed first.
void TShellFolderTree::PostOnce(bool &Posted, void (TShellFolderTree::*Proc)())
{
    if (Posted)
        return;
    Posted = true;
    QMetaObject::invokeMethod(
        this,
        [this, &Posted, Proc] {
            // Cleared before Proc runs, so that a request made during Proc is posted anew.
            Posted = false;
            GuardedCall([this, Proc] { (this->*Proc)(); });
        },
        Qt::QueuedConnection);
}

void TShellFolderTree::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    QTreeView::currentChanged(Current, Previous);
    // Sideways after the view's own scroll to the folder.
    PostOnce(FFollowPosted, &TShellFolderTree::FollowSideways);
    if (!Current.isValid() || !FOnChange)
        return;
    // The listing runs after the tree has finished moving its focus (a
    // window message in the original design); several moves in one go list
    // once.
    PostOnce(FChangePosted, &TShellFolderTree::RunChange);
}

void TShellFolderTree::PollDevices()
{
    const QSet<QString> roots = ReadMountRoots();
    if (roots == FModel->MountRoots())
        return;
    FModel->SetMountRoots(roots);
    // Whether a folder is drawn as recent depends on the mount roots, so the rows are painted
    // again.
    viewport()->update();
    if (FOnDevicesChanged)
        FOnDevicesChanged();
}

void TShellFolderTree::OnDevicePoll(QObject *, int)
{
    GuardedCall([this] { PollDevices(); });
    // Set again under the same name after the poll, so the next interval counts from the poll's
    // end.
    AddGuiTimer(DevicePollInterval, PollTimerName(), TAllTimersEvent(this, &TShellFolderTree::OnDevicePoll), toReset);
}

void TShellFolderTree::SetFontSize(int Size)
{
    QFont f = font();
    f.setPointSize(Size);
    setFont(f);
    // Rows follow the font: the text height of "Aq" plus 6.
    const int rowHeight = QFontMetrics(f).boundingRect(QStringLiteral("Aq")).height() + 6;
    // The icon is 4 less than the row and at most 24: a text height of 14 gives a row of 20 and an
    // icon of 16.
    setIconSize(QSize(qMin(rowHeight - 4, 24), qMin(rowHeight - 4, 24)));
    // The kept widths were measured in the old font and must go before the new layout is followed.
    FChildWidths.clear();
    doItemsLayout();
    FollowSideways();
}

void TShellFolderTree::keyPressEvent(QKeyEvent *Event)
{
    // The base view closes a folder on Left only when it is scrolled fully to the left; otherwise
    // it scrolls. This tree is often scrolled sideways, so the closing is done here.
    if (Event->key() == Qt::Key_Left && Event->modifiers() == Qt::NoModifier && currentIndex().isValid()
        && isExpanded(currentIndex())) {
        collapse(currentIndex());
        Event->accept();
        return;
    }
    QTreeView::keyPressEvent(Event);
}

void TShellFolderTree::wheelEvent(QWheelEvent *Event)
{
    if (Event->modifiers() & Qt::ControlModifier) {
        const int delta = Event->angleDelta().y();
        // The new size is only published; the tree's own font is not changed here. The event is
        // accepted even when nothing is published, so Ctrl with the wheel does not scroll.
        if (delta != 0 && MessageBus) {
            const int size = qBound(MinFontSize, FontSize() + (delta > 0 ? 1 : -1), MaxFontSize);
            MessageBus->Publish(QStringLiteral("gui.font.size"), QVariant(size));
        }
        Event->accept();
        return;
    }
    QTreeView::wheelEvent(Event);
}
