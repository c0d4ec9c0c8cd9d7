#include "main/Main.h"

#include "ArchiveItems.h"
#include "FileNameBytes.h"
#include "ClassMan.h"
#include "framework/GuiClock.h"
#include "framework/GuiTranslate.h"
#include "framework/SVGImageMan.h"
#include "framework/GuiUtils.h"
#include "PIDLAPI.h"
#include "main/ShellFolderTree.h"
#include "XMLIniIntf.h"
#include "framework/cmFrame.h"
#include "cmProp.h"
#include "dmProject.h"
#include "FileList.h"
#include "list/frFileBrowse.h"
#include "list/frListBrowse.h"
#include "preview/frMailInfo.h"
#include "xXML.h"

#include <QComboBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QLayout>
#include <QLocale>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>

namespace {

const QString RefreshTimer = QStringLiteral("TimerRefreshTree");

} // namespace

TMainForm::TMainForm(QWidget *Parent) : TSubMainForm(Parent)
{
    setObjectName(QStringLiteral("MainForm"));
    connect(miRefresh(), &QAction::triggered, this, [this] { GuardedCall([this] { miRefreshClick(); }); });
    connect(miAddFavorite(), &QAction::triggered, this, [this] { GuardedCall([this] { miAddFavoriteClick(); }); });

    // "Go.." on the favourites bar: a box with the focused folder; Enter
    // browses the tree to what it holds.
    auto *goMenu = new QMenu(this);
    goMenu->setObjectName(QStringLiteral("pmGo"));
    auto *box = new QWidget(goMenu);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(6, 4, 6, 4);
    auto *label = new QLabel(QStringLiteral("Go to folder: "), box);
    label->setObjectName(QStringLiteral("lbFolder"));
    edFolder = new QLineEdit(box);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    edFolder->setMinimumWidth(256);
    SetTranslationIgnored(edFolder);
    row->addWidget(label);
    row->addWidget(edFolder);
    auto *boxItem = new QWidgetAction(goMenu);
    boxItem->setDefaultWidget(box);
    goMenu->addAction(boxItem);
    miGo = new QAction(ToolbarIcon(QStringLiteral("go")), QStringLiteral("Go.."), this);
    miGo->setObjectName(QStringLiteral("miGo"));
    miGo->setMenu(goMenu);
    FavoriteBar()->insertAction(miAddFavorite(), miGo);
    if (auto *button = qobject_cast<QToolButton *>(FavoriteBar()->widgetForAction(miGo)))
        button->setPopupMode(QToolButton::InstantPopup);
    // The folder in view shows as the tree shows it (a byte outside UTF-8
    // as "\xNN"); left as shown, the text goes back to that folder.
    connect(goMenu, &QMenu::aboutToShow, this, [this] {
        edFolder->setText(DisplayFileName(ListedFolder()));
        edFolder->selectAll();
        edFolder->setFocus();
    });
    connect(edFolder, &QLineEdit::returnPressed, this, [this, goMenu] {
        GuardedCall([this] {
            GoToFolder(FileNameOfDisplay(edFolder->text(), ListedFolder()));
        });
        goMenu->close();
    });

    // "Edit" and "Favorites" before "Process".
    FEditMenu = new QMenu(QStringLiteral("&Edit"), this);
    FEditMenu->setObjectName(QStringLiteral("miEdit"));
    // Alt+F is the File menu's.
    FFavoritesMenu = new QMenu(QStringLiteral("F&avorites"), this);
    FFavoritesMenu->setObjectName(QStringLiteral("miFavorites"));
    MenuBar()->insertMenu(miProcess()->menuAction(), FEditMenu);
    MenuBar()->insertMenu(miProcess()->menuAction(), FFavoritesMenu);
    // Files dropped anywhere on the window.
    setAcceptDrops(true);
    tbConvert()->setAcceptDrops(true);
    tbConvert()->installEventFilter(this);
    connect(FEditMenu, &QMenu::aboutToShow, this, [this] { GuardedCall([this] { FillEditMenu(); }); });
    connect(FFavoritesMenu, &QMenu::aboutToShow, this, [this] { GuardedCall([this] { FillFavoritesMenu(); }); });
}

