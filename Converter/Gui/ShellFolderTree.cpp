#include "ShellFolderTree.h"

#include "ArchiveItems.h"
#include "GuiClock.h"
#include "GuiSkin.h"
#include "GuiUtils.h"
#include "MessageBusIntf.h"
#include "dmProject.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMetaObject>
#include <QStorageInfo>
#include <QWheelEvent>
#include <atomic>

namespace {

std::atomic<int> NextSerial{1};

QSet<QString> ReadMountRoots()
{
    QSet<QString> roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            roots.insert(volume.rootPath());
    roots.insert(QDir::rootPath());
    return roots;
}

// The model asks for the icon and the type of every entry of each folder it
// reads, and does so on the GUI thread whenever a folder in view changes;
// for a file the usual answer means finding its type from its first bytes.
// The tree shows only folders and ZIP archives, so other files get the
// plain file icon and type at once: a busy folder in view (a temporary
// folder, a download folder) no longer holds the window while its files are
// sniffed.
class TFolderTreeIconProvider : public QAbstractFileIconProvider
{
public:
    using QAbstractFileIconProvider::icon;
    QIcon icon(const QFileInfo &Info) const override
    {
        if (Shown(Info))
            return QAbstractFileIconProvider::icon(Info);
        return QAbstractFileIconProvider::icon(File);
    }
    QString type(const QFileInfo &Info) const override
    {
        if (Shown(Info))
            return QAbstractFileIconProvider::type(Info);
        return QStringLiteral("File");
    }

private:
    static bool Shown(const QFileInfo &Info) { return !Info.isFile() || HasZipExtension(Info.fileName()); }
};

} // namespace

QString CutToUtf8Bytes(const QString &Path, int MaxBytes)
{
    QByteArray bytes = Path.toUtf8();
    if (bytes.size() <= MaxBytes)
        return Path;
    int end = qMax(0, MaxBytes);
    // A continuation byte (10xxxxxx) belongs to the character before it.
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

TFolderTreeModel::TFolderTreeModel(QObject *Parent) : QFileSystemModel(Parent)
{
    // The model's reader thread asks the provider until the model is gone:
    // one provider serves every tree for the life of the program.
    static TFolderTreeIconProvider *const icons = new TFolderTreeIconProvider;
    setIconProvider(icons);
    // Folders, and ZIP archives, which open as folders.
    setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
    setNameFilters({QStringLiteral("*.zip")});
    setNameFilterDisables(false);
    setReadOnly(true);
    // Folder icons without asking the desktop for each file's type.
    setOption(QFileSystemModel::DontUseCustomDirectoryIcons);
}

int TFolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool TFolderTreeModel::IsRecent(const QModelIndex &Index) const
{
    if (!Index.isValid())
        return false;
    const QString path = filePath(Index);
    if (path.isEmpty() || FMountRoots.contains(path) || QDir(path).isRoot())
        return false;
    // lastModified answers the model's cached details: no disk access here.
    const QDateTime changed = lastModified(Index);
    if (!changed.isValid())
        return false;
    return changed.secsTo(QDateTime::currentDateTime()) < RecentSeconds;
}

QVariant TFolderTreeModel::data(const QModelIndex &Index, int Role) const
{
    if (Role == Qt::FontRole && IsRecent(Index)) {
        QFont f = QFileSystemModel::data(Index, Role).value<QFont>();
        f.setBold(true);
        return f;
    }
    if (Role == Qt::ForegroundRole && IsRecent(Index))
        return CurrentGuiSkin().Color(QStringLiteral("FolderTreeRecent"), 0, QColor(0x4B, 0x71, 0xA6));
    return QFileSystemModel::data(Index, Role);
}

TFolderTreeDelegate::TFolderTreeDelegate(TShellFolderTree *Tree) : QStyledItemDelegate(Tree), FTree(Tree) {}

void TFolderTreeDelegate::initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const
{
    QStyledItemDelegate::initStyleOption(Option, Index);
    if (Index == FTree->currentIndex())
        Option->palette.setBrush(QPalette::Text, FTree->palette().brush(QPalette::Text));
}

TShellFolderTree::TShellFolderTree(QWidget *Parent) : QTreeView(Parent), FModel(new TFolderTreeModel(this)), FSerial(NextSerial++)
{
    setObjectName(QStringLiteral("ShellTree"));
    FModel->SetMountRoots(ReadMountRoots());
    FModel->setRootPath(QDir::rootPath());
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
    // Long names are cut at the pane's edge rather than scrolled sideways.
    header()->setStretchLastSection(true);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The model reads folders in the background: once the focused folder's
    // parent has been read, the focused row is scrolled into view.
    connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString &Path) {
        if (!FPendingArchive.isEmpty() && QFileInfo(FPendingArchive).absolutePath() == Path) {
            const QModelIndex archive = ArchiveRow(FModel->index(Path), QFileInfo(FPendingArchive).fileName());
            FPendingArchive.clear();
            if (archive.isValid() && FModel->filePath(currentIndex()) == Path)
                setCurrentIndex(archive);
        }
        const QModelIndex current = currentIndex();
        if (current.isValid() && FModel->filePath(current.parent()) == Path) {
            FScrollPending = true;
            ScrollToCurrent();
        }
    });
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

