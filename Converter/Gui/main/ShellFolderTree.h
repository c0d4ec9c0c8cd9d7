#pragma once
// The folder tree of the main window: the file system's folders (symbolic
// links to folders included, so that they expand like the folders they
// point to) and ZIP archives, which open as folders, under the root folder.
// A folder changed in the last three days is drawn bold and, unless it is
// the focused one, in the skin's "FolderTreeRecent" colour; the time is the
// one read with the folder, never read from the disk while painting. Mount roots are never bold.
// The tree watches the mounted volumes: when one arrives or goes (a USB
// stick), it tells its owner. Ctrl with the wheel asks for a larger or
// smaller font over "gui.font.size" (8 to 24 points).
#include <QAbstractItemModel>
#include <QDateTime>
#include <QFileIconProvider>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QFileSystemWatcher;
class QTimer;

// The folders of the file system and the ZIP archives among them, read by
// the bytes of their names (FileNameBytes): a folder whose name is no UTF-8
// is a row like any other, shown with its raw bytes spelt out, and its path
// reaches the disk unchanged. A folder is read when it is first expanded or
// browsed through, and again when it changes on disk (watched while its
// path is one the system's watcher can name) or on Refresh. Hidden entries
// (names starting with ".") are left out unless asked for.
class TFolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    static constexpr qint64 RecentSeconds = 3 * 24 * 60 * 60;
    // How long changes of a watched folder gather before it is read again.
    static constexpr int ChangeDelay = 200;

    explicit TFolderTreeModel(QObject *Parent = nullptr);
    ~TFolderTreeModel() override;

    // The row of a folder or an archive, every folder on the way read from
    // the disk when it has not been (or lacks the next step); invalid when
    // the path is not a row of the tree. Path is absolute and clean.
    QModelIndex index(const QString &Path);
    QModelIndex index(int Row, int Column, const QModelIndex &Parent = QModelIndex()) const override;
    // The path of a row (raw name bytes kept as FileNameBytes decodes them).
    QString filePath(const QModelIndex &Index) const;
    QString fileName(const QModelIndex &Index) const;
    // A folder (or a link to one); an archive is none.
    bool isDir(const QModelIndex &Index) const;
    // A ZIP archive's row.
    bool IsArchive(const QModelIndex &Index) const;
    // The change time read with the folder; invalid when unknown.
    QDateTime lastModified(const QModelIndex &Index) const;

    // Whether the folder of the index counts as recently changed: not a
    // mount root, and its change time less than three days ago.
    bool IsRecent(const QModelIndex &Index) const;
    // The roots of the mounted volumes, as last read.
    const QSet<QString> &MountRoots() const { return FMountRoots; }
    void SetMountRoots(const QSet<QString> &Roots) { FMountRoots = Roots; }

    // Hidden folders are rows too; the folders read so far are read again.
    void SetShowHidden(bool Value);
    bool ShowHidden() const { return FShowHidden; }
    // Reads every folder read so far again: new entries come, gone ones go.
    void Refresh();

    QModelIndex parent(const QModelIndex &Index) const override;
    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    // Only the name column is shown.
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &Parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &Parent) const override;
    void fetchMore(const QModelIndex &Parent) override;

private:
    struct TNode;
    TNode *NodeOf(const QModelIndex &Index) const;
    QModelIndex IndexOf(TNode *Node) const;
    // Reads the folder of Node: the first time, or again (then its rows are
    // brought in line with the disk, those that stay keep their place).
    void ReadFolder(TNode *Node);
    void Unwatch(TNode *Node);
    TNode *FindListed(const QString &Path) const;
    // The child of that name among the children read, else none.
    static TNode *ChildNamed(const TNode *Node, const QString &Name);

    std::unique_ptr<TNode> FRoot; // invisible; its one child is "/"
    QSet<QString> FMountRoots;
    bool FShowHidden = false;
    QFileSystemWatcher *FWatcher; // a child of the model
    QTimer *FChangeTimer;         // a child of the model
    QSet<QString> FChangedFolders;
    QFileIconProvider FIcons;
    mutable QIcon FArchiveIcon;
};

class TShellFolderTree : public QTreeView
{
    Q_OBJECT
public:
    // How often the mounted volumes are read, in milliseconds.
    static constexpr int DevicePollInterval = 2000;
    static constexpr int MinFontSize = 8;
    static constexpr int MaxFontSize = 24;

    explicit TShellFolderTree(QWidget *Parent = nullptr);
    ~TShellFolderTree() override;