QList<QAction *> TMainForm::EditActions()
{
    TBrowseFrame *frame = BrowseFrame();
    QMenu *items = frame ? frame->EditSubitems() : nullptr;
    if (!items)
        return {};
    return items->actions();
}

void TMainForm::FillEditMenu()
{
    FEditMenu->clear();
    const QList<QAction *> items = EditActions();
    // The commands are the frame's and the window's own actions; the
    // separators are the menu's.
    for (QAction *item : items) {
        if (item->isSeparator())
            FEditMenu->addSeparator();
        else
            FEditMenu->addAction(item);
    }
    if (items.isEmpty())
        FEditMenu->addAction(QStringLiteral("(empty)"))->setEnabled(false);
}

void TMainForm::FillFavoritesMenu()
{
    FFavoritesMenu->clear();
    FFavoritesMenu->addAction(miGo);
    FFavoritesMenu->addAction(miAddFavorite());
    const QList<TFavoriteItem *> favourites = FavoriteItems();
    if (!favourites.isEmpty())
        FFavoritesMenu->addSeparator();
    for (TFavoriteItem *item : favourites)
        FFavoritesMenu->addAction(item);
}

bool TMainForm::GoToFolder(const QString &Folder)
{
    return BrowseToFolder(Folder.trimmed());
}

bool TMainForm::BrowseToFolder(const QString &Folder)
{
    if (!FShellTree || Folder.isEmpty())
        return false;
    QString archive, inner;
    if (!SplitArchivePath(Folder, archive, inner))
        return FShellTree->BrowseTo(Folder);
    archive = QDir::cleanPath(QFileInfo(archive).absoluteFilePath());
    // An archive is a folder: the tree focuses the archive, the list shows
    // the folder asked for inside it.
    QStringList steps;
    if (!inner.isEmpty() && !SafeEntryName(inner, steps))
        return false;
    const QString wanted = inner.isEmpty() ? QString() : archive + QLatin1Char('/') + steps.join(QLatin1Char('/')) + QLatin1Char('/');
    const bool focused = QDir::cleanPath(FShellTree->SelectedPath()) == QDir::cleanPath(archive);
    const QString before = FArchiveFolder, beforeArchive = FArchive;
    FArchiveFolder = wanted;
    FArchive = wanted.isEmpty() ? QString() : archive;
    if (!FShellTree->BrowseTo(archive)) {
        FArchiveFolder = before;
        FArchive = beforeArchive;
        return false;
    }
    // The tree's focus did not move, so it tells nobody: list now.
    if (focused)
        FShellTree->RunChange();
    return true;
}

QString TMainForm::ListedFolder() const
{
    if (!FShellTree)
        return QString();
    const QString selected = FShellTree->SelectedPath();
    if (!FArchiveFolder.isEmpty() && !selected.isEmpty() && QDir::cleanPath(selected) == FArchive)
        return FArchiveFolder;
    return selected;
}

TMainForm::~TMainForm()
{
    DelGuiTimer(RefreshTimer);
    if (MessageBus)
        MessageBus->Unsubscribe(this);
    if (FShellTree)
        FShellTree->SetOnChange({});
}

void TMainForm::FormCreate()
{
    SetMainForm(this);
    if (UseShellTree())
        CreateShellTree();
    FTreeFontSize = qMax(1, qRound(pnTree()->font().pointSizeF()));
    if (MessageBus)
        MessageBus->Subscribe(QStringLiteral("gui.font.size"), TMessageBusClientEvent(this, &TMainForm::OnFontSize));
    TxmlNode *layout = nullptr;
    if (CurrentProjectData && CurrentProjectData->SchemeXML())
        layout = CurrentProjectData->SchemeXML()->FindNode(QStringLiteral("layout"));
    BuildLayout(layout);
    TSubMainForm::FormCreate();
    BindDeleteKey();
}

