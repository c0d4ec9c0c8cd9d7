#include "main/BrannocMain.h"

#include "ArchiveItems.h"
#include "tasks/EMLProp.h"
#include "FileNameBytes.h"
#include "MessageBus.h"
#include "FileList.h"
#include "PIDLAPI.h"
#include "PrintProp.h"
#include "print/PrintingSystem.h"
#include "framework/GlowButton.h"
#include "cmProp.h"
#include "framework/GuiClock.h"
#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"
#include "main/ShellFolderTree.h"
#include "XMLIniIntf.h"
#include "main/dlgSkelvaneInfo.h"
#include "dmProject.h"
#include "list/frFileBrowse.h"
#include "list/frListBrowse.h"
#include "preview/frMailInfo.h"
#include "xFileUtil.h"
#include "xXML.h"

#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QShowEvent>
#include <QSlider>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>

namespace {

const QString WaitListingTimer = QStringLiteral("TimerWaitListing");

} // namespace

TBrannocMainForm::TBrannocMainForm(const QString &Parameter, QWidget *Parent)
    : TMainForm(Parent), FParameter(CommandLinePath(Parameter, &FParameterRefusal))
{
    miOpen = new QAction(QStringLiteral("&Open..."), this);
    miOpen->setObjectName(QStringLiteral("miOpen"));
    miOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(miOpen, &QAction::triggered, this, [this] { GuardedCall([this] { miOpenClick(); }); });
    QAction *first = miFile()->actions().value(0);
    miFile()->insertAction(first, miOpen);
    miFile()->insertSeparator(first);

    miView = new QMenu(QStringLiteral("&View"), this);
    miView->setObjectName(QStringLiteral("miView"));
    MenuBar()->insertMenu(miFavorites()->menuAction(), miView);
    miFolderTree = AddMenuItem(this, miView, QStringLiteral("Folders && Files"), QStringLiteral("miFolderTree"));
    miPreview = AddMenuItem(this, miView, QStringLiteral("Preview"), QStringLiteral("miPreview"));
    for (QAction *item : {miFolderTree, miPreview}) {
        item->setCheckable(true);
        item->setChecked(true);
        connect(item, &QAction::triggered, this, [this] { GuardedCall([this] { miViewClick(); }); });
    }
    // A parameter that names nothing is told once the window is up, which
    // then starts as it does without one.
    if (!FParameter.isEmpty()) {
        FParameterKind = KindOfPath(AbsoluteParameter());
        if (FParameterKind == TPathKind::Nothing) {
            FParameterRefusal = Tr("The file or folder \"%1\" was not found.").arg(DisplayFileName(Parameter));
            FParameter.clear();
        }
    }
    FormCreate();
    if (MessageBus)
        MessageBus->Subscribe(QStringLiteral("browse.refresh"), TMessageBusClientEvent(this, &TBrannocMainForm::OnBrowseRefresh));
}

TBrannocMainForm::~TBrannocMainForm()
{
    DelGuiTimer(WaitListingTimer);
    if (MessageBus)
        MessageBus->Unsubscribe(this);
}

void TBrannocMainForm::AddToolbarExtras()
{
    const TGuiSkin &skin = CurrentGuiSkin();
    auto *panel3 = findChild<QFrame *>(QStringLiteral("Panel3"));
    if (!panel3)
        return;
    auto *holder = new QWidget(panel3);
    holder->setObjectName(QStringLiteral("pnOpenEMail"));
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(8, 8, 12, 8);
    FOpenEMailBtn = new TGlowButton(holder);
    FOpenEMailBtn->setObjectName(QStringLiteral("btnOpenEMail"));
    FOpenEMailBtn->setText(QStringLiteral("+ OPEN EMAIL"));
    FOpenEMailBtn->setFixedWidth(120);
    QFont f = font();
    f.setFamilies({QStringLiteral("Tahoma"), font().family()});
    f.setPointSize(10);
    f.setBold(true);
    FOpenEMailBtn->setFont(f);
    const QColor face = skin.Color(QStringLiteral("OpenMailButton"), 0, QColor(0x29, 0x62, 0xFF));
    FOpenEMailBtn->Face = face;
    FOpenEMailBtn->Border = face;
    FOpenEMailBtn->DownFace = ColorToQColor(ScaleColorLightness(QColorToColor(face), 0.8));
    FOpenEMailBtn->HotFace = ColorToQColor(ScaleColorLightness(QColorToColor(face), 1.1));
    FOpenEMailBtn->TextColor = Qt::white;
    FOpenEMailBtn->Radius = 3;
    connect(FOpenEMailBtn, &QAbstractButton::clicked, this, [this] { GuardedCall([this] { miOpenClick(); }); });
    layout->addWidget(FOpenEMailBtn);
    if (auto *row = qobject_cast<QHBoxLayout *>(panel3->layout())) {
        row->insertWidget(0, holder);
        // Keeps the strip to the left when the favourites and the filter
        // are hidden (the preview alone).
        row->addStretch(0);
    }

    tbConvert()->addSeparator();
    FSkelvane = tbConvert()->addAction(ToolbarIcon(QStringLiteral("skelvane")), QStringLiteral("Skelvane"));
    FSkelvane->setObjectName(QStringLiteral("miSkelvane"));
    connect(FSkelvane, &QAction::triggered, this, [] { GuardedCall([] { TSkelvaneInfoDialog::Execute(); }); });
}