    TFolderTreeModel *Model() const { return FModel; }

    // Focuses and shows a folder or a ZIP archive; false when it is not in
    // the tree (it does not exist, or it is hidden while hidden folders are
    // not listed).
    bool BrowseTo(const QString &Path);
    // A ZIP archive's node: the tree lists archives beside the folders, as
    // folders that open into their content.
    bool IsArchiveNode(const QModelIndex &Index) const;
    // The focused folder's path; empty without one.
    QString SelectedPath() const;
    // Focuses the first folder: the user's home folder.
    void FocusFirst();
    bool HasFocusedNode() const { return currentIndex().isValid(); }
    // Lists hidden folders too (for a hidden folder named at start-up).
    void SetShowHidden(bool Value);
    bool ShowHidden() const;
    // Up and down as the view scrolls; sideways the tree follows the
    // focused folder.
    void scrollTo(const QModelIndex &Index, ScrollHint Hint = EnsureVisible) override;

    // The change event: the focused folder changed (run after the change,
    // outside the model's own work). Empty: detached.
    using TChangeEvent = std::function<void(const QString &Path)>;
    void SetOnChange(TChangeEvent Event) { FOnChange = std::move(Event); }
    bool HasOnChange() const { return static_cast<bool>(FOnChange); }
    // Runs the change event for the focused folder now.
    void RunChange();
    // The mounted volumes changed (a device arrived or went).
    void SetOnDevicesChanged(std::function<void()> Event) { FOnDevicesChanged = std::move(Event); }
    // Reads the mounted volumes now; runs the devices event when they
    // differ from the last reading.
    void PollDevices();

    // The tree's font size in points, and the row height that follows it.
    void SetFontSize(int Size);
    int FontSize() const { return qRound(font().pointSizeF()); }

    // A row's name as the tree paints it now: whole, or cut to the room
    // the pane leaves it, keeping what tells it from the rows beside it.
    QString ShownName(const QModelIndex &Index) const;

protected:
    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;
    // A folder focused while the tree was hidden or not yet laid out is
    // scrolled into view once the tree shows.
    void showEvent(QShowEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    // Left closes the open folder however far the tree is scrolled
    // sideways (the view's own Left closes it only at the left edge, and
    // goes to the parent elsewhere).
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void OnDevicePoll(QObject *Sender, int Handle);
    QString PollTimerName() const;

    TFolderTreeModel *FModel; // a child of the tree
    TChangeEvent FOnChange;
    std::function<void()> FOnDevicesChanged;
    bool FChangePosted = false;
    bool FScrollPending = false;
    bool FFollowPosted = false;
    bool FFollowing = false;
    void ScrollToCurrent();
    // Scrolled sideways so that the folders a user clicks next read by
    // name: the open folder, its siblings and its children (when shown),
    // whole where the pane allows, and its parent when that costs them
    // nothing. Where they cannot all read whole, the deepest of them starts
    // at the pane's left edge, its expand marks in view when that leaves
    // as many of their names whole. The column ends at the pane's right
    // edge, so a name cut to it shows its ellipsis.
    void FollowSideways();
    // The widths of the rows of Parent, icon and margins included, from
    // the narrowest (kept until the rows or the font change: a folder may
    // hold thousands). The answer stays valid while others are added.
    const std::vector<int> &ChildWidths(const QModelIndex &Parent) const;
    mutable std::unordered_map<const void *, std::vector<int>> FChildWidths;
    // Runs Proc from the loop, once for the calls until then (Posted: the
    // flag that says one is waiting).
    void PostOnce(bool &Posted, void (TShellFolderTree::*Proc)());
    const int FSerial;
};

// Paints the recent folders bold and coloured; the focused one keeps the
// selection's text colour.
// A name longer than its room is cut keeping what tells it from the names
// beside it ("…s payable" beside "…s receivable"), not at its end.
class TFolderTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TFolderTreeDelegate(TShellFolderTree *Tree);

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    // The text painted for Index in the cell of Option (the view's option
    // with the cell's rectangle).
    QString ShownText(QStyleOptionViewItem Option, const QModelIndex &Index) const;

protected:
    void initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const override;

private:
    QString CutText(const QStyleOptionViewItem &Option, const QModelIndex &Index) const;

private:
    TShellFolderTree *FTree; // the owner
};

// A path kept in the settings: its UTF-8 form cut to at most MaxBytes
// bytes, never inside a character, and given back as text.
QString CutToUtf8Bytes(const QString &Path, int MaxBytes);