void TMainForm::BindDeleteKey()
{
    // The Delete key in a list runs the toolbar's Delete (the scheme's
    // converter "delete") for the checked or selected files, with its
    // question; elsewhere (the search box, the tree) the key keeps its
    // own meaning.
    for (QAction *item : RowCommands()) {
        auto *converter = qobject_cast<TConverterItem *>(item);
        if (!converter || !converter->Node
            || converter->Node->GetValues(QStringLiteral("value")).compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            continue;
        converter->setShortcut(QKeySequence(Qt::Key_Delete));
        converter->setShortcutContext(Qt::WidgetShortcut);
        for (int i = 0; i < pgMain()->count(); ++i)
            if (auto *list = qobject_cast<TListBrowseFrame *>(pgMain()->widget(i)))
                list->View()->addAction(converter);
        return;
    }
}

void TMainForm::BuildLayout(TxmlNode *Layout)
{
    if (Layout) {
        for (TxmlNode *child : Layout->Children()) {
            const QString name = child->Name().toLower();
            if (name == QLatin1String("browse"))
                AddBrowse(child);
            else if (name == QLatin1String("info"))
                AddInfo(child);
            // "checked", "start", "tools" and "help" name nothing in this
            // program's scheme; elements of unregistered classes are skipped.
        }
    }
    pgMain()->tabBar()->setVisible(pgMain()->count() > 1);
    if (!FInfo)
        pnInfo()->hide();
    else if (TBrowseFrame *browse = BrowseFrame())
        FInfo->SetBrowseFrame(browse);
}

void TMainForm::AddBrowse(TxmlNode *Node)
{
    const TClassRef ref = GetRegisteredClass(Node->Values(QStringLiteral("name")));
    if (!ref)
        return;
    std::unique_ptr<QObject> object = ref.Create();
    auto *frame = qobject_cast<QWidget *>(object.get());
    if (!frame)
        return;
    object.release();
    pgMain()->addTab(frame, Node->Values(QStringLiteral("caption")));
    if (auto *list = qobject_cast<TListBrowseFrame *>(frame)) {
        list->SetRowCommands([this] { return RowCommands(); });
        // The counter counts the rows a search leaves.
        connect(list, &TListBrowseFrame::Searched, this, [this] { ShowFileCount(); });
    }
    if (auto *browse = qobject_cast<TBrowseFrame *>(frame)) {
        browse->SetOnFileChange([this](QObject *, const QString &FileName) { FileChanged(FileName); });
        browse->SetOnFolderChange([this](QObject *, const QString &Folder) { BrowseToFolder(Folder); });
        browse->Init(Node);
    }
    // The counter follows every listing, also those the frame starts
    // itself (a refresh after a job).
    if (auto *files = qobject_cast<TFileBrowseFrame *>(frame)) {
        connect(files, &TFileBrowseFrame::ListingFinished, this, [this] { ShowFileCount(); });
        // The list's drops: the items after the folder they came from.
        files->DropTarget()->SetOnDrop([this](const QStringList &Items, Qt::DropAction, Qt::KeyboardModifiers) {
            GuardedCall([&] { DropItems(Items.mid(1)); });
        });
    }
}

void TMainForm::AddInfo(TxmlNode *Node)
{
    const TClassRef ref = GetRegisteredClass(Node->Values(QStringLiteral("name")));
    if (!ref)
        return;
    std::unique_ptr<QObject> object = ref.Create();
    auto *info = qobject_cast<TInfoFrame *>(object.get());
    if (!info)
        return;
    object.release();
    FInfo = info;
    const QString align = Node->Values(QStringLiteral("align")).toLower();
    const bool free = align == QLatin1String("free");
    SetInfoFrameWidget(info, free);
    SwitchInfoLayout(free || align == QLatin1String("right") ? ilRight : ilBottom);
    // Without "sizeable" the preview keeps its size: no splitter of its own.
    if (Node->Values(QStringLiteral("sizeable")).compare(QLatin1String("true"), Qt::CaseInsensitive) != 0)
        info->SetSplitter(nullptr);
}

TBrowseFrame *TMainForm::BrowseFrame()
{
    return qobject_cast<TBrowseFrame *>(pgMain()->currentWidget());
}

TInfoFrame *TMainForm::InfoFrame()
{
    return FInfo;
}

void TMainForm::CreateShellTree()
{
    if (FShellTree)
        return;
    FShellTree = new TShellFolderTree(pnTree());
    pnTree()->layout()->addWidget(FShellTree);
    // Drops on the tree are the window's: the tree's model never moves
    // files itself.
    FShellTree->setAcceptDrops(true);
    FShellTree->viewport()->setAcceptDrops(true);
    FShellTree->viewport()->installEventFilter(this);
    FShellTree->SetOnDevicesChanged([this] {
        // A volume arrived or went: the current folder is listed again.
        if (FShellTree && FShellTree->HasOnChange())
            FShellTree->RunChange();
    });
}

void TMainForm::FileChanged(const QString &FileName)
{
    TInfoFrame *info = InfoFrame();
    // A list the user does not see never changes what the preview shows
    // (a refresh after a job focuses a row of its own).
    if (!info || !PreviewFollowsList())
        return;
    // The user moved off the file he opened: the title names the folder
    // again, as the list shows it.
    if (!FOpenedFile.isEmpty() && FileName != FOpenedFile) {
        FOpenedFile.clear();
        SetTitleSubject(ListedFolderTitle());
    }
    const QString resolved = ResolveLinkFileName(FileName);
    auto *files = qobject_cast<TFileBrowseFrame *>(BrowseFrame());
    if (!resolved.isEmpty() && !PathExists(resolved) && files) {
        // An archive inside the archive is no mail, and an entry the
        // archive does not hold whole cannot be read: the preview says
        // which, by the entry's name in the archive.
        const QString unreadable = IsNestedArchiveItem(FileName) ? NestedArchiveText(FileName) : ArchiveItemFault(FileName);
        if (!unreadable.isEmpty()) {
            info->PIDLChanged(TItemIDList());
            if (auto *mail = qobject_cast<TMailInfoFrame *>(info))
                mail->ShowUnreadable(unreadable);
            return;
        }
        // An item inside an archive: the preview gets the shell item (the
        // focus stays where it is).
        files->LocateStore(FileName);
        info->PIDLChanged(files->CurrentFilePIDL());
        return;
    }
    info->FileChanged(resolved);
}

void TMainForm::FolderListing()
{
    auto *files = qobject_cast<TFileBrowseFrame *>(BrowseFrame());
    if (!files || !FShellTree)
        return;
    // A folder inside the focused archive is listed while the archive
    // stays focused; another focus forgets it.
    const QString path = ListedFolder();
    if (path != FArchiveFolder) {
        FArchiveFolder.clear();
        FArchive.clear();
    }
    // The title names the file the user opened while its folder is shown,
    // else the folder.
    // (A folder inside an archive is listed with its trailing "/".)
    if (!FOpenedFile.isEmpty() && QFileInfo(FOpenedFile).absolutePath() == QDir::cleanPath(path)) {
        SetTitleSubject(QFileInfo(FOpenedFile).fileName());
    } else {
        FOpenedFile.clear();
        SetTitleSubject(ListedFolderTitle());
    }
    QPointer<TMainForm> self(this);
    // The items inside an archive exist only for its listing.
    files->FolderChanged(path.isEmpty()              ? TItemIDList()
                         : FArchiveFolder.isEmpty() ? PathToPIDL(path)
                                                    : ItemPathToPIDL(path));
    if (self)
        ShowFileCount();
}

void TMainForm::SetOpenedFile(const QString &FileName)
{
    FOpenedFile = FileName;
    SetTitleSubject(QFileInfo(FileName).fileName());
}

QString TMainForm::ListedFolderTitle() const
{
    const QString path = ListedFolder();
    const QFileInfo shown(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
    return shown.fileName().isEmpty() ? path : shown.fileName();
}

void TMainForm::ShowFileCount()
{
    if (TBrowseFrame *browse = BrowseFrame())
        liFileCount()->setText(QLocale().toString(browse->FileCount()));
    // An archive's entries that are not rows are counted for the user.
    QString archive, inner;
    liListNote()->setText(SplitArchivePath(ListedFolder(), archive, inner) ? ArchiveListingNote(archive) : QString());
}

void TMainForm::PostListFocusedFolder()
{
    // The window shows first: the listing waits for its first paint.
    RunAfterFirstPaint(this, [self = QPointer<TMainForm>(this)] {
        if (self && self->FShellTree)
            self->FShellTree->RunChange();
    });
}

void TMainForm::miRefreshClick()
{
    AddGuiTimer(RefreshDelay, RefreshTimer, TAllTimersEvent(this, &TMainForm::OnRefreshTimer), toReset);
}

void TMainForm::OnRefreshTimer(QObject *, int)
{
    GuardedCall([this] {
        if (FShellTree) {
            FShellTree->PollDevices();
            FShellTree->Model()->Refresh();
            FShellTree->RunChange();
            return;
        }
        if (auto *files = qobject_cast<TFileBrowseFrame *>(BrowseFrame()))
            files->FolderChanged(files->CurrentPIDL());
    });
}

void TMainForm::miAddFavoriteClick()
{
    IXMLIni *ini = CurrentDesktopIni();
    if (!FShellTree || !FShellTree->HasFocusedNode() || !ini)
        return;
    const QString path = FShellTree->SelectedPath();
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    // The caption is made unique among the favourites, letter case ignored.
    auto taken = [this](const QString &Caption) {
        for (TFavoriteItem *item : FavoriteItems())
            if (item->text().compare(Caption, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString caption = name;
    for (int n = 1; taken(caption); ++n)
        caption = QStringLiteral("%1 (%2)").arg(name).arg(n);
    if (!ini->OpenKey(QStringLiteral("Favorites"), true))
        return;
    const IXMLNodePtr node = ini->GetCurrent()->Add(QStringLiteral("favorite"));
    node->SetValues(QStringLiteral("caption"), caption);
    node->SetValues(QStringLiteral("path"), path);
    AddFavoriteItem(node);
    ini->Flush();
}

void TMainForm::GoToFavorite(const IXMLNodePtr &Node)
{
    if (FShellTree && Node)
        BrowseToFolder(Node->GetValues(QStringLiteral("path")));
}

void TMainForm::OnFontSize(IMessageBusEx *, const QString &, const QVariant &Data)
{
    GuardedCall([this, Data] {
        const int size = Data.toInt();
        if (size < MinFontSize || size > MaxFontSize)
            return;
        QFont f = pnTree()->font();
        f.setPointSize(size);
        pnTree()->setFont(f);
        if (FShellTree)
            FShellTree->SetFontSize(size);
        // The zoom bar follows without publishing again.
        SetZoomPosition(size * 100 / FTreeFontSize);
    });
}

void TMainForm::ReportSource(QString &Source)
{
    Source.clear();
    if (FShellTree && !FShellTree->SelectedPath().isEmpty())
        Source = IncludeTrailingSlash(FShellTree->SelectedPath());
}

void TMainForm::FitInfoPanel()
{
    // A preview wider (or higher) than four fifths of the main panel shrinks
    // to a third of it.
    const QList<int> sizes = pnMain()->sizes();
    if (sizes.size() != 2 || !pgMain()->isVisible())
        return;
    const int total = sizes[0] + sizes[1];
    if (total > 0 && sizes[1] > total * 4 / 5)
        pnMain()->setSizes({total - total / 3, total / 3});
}

// --- Desktop settings

void TMainForm::ReadKeptPath(IXMLIni &Ini)
{
    if (Ini.OpenKey(QStringLiteral("Desktop"), false))
        FKeptPath = Ini.ReadString(QStringLiteral("Path"), QString());
}

void TMainForm::RestoreTreePath(IXMLIni &Ini)
{
    ReadKeptPath(Ini);
    BrowseToKeptPath();
}

bool TMainForm::BrowseToKeptPath()
{
    if (!FShellTree)
        return false;
    QString path = FKeptPath;
    // A folder that went leaves the tree at the nearest one still there.
    while (!path.isEmpty() && !FShellTree->BrowseTo(path)) {
        const QString parent = QFileInfo(path).path();
        path = parent == path ? QString() : parent;
    }
    if (!FShellTree->HasFocusedNode())
        FShellTree->FocusFirst();
    return !path.isEmpty();
}

void TMainForm::RestoreView(IXMLIni &Ini)
{
    if (!FShellTree) {
        // No tree while the list is off: the folder is kept for the tree
        // made when the list is switched on, and saved again meanwhile.
        ReadKeptPath(Ini);
        LoadInfoLayout(Ini);
        return;
    }
    // The first listing happens once, after the view is restored.
    FShellTree->SetOnChange({});
    if (Ini.OpenKey(QStringLiteral("Desktop"), false)) {
        const int size = Ini.ReadInteger(QStringLiteral("FontSize"), 0);
        if (size >= MinFontSize && size <= MaxFontSize) {
            if (MessageBus)
                MessageBus->Publish(QStringLiteral("gui.font.size"), QVariant(size));
            else
                FShellTree->SetFontSize(size);
        }
        RestoreTreePath(Ini);
        LoadInfoLayout(Ini);
    } else if (!FShellTree->HasFocusedNode()) {
        FShellTree->FocusFirst();
    }
    FShellTree->SetOnChange([this](const QString &) { FolderListing(); });
    PostListFocusedFolder();
}

void TMainForm::LoadDesktop(IXMLIni &Ini)
{
    RestoreView(Ini);
    TSubMainForm::LoadDesktop(Ini);
}

void TMainForm::SaveDesktop(IXMLIni &Ini)
{
    TSubMainForm::SaveDesktop(Ini);
    if (Ini.OpenKey(QStringLiteral("Desktop"), true)) {
        if (FShellTree) {
            Ini.WriteInteger(QStringLiteral("FontSize"), FShellTree->FontSize());
            // Kept as text, cut at a character's end when very long. A
            // folder whose name is no UTF-8 has no such text (it would come
            // back as its U+FFFD look-alike): its nearest parent is kept.
            QString path = FShellTree->SelectedPath();
            while (HasRawNameBytes(path))
                path = QFileInfo(path).path();
            FKeptPath = CutToUtf8Bytes(path, MaxPathBytes);
        }
        // Without a tree (the list off since the start) the folder read at
        // the start is kept.
        Ini.WriteString(QStringLiteral("Path"), FKeptPath);
        Ini.WriteBool(QStringLiteral("ShowQuest"), false);
    }
    Ini.Flush();
}

void TMainForm::AfterShow()
{
    TSubMainForm::AfterShow();
    if (TBrowseFrame *browse = BrowseFrame())
        browse->ActiveChanged(true);
    FitInfoPanel();
}

// --- Drops

void TMainForm::DropItems(const QStringList &Items, TxmlNode *Converter)
{
    if (Items.isEmpty())
        return;
    if (Items.size() == 1) {
        const QString item = Items.first();
        const bool urlFile = QFileInfo(item).suffix().compare(QLatin1String("url"), Qt::CaseInsensitive) == 0;
        const QString resolved = ResolveLinkFileName(item);
        // One folder (a ZIP archive is one) is opened in the tree; no job.
        if (!urlFile && FShellTree && (IsFolderPath(resolved) || (HasZipExtension(resolved) && IsFilePath(resolved)))) {
            BrowseToFolder(resolved);
            return;
        }
    }
    auto list = std::make_unique<TFileList>();
    QStringList items;
    for (const QString &item : Items)
        items << (IsFolderPath(item) ? item : ResolveLinkFileName(item));
    CollectDroppedFiles(items, *list);
    FCurrentDropFileList = std::move(list);
    FCurrentConverter = Converter;
    // The job runs once the drop has ended for the system that made it.
    QMetaObject::invokeMethod(this, [this] { GuardedCall([this] { RunDrop(); }); }, Qt::QueuedConnection);
}

void TMainForm::RunDrop()
{
    TxmlNode *node = FCurrentConverter;
    if (!node && CurrentProjectData && CurrentProjectData->SchemeXML())
        if (TxmlNode *converters = CurrentProjectData->SchemeXML()->FindNode(QStringLiteral("converters")))
            node = converters->FindNode(QStringLiteral("convert"));
    FCurrentConverter = nullptr;
    if (!node || !FCurrentDropFileList) {
        FCurrentDropFileList.reset();
        if (!node)
            throw Exception(QStringLiteral("Cannot find default converter"));
        return;
    }
    raise();
    activateWindow();
    ConverterItemClick(node);
    FCurrentDropFileList.reset();
}

bool TMainForm::CollectJobFiles(TCustomProperties *Properties)
{
    if (FCurrentDropFileList && Properties) {
        const std::unique_ptr<TFileList> dropped = std::move(FCurrentDropFileList);
        for (int i = 0; i < dropped->Count(); ++i)
            Properties->List()->Add(dropped->GetPath(i));
        Properties->List()->FindBasePath();
        return true;
    }
    return TSubMainForm::CollectJobFiles(Properties);
}

bool TMainForm::HandleDragEvent(QObject *Target, QEvent *Event)
{
    const auto type = Event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto *drop = static_cast<QDropEvent *>(Event);
    const QStringList items = TFileDropTarget::DroppedItems(drop->mimeData());
    // On the toolbar only a converter item takes a drop.
    TxmlNode *converter = nullptr;
    if (Target == tbConvert()) {
        auto *item = qobject_cast<TConverterItem *>(tbConvert()->actionAt(drop->position().toPoint()));
        converter = item ? item->Node : nullptr;
        if (!converter) {
            Event->ignore();
            return true;
        }
    }
    // A resting window (a job runs) starts no other job by a drop.
    if (items.isEmpty() || ControlsResting()) {
        Event->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (type == QEvent::Drop)
        GuardedCall([&] { DropItems(items.mid(1), converter); });
    return true;
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if ((Watched == tbConvert() || (FShellTree && Watched == FShellTree->viewport())) && HandleDragEvent(Watched, Event))
        return true;
    return TSubMainForm::eventFilter(Watched, Event);
}

bool TMainForm::focusNextPrevChild(bool Next)
{
    const auto usable = [](QWidget *W) {
        return W && W->isVisible() && W->isEnabled() && (W->focusPolicy() & Qt::TabFocus);
    };
    const auto within = [](QWidget *Area, QWidget *W) { return Area && W && (Area == W || Area->isAncestorOf(W)); };
    auto *list = qobject_cast<TListBrowseFrame *>(BrowseFrame());
    QWidget *search = list ? list->findChild<QLineEdit *>(QStringLiteral("edSearch")) : nullptr;
    QWidget *view = list ? list->View() : nullptr;
    // Every stop of the ring shows that it has the keys: the tree, the
    // filter box, the search box, the list (its focused row framed) and
    // the preview's own stops (the header's attachment links); controls
    // that would take the keys without showing it are left out.
    std::vector<QWidget *> ring;
    for (QWidget *w : {static_cast<QWidget *>(FShellTree), static_cast<QWidget *>(edFilter()), search, view})
        if (usable(w))
            ring.push_back(w);
    if (FInfo && FInfo->isVisible())
        for (QWidget *w : FInfo->TabStops())
            if (w && w->isVisible() && w->isEnabled())
                ring.push_back(w);
    QWidget *focused = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < int(ring.size()); ++i)
        if (within(ring[size_t(i)], focused)) {
            at = i;
            break;
        }
    // Another control of the preview (the body clicked) goes on from the
    // preview's place in the ring.
    if (at < 0 && within(FInfo, focused) && !ring.empty())
        at = Next ? int(ring.size()) - 1 : 0;
    if (at < 0 || ring.empty())
        return TSubMainForm::focusNextPrevChild(Next);
    const int count = int(ring.size());
    QWidget *next = ring[size_t(((at + (Next ? 1 : -1)) % count + count) % count)];
    next->setFocus(Next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TMainForm::dragEnterEvent(QDragEnterEvent *Event)
{
    HandleDragEvent(this, Event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent *Event)
{
    HandleDragEvent(this, Event);
}

void TMainForm::dropEvent(QDropEvent *Event)
{
    HandleDragEvent(this, Event);
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    TSubMainForm::closeEvent(Event);
    // A close that waits for a job to end keeps the tree listing.
    if (FShellTree && Event->isAccepted())
        FShellTree->SetOnChange({});
}