bool TBrannocMainForm::UseShellTree()
{
    IXMLIni *ini = CurrentDesktopIni();
    if (ini && ini->OpenKey(QStringLiteral("Desktop\\View"), false))
        return ini->ReadBool(QStringLiteral("FolderTree"), true);
    return true;
}

void TBrannocMainForm::CreateShellTree()
{
    const bool existed = ShellTree() != nullptr;
    TMainForm::CreateShellTree();
    if (existed || !ShellTree())
        return;
    if (TInfoFrame *info = InfoFrame(); info && !info->FileName().isEmpty())
        OpenFolder(FolderOfPath(PreviewedPath()));
    else if (!FStartFolder.isEmpty())
        OpenFolder(FStartFolder);
    else
        BrowseToKeptPath(); // the folder of the last session
}

QString TBrannocMainForm::CommandLinePath(const QString &Parameter, QString *Refusal)
{
    if (Refusal)
        Refusal->clear();
    if (!Parameter.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return Parameter;
    // The parameter holds argv's bytes (a byte outside UTF-8 as its raw
    // unit): the URL is read from those bytes.
    TUrlFault fault = TUrlFault::None;
    const QString path = LocalFileOfUrl(EncodeFileName(Parameter), &fault);
    if (path.isEmpty() && Refusal) {
        const QString given = DisplayFileName(Parameter);
        switch (fault) {
        case TUrlFault::BadEscape:
            *Refusal = Tr("\"%1\" is no valid file URL: each \"%2\" must be followed by two hexadecimal digits "
                          "(\"%3\" for a \"%2\" of the name).")
                           .arg(given, QStringLiteral("%"), QStringLiteral("%25"));
            break;
        case TUrlFault::Nul:
            *Refusal = Tr("\"%1\" names no file: a file name cannot hold a NUL character (\"%2\").")
                           .arg(given, QStringLiteral("%00"));
            break;
        default:
            *Refusal = Tr("\"%1\" names no file of this computer: only files of this computer can be opened.")
                           .arg(given);
        }
    }
    return path;
}

QString TBrannocMainForm::AbsoluteParameter() const
{
    // Joined as text, so that the bytes of the name stay as they are.
    return QDir::cleanPath(QDir::isAbsolutePath(FParameter) ? FParameter : QDir::currentPath() + u'/' + FParameter);
}

QString TBrannocMainForm::ParameterOfArguments(const QStringList &Arguments)
{
    if (Arguments.value(0) == QLatin1String("--"))
        return Arguments.value(1);
    return Arguments.value(0);
}

TBrannocMainForm::TPathKind TBrannocMainForm::KindOfPath(const QString &Path)
{
    if (IsFolderPath(Path))
        return TPathKind::Folder;
    QString archive, inner;
    if (!SplitArchivePath(Path, archive, inner))
        return PathExists(Path) ? TPathKind::File : TPathKind::Nothing;
    QStringList steps;
    if (inner.isEmpty())
        return TPathKind::ArchiveFolder;
    if (!SafeEntryName(inner, steps))
        return TPathKind::Nothing;
    const auto zip = TZipArchive::OfFile(archive);
    if (!inner.endsWith(u'/') && zip->Find(steps.join(u'/')) >= 0)
        return TPathKind::ArchiveEntry;
    // A folder of the archive: an entry lies below it.
    const QString folder = steps.join(u'/') + u'/';
    for (int i = 0; i < zip->Count(); ++i)
        if (zip->Entry(i).Name.startsWith(folder))
            return TPathKind::ArchiveFolder;
    return TPathKind::Nothing;
}

bool TBrannocMainForm::ParameterIsFolder() const
{
    return !FParameter.isEmpty()
           && (FParameterKind == TPathKind::Folder || FParameterKind == TPathKind::ArchiveFolder);
}

QString TBrannocMainForm::PreviewedPath()
{
    TInfoFrame *info = InfoFrame();
    if (!info)
        return QString();
    if (!FPreviewedEntry.isEmpty() && !info->FileName().isEmpty() && info->FileName() == FPreviewedCopy)
        return FPreviewedEntry;
    return info->FileName();
}

QString TBrannocMainForm::FolderOfPath(const QString &Path)
{
    const qsizetype slash = Path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : Path.left(slash);
}

void TBrannocMainForm::OpenFolder(const QString &Folder)
{
    if (!ShellTree()) {
        FStartFolder = Folder;
        return;
    }
    // An archive, or a folder inside one, opens as the tree and the list
    // show it.
    if (BrowseToFolder(Folder) || !IsFolderPath(Folder))
        return;
    // A folder that exists but is not in the tree is hidden (or lies under
    // a hidden one): the tree lists hidden folders from now on.
    ShellTree()->SetShowHidden(true);
    ShellTree()->BrowseTo(Folder);
}

void TBrannocMainForm::RestoreView(IXMLIni &Ini)
{
    if (FParameter.isEmpty()) {
        TMainForm::RestoreView(Ini);
        if (TInfoFrame *info = InfoFrame())
            info->FileChanged(QString());
    } else {
        // The session's folder stays saved whatever the parameter shows.
        ReadKeptPath(Ini);
        // miViewClick attaches the change event again.
        if (ShellTree())
            ShellTree()->SetOnChange({});
        // By the bytes of the name: Qt's file classes would reach a
        // look-alike of a name that is no UTF-8.
        const QString parameter = AbsoluteParameter();
        if (ParameterIsFolder()) {
            OpenFolder(parameter);
        } else {
            OpenFolder(FolderOfPath(parameter));
            if (TInfoFrame *info = InfoFrame()) {
                if (FParameterKind == TPathKind::ArchiveEntry) {
                    // An entry is read through a copy, as when the list
                    // focuses it.
                    info->PIDLChanged(ItemPathToPIDL(parameter));
                    FPreviewedEntry = parameter;
                    FPreviewedCopy = info->FileName();
                } else {
                    info->FileChanged(ResolveLinkFileName(parameter));
                }
            }
            SetOpenedFile(parameter);
        }
        LoadInfoLayout(Ini);
    }
    if (Ini.OpenKey(QStringLiteral("Desktop\\View"), false)) {
        miFolderTree->setChecked(Ini.ReadBool(QStringLiteral("FolderTree"), false));
        miPreview->setChecked(Ini.ReadBool(QStringLiteral("Preview"), true));
    } else {
        miFolderTree->setChecked(false);
    }
    // A folder named on the command line is to be seen: its list shows,
    // whatever layout was saved (the preview alone shows no folder).
    if (ParameterIsFolder())
        miFolderTree->setChecked(true);
}

void TBrannocMainForm::SaveDesktop(IXMLIni &Ini)
{
    TMainForm::SaveDesktop(Ini);
    // The list hidden during the session: the preview's size beside it is
    // the one it had when the list went.
    if (!pgMain()->isVisibleTo(this) && FHiddenMainSizes.size() == 2 && FHiddenMainSizes[1] > 0
        && Ini.OpenKey(QStringLiteral("Desktop"), true)) {
        const bool right = InfoLayout() == ilRight;
        Ini.WriteString(QStringLiteral("Info"), QStringLiteral("%1,%2")
                                                    .arg(right ? WantedInfoWidth(FHiddenMainSizes[1]) : pnInfo()->width())
                                                    .arg(right ? pnInfo()->height() : WantedInfoHeight(FHiddenMainSizes[1])));
    }
    if (Ini.OpenKey(QStringLiteral("Desktop\\View"), true)) {
        Ini.WriteBool(QStringLiteral("FolderTree"), miFolderTree->isChecked());
        Ini.WriteBool(QStringLiteral("Preview"), miPreview->isChecked());
    }
    Ini.Flush();
}

void TBrannocMainForm::showEvent(QShowEvent *Event)
{
    TMainForm::showEvent(Event);
    if (Event->spontaneous() || FViewApplied)
        return;
    FViewApplied = true;
    // The settings are in (the base loads them when first shown): the
    // after-show work, then the View menu's layout.
    GuardedCall([this] {
        AfterShow();
        miViewClick();
        FocusAtStart();
    });
    // Once the window is active and its first layout is through (nothing
    // of the start took the keys meanwhile).
    QTimer::singleShot(0, this, [this] {
        if (!QApplication::focusWidget() || QApplication::focusWidget() == edFilter() || focusWidget() == edFilter())
            GuardedCall([this] { FocusAtStart(); });
    });
}

QWidget *TBrannocMainForm::StartFocusWidget()
{
    // The list when it shows, its focused row framed: the arrows, Home,
    // End and Enter act on the mails. Else the preview.
    if (ListShown())
        if (auto *list = qobject_cast<TListBrowseFrame *>(BrowseFrame()); list && list->View() && list->View()->isVisible())
            return list->View();
    // The page the preview shows (the body, its text, an attachment's
    // document): the arrows and the page keys scroll it.
    if (TInfoFrame *info = InfoFrame(); info && info->DocumentWidget())
        return info->DocumentWidget();
    if (auto *mail = qobject_cast<TMailInfoFrame *>(InfoFrame()); mail && mail->BodyView())
        return mail->BodyView();
    return InfoFrame();
}

void TBrannocMainForm::FocusAtStart()
{
    QWidget *target = StartFocusWidget();
    if (!target)
        return;
    target->setFocus(Qt::OtherFocusReason);
}

void TBrannocMainForm::AfterShow()
{
    if (FAfterShowDone)
        return;
    FAfterShowDone = true;
    TMainForm::AfterShow();
    if (!FParameterRefusal.isEmpty()) {
        // Told once the window is up, which then shows what it shows
        // without a parameter.
        QMetaObject::invokeMethod(this, [this] { GuardedCall([this] { ShowMessage(FParameterRefusal, 2); }); },
                                  Qt::QueuedConnection);
    }
    if (!FParameter.isEmpty() && !ParameterIsFolder())
        LocateWhenListed(AbsoluteParameter(), false);
}

void TBrannocMainForm::LocateWhenListed(const QString &FileName, bool Next)
{
    auto *files = qobject_cast<TFileBrowseFrame *>(BrowseFrame());
    if (!files || FileName.isEmpty())
        return;
    if (!Next && !files->InProcess()) {
        files->Locate(FileName);
        return;
    }
    // Wait for the listing's end (or the time limit) instead of pumping.
    FWaitLocate = FileName;
    disconnect(FWaitConnection);
    FWaitConnection = connect(files, &TFileBrowseFrame::ListingFinished, this, [this, files] {
        // A listing that ran when the file was opened (the dialog may open
        // while a large folder is listed) ends first: the file's own folder
        // is listed after it.
        const auto same = [](const QString &A, const QString &B) {
            return IncludeTrailingSlash(QDir::cleanPath(A)) == IncludeTrailingSlash(QDir::cleanPath(B));
        };
        if (!same(GetPIDLPath(files->CurrentPIDL()), FolderOfPath(FWaitLocate)))
            return;
        disconnect(FWaitConnection);
        DelGuiTimer(WaitListingTimer);
        // After the listing's own work has returned.
        QMetaObject::invokeMethod(this, [this] { OnWaitListingTimer(nullptr, 0); }, Qt::QueuedConnection);
    });
    AddGuiTimer(ListingWaitLimit, WaitListingTimer, TAllTimersEvent(this, &TBrannocMainForm::OnWaitListingTimer),
                toReset);
}

void TBrannocMainForm::OnWaitListingTimer(QObject *, int)
{
    disconnect(FWaitConnection);
    const QString file = FWaitLocate;
    FWaitLocate.clear();
    GuardedCall([this, file] {
        if (auto *files = qobject_cast<TFileBrowseFrame *>(BrowseFrame()); files && !file.isEmpty())
            files->Locate(file);
    });
}

void TBrannocMainForm::miViewClick()
{
    if (!miFolderTree->isChecked() && !miPreview->isChecked())
        miPreview->setChecked(true);
    const bool folders = miFolderTree->isChecked();
    if (folders)
        CreateShellTree();
    pnTree()->setVisible(folders);
    if (folders && ShellTree() && ShellTree()->currentIndex().isValid())
        ShellTree()->scrollTo(ShellTree()->currentIndex(), QAbstractItemView::PositionAtCenter);
    if (Splitter()->count() > 1)
        Splitter()->handle(1)->setVisible(folders);
    // The list's and the preview's sizes, kept while the list is hidden.
    const bool wasHidden = pgMain()->isHidden();
    if (!folders && !wasHidden)
        FHiddenMainSizes = pnMain()->sizes();
    pgMain()->setVisible(folders);
    if (QWidget *favourites = findChild<QWidget *>(QStringLiteral("Panel4")))
        favourites->setVisible(folders);
    if (pnMain()->count() > 1)
        pnMain()->handle(1)->setVisible(folders);
    if (InfoLayoutToolbarFrame())
        InfoLayoutToolbarFrame()->setVisible(folders);
    // The zoom bar and its buttons (the bar is a widget on the status bar).
    if (auto *status = findChild<QToolBar *>(QStringLiteral("StatusBar")))
        for (QAction *item : status->actions())
            if (status->widgetForAction(item) == barZoom())
                item->setVisible(folders);
    miZoomIn()->setVisible(folders);
    miZoomOut()->setVisible(folders);
    // The list's commands act on rows the user sees only.
    miEdit()->menuAction()->setEnabled(folders);
    if (folders) {
        const bool wasSet = ShellTree()->HasOnChange();
        ShellTree()->SetOnChange([this](const QString &) { FolderListing(); });
        if (wasHidden && FHiddenMainSizes.size() == 2 && FHiddenMainSizes[0] > 0) {
            pnMain()->setSizes(FHiddenMainSizes);
            // The widths wanted, as far as the window gives them now.
            ApplyPaneWidths();
        } else if (wasHidden) {
            RestoreInfoExtent(); // hidden since the start: the saved size
        }
        if (!wasSet) {
            PostListFocusedFolder();
            if (TInfoFrame *info = InfoFrame(); info && !info->FileName().isEmpty())
                LocateWhenListed(PreviewedPath(), true);
        }
    } else {
        if (ShellTree())
            ShellTree()->SetOnChange({});
        TitleForPreview();
    }
}

void TBrannocMainForm::TitleForPreview()
{
    SetOpenedFile(PreviewedPath());
}

void TBrannocMainForm::OnBrowseRefresh(IMessageBusEx *, const QString &, const QVariant &)
{
    GuardedCall([this] {
        // With the list shown its refresh moves the preview on.
        TInfoFrame *info = InfoFrame();
        if (ListShown() || !info || info->FileName().isEmpty() || PathExists(info->FileName()))
            return;
        info->FileChanged(QString());
        TitleForPreview();
    });
}

QStringList TBrannocMainForm::OpenFileFilters(TxmlNode *Filter)
{
    QStringList filters;
    QStringList all;
    if (Filter) {
        for (TxmlNode *item : Filter->Children()) {
            if (item->Name().compare(QLatin1String("item"), Qt::CaseInsensitive) != 0)
                continue;
            QStringList masks;
            for (const QString &ext : item->Values(QStringLiteral("ext")).split(u';', Qt::SkipEmptyParts))
                masks << (ext.trimmed() == QLatin1String("*") ? QStringLiteral("*") : QStringLiteral("*.") + ext.trimmed());
            if (masks.isEmpty())
                continue;
            all << masks;
            const QString name = item->Values(QStringLiteral("name"));
            const QString list = masks.join(u' ');
            filters << (name.isEmpty() ? list : Tr(name.toUtf8().constData()) + QStringLiteral(" (") + list + u')');
        }
    }
    if (filters.size() > 1)
        filters << Tr("All supported files") + QStringLiteral(" (") + all.join(u' ') + u')';
    filters << Tr("All files") + QStringLiteral(" (*)");
    return filters;
}

void TBrannocMainForm::miOpenClick()
{
    TxmlNode *filter = nullptr;
    if (CurrentProjectData && CurrentProjectData->SchemeXML())
        filter = CurrentProjectData->SchemeXML()->FindNode(QStringLiteral("filter"));
    QFileDialog dialog(this, Tr("Open mail file"));
    dialog.setObjectName(QStringLiteral("OpenMailDialog"));
    // Not ExistingFile: the dialog would look for a name that is no UTF-8
    // under its look-alike and refuse it; the choice is checked below, by
    // its bytes.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = OpenFileFilters(filter);
    dialog.setNameFilters(filters);
    // Every type the readers open, when the scheme offers several.
    const QString supported = Tr("All supported files");
    QString selected = filters.value(0);
    for (const QString &f : filters)
        if (f.startsWith(supported))
            selected = f;
    dialog.selectNameFilter(selected);
    dialog.setDirectory(OpenDialogFolder());
    QPointer<TBrannocMainForm> self(this);
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return;
    // The dialog names a file whose name is no UTF-8 by a look-alike; the
    // file itself is opened, never a sibling that looks the same.
    bool ambiguous = false;
    const QString file = FileOfQtName(files.first(), &ambiguous);
    if (file.isEmpty() || !IsFilePath(file)) {
        ShowMessage(ambiguous ? Tr("Several files of this folder show as \"%1\" here, since their names are not "
                                   "UTF-8. Open the one you mean from the list.")
                                    .arg(QFileInfo(files.first()).fileName())
                              : Tr("The file \"%1\" was not found.").arg(files.first()),
                    2);
        return;
    }
    OpenMailFile(file);
}

QString TBrannocMainForm::OpenDialogFolder() const
{
    // The mail folder in view, else that of the previewed file, else home.
    if (ShellTree() && miFolderTree->isChecked() && IsFolderPath(ShellTree()->SelectedPath()))
        return ShellTree()->SelectedPath();
    if (TInfoFrame *info = const_cast<TBrannocMainForm *>(this)->InfoFrame(); info && !info->FileName().isEmpty()) {
        const QString folder = FolderOfPath(info->FileName());
        if (IsFolderPath(folder))
            return folder;
    }
    if (ShellTree() && IsFolderPath(ShellTree()->SelectedPath()))
        return ShellTree()->SelectedPath();
    return QDir::homePath();
}

bool TBrannocMainForm::ListShown() const
{
    return miFolderTree->isChecked() && pgMain()->isVisibleTo(this);
}

bool TBrannocMainForm::AddPreviewedFile(TCustomProperties *Properties)
{
    TInfoFrame *info = InfoFrame();
    if (!Properties || !info || info->FileName().isEmpty())
        return false;
    Properties->List()->Add(info->FileName());
    Properties->List()->SetBasePath(IncludeTrailingSlash(FolderOfPath(info->FileName())));
    return true;
}

bool TBrannocMainForm::CollectJobFiles(TCustomProperties *Properties)
{
    if (!TMainForm::CollectJobFiles(Properties))
        return false;
    // What the user sees: with the list hidden only the preview shows, and
    // the job takes its message (none: "No files selected").
    if (Properties && Properties->List()->Count() == 0 && !ListShown())
        AddPreviewedFile(Properties);
    return true;
}

void TBrannocMainForm::PopulateJobList(TCustomProperties *Properties)
{
    // A hidden list offers nothing: its rows are not what the user sees.
    if (ListShown())
        TMainForm::PopulateJobList(Properties);
}

void TBrannocMainForm::FillPrintList(TCustomProperties *Properties)
{
    if (!Properties)
        return;
    if (ListShown())
        TMainForm::FillPrintList(Properties);
    if (Properties->List()->Count() == 0)
        AddPreviewedFile(Properties);
}

void TBrannocMainForm::PrintFiles()
{
    // Printing to a PDF file needs no printer.
    if (!TPrintProperties::PrinterAvailable() && !PdfFilePrinterOffered()) {
        ShowMessage(Tr("No printers found"), 2);
        return;
    }
    const std::unique_ptr<TEMLProperties> props = TMailProperties::CreatePrint<TEMLProperties>();
    PrintWith(props.get());
}

void TBrannocMainForm::OpenMailFile(const QString &FileName)
{
    const QString file = ResolveLinkFileName(FileName);
    if (TInfoFrame *info = InfoFrame())
        info->FileChanged(file);
    SetOpenedFile(file);
    // The folder view follows: the file's folder is listed and the file
    // selected in it, as a file manager shows an opened file.
    const QString folder = FolderOfPath(file);
    if (!ShellTree()) {
        FStartFolder = folder;
        return;
    }
    const bool listed = ShellTree()->SelectedPath() == folder;
    if (!listed)
        OpenFolder(folder);
    // With the list hidden the tree only moves; showing the list lists
    // the folder and selects the previewed file.
    if (miFolderTree->isChecked())
        LocateWhenListed(file, !listed);
}