bool TShellFolderTree::BrowseTo(const QString &Path)
{
    if (Path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(Path));
    if (!ShowHidden()) {
        // The model may show a node it has just made before it filters it:
        // a hidden folder on the way is not in the tree.
        for (QFileInfo step(QFileInfo(clean).absoluteFilePath()); !step.isRoot() && step.path() != step.filePath();
             step = QFileInfo(step.path()))
            if (step.isHidden())
                return false;
    }
    FPendingArchive.clear();
    QModelIndex index;
    if (HasZipExtension(clean) && QFileInfo(clean).isFile()) {
        // An archive is a file of the model: it is taken from the rows of its
        // folder, which the model may not have read yet. Then the folder is
        // focused now and the archive once the folder has been read.
        const QModelIndex folder = FModel->index(QFileInfo(clean).absolutePath());
        if (!folder.isValid())
            return false;
        index = FModel->filePath(currentIndex()) == clean ? currentIndex() : ArchiveRow(folder, QFileInfo(clean).fileName());
        if (!index.isValid()) {
            FPendingArchive = clean;
            if (FModel->canFetchMore(folder))
                FModel->fetchMore(folder);
            index = folder;
        }
    } else {
        // index() builds the chain of folders down to the path at once.
        index = FModel->index(clean);
    }
    if (!index.isValid() || !(FModel->isDir(index) || IsArchiveNode(index)))
        return false;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        expand(up);
    setCurrentIndex(index);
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
            const QModelIndex index = currentIndex();
            if (!index.isValid() || !isVisible())
                return;
            executeDelayedItemsLayout();
            scrollTo(index, QAbstractItemView::PositionAtCenter);
            // Done; the folder's siblings, when read later, move it and
            // ask again (directoryLoaded).
            FScrollPending = false;
        },
        Qt::QueuedConnection);
}

void TShellFolderTree::showEvent(QShowEvent *Event)
{
    QTreeView::showEvent(Event);
    ScrollToCurrent();
}

void TShellFolderTree::resizeEvent(QResizeEvent *Event)
{
    QTreeView::resizeEvent(Event);
    ScrollToCurrent();
}

QModelIndex TShellFolderTree::ArchiveRow(const QModelIndex &Folder, const QString &Name) const
{
    for (int row = 0; row < FModel->rowCount(Folder); ++row) {
        const QModelIndex child = FModel->index(row, 0, Folder);
        if (FModel->fileName(child) == Name && IsArchiveNode(child))
            return child;
    }
    return {};
}

bool TShellFolderTree::IsArchiveNode(const QModelIndex &Index) const
{
    return Index.isValid() && !FModel->isDir(Index) && HasZipExtension(FModel->fileName(Index));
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
    QDir::Filters filters = FModel->filter();
    filters.setFlag(QDir::Hidden, Value);
    if (filters == FModel->filter())
        return;
    FModel->setFilter(filters);
    // The model recounts the visible folders on a later sort; a folder
    // browsed to right now must be visible at once.
    FModel->sort(0, Qt::AscendingOrder);
}

bool TShellFolderTree::ShowHidden() const
{
    return FModel->filter().testFlag(QDir::Hidden);
}

void TShellFolderTree::RunChange()
{
    if (FOnChange)
        FOnChange(SelectedPath());
}

void TShellFolderTree::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    QTreeView::currentChanged(Current, Previous);
    if (!Current.isValid() || !FOnChange || FChangePosted)
        return;
    // The listing runs after the tree has finished moving its focus (a
    // window message in the original design); several moves in one go list
    // once.
    FChangePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FChangePosted = false;
            GuardedCall([this] { RunChange(); });
        },
        Qt::QueuedConnection);
}

void TShellFolderTree::PollDevices()
{
    const QSet<QString> roots = ReadMountRoots();
    if (roots == FModel->MountRoots())
        return;
    FModel->SetMountRoots(roots);
    viewport()->update();
    if (FOnDevicesChanged)
        FOnDevicesChanged();
}

void TShellFolderTree::OnDevicePoll(QObject *, int)
{
    GuardedCall([this] { PollDevices(); });
    AddGuiTimer(DevicePollInterval, PollTimerName(), TAllTimersEvent(this, &TShellFolderTree::OnDevicePoll), toReset);
}

void TShellFolderTree::SetFontSize(int Size)
{
    QFont f = font();
    f.setPointSize(Size);
    setFont(f);
    // Rows follow the font: the text height of "Aq" plus 6.
    const int rowHeight = QFontMetrics(f).boundingRect(QStringLiteral("Aq")).height() + 6;
    setIconSize(QSize(qMin(rowHeight - 4, 24), qMin(rowHeight - 4, 24)));
    doItemsLayout();
}

void TShellFolderTree::wheelEvent(QWheelEvent *Event)
{
    if (Event->modifiers() & Qt::ControlModifier) {
        const int delta = Event->angleDelta().y();
        if (delta != 0 && MessageBus) {
            const int size = qBound(MinFontSize, FontSize() + (delta > 0 ? 1 : -1), MaxFontSize);
            MessageBus->Publish(QStringLiteral("gui.font.size"), QVariant(size));
        }
        Event->accept();
        return;
    }
    QTreeView::wheelEvent(Event);
}
