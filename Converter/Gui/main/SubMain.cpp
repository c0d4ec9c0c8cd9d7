/*
 * Builds the main window of a file converter and carries its jobs from the click to the closing
 * message. The constructor lays out the fixed widgets, FormCreate fills them from the project's
 * scheme XML, and the first showEvent brings back the saved pane sizes and favourites. A converter
 * click runs through ConverterItemClick and RunConverter, which loads the options, gathers files
 * and opens the wizard, to ExecuteConverter; RunReport joins at RunConverter. Settings go to the
 * desktop ini through SaveDesktop, on close, session end or quit. These paths share FFilter, the
 * wanted pane sizes and FRestCount, which counts nested rests of the controls.
 */
#include "main/SubMain.h"

#include "FileNameBytes.h"
#include "framework/Analytics.h"
#include "jobs/BrannocTask.h"
#include "jobs/FileOperationDlg.h"
#include "ClassMan.h"
#include "ConvMan.h"
#include "ConvOptions.h"
#include "FileFilter.h"
#include "list/FileFilterItem.h"
#include "FileList.h"
#include "FilterProp.h"
#include "framework/FormPlacement.h"
#include "GUITaskController.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "jobs/InvalidProductDlg.h"
#include "jobs/OptionsDlg.h"
#include "PrintProp.h"
#include "print/PrintingSystem.h"
#include "jobs/ReportProgressDlg.h"
#include "framework/SVGImageMan.h"
#include "XMLIni.h"
#include "framework/cmFrame.h"
#include "cmProp.h"
#include "framework/dmHelp.h"
#include "pmReportProp.h"
#include "xFileUtil.h"
#include "xGetText.h"
#include "xShell.h"
#include "framework/xTaskDialog.h"
#include "framework/RunningJobs.h"
#include "framework/FileFailureMsg.h"
#include "xXML.h"
#include "main/FilterCombo.h"

#include <QApplication>
#include <sys/stat.h>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <algorithm>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QDialog>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

const char *const SupportEMail = "support@halvenport.example";

namespace {

const QString KeyDesktop = QStringLiteral("Desktop");
const QString KeyFavorites = QStringLiteral("Favorites");
const QString KeyProperties = QStringLiteral("Desktop\\Properties");

// Gives null both without a project and without such a node. Callers read null as "the scheme does
// not offer this", so the video button, the converters and the filter entries simply stay away.
TxmlNode *SchemeNode(const QString &Name)
{
    TxmlNode *scheme = CurrentProjectData ? CurrentProjectData->SchemeXML() : nullptr;
    return scheme ? scheme->FindNode(Name) : nullptr;
}

bool ReportFileExists()
{
    return XMLFileOrResourceExists(XMLFolder + QStringLiteral("Report.xml"));
}

// The settings key of a job options class: the program's own class saves
// under "Desktop\Properties", any other under that key and its class name.
QString PropertiesKey(const TCustomProperties &Properties, bool ProgramClass)
{
    // For example, a class whose meta-object reports TPMReportProperties is kept under
    // "Desktop\Properties\TPMReportProperties", so its values do not mix with those of the
    // program's own options.
    return ProgramClass ? KeyProperties
                        : KeyProperties + u'\\' + QString::fromLatin1(Properties.metaObject()->className());
}

// The object name identifies the bar; position and floating are fixed, because the window arranges
// its rows itself. Callers that need smaller icons set the size again afterwards.
QToolBar *MakeBar(QWidget *Parent, const QString &Name)
{
    auto *bar = new QToolBar(Parent);
    bar->setObjectName(Name);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(24, 24));
    return bar;
}

// The converter of the window's jobs: lets the window set up the job's task
// (its progress handler) before the files are converted.
class TJobConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    // May stay empty: InitTask then does nothing. It has to be set before Execute, because the
    // task passes through InitTask during the run.
    std::function<void(TCustomTask &)> OnInitTask;

protected:
    void InitTask(TCustomTask &Task) override
    {
        if (OnInitTask)
            OnInitTask(Task);
    }
};

} // namespace

QString DefaultJobLogFolder()
{
    return TConverterOptions::DefaultLogFolder();
}

QString JobLogFolder()
{
    const TConverterOptions *options = CurrentProjectData ? CurrentProjectData->GlobalOptions() : nullptr;
    // A folder set in the options is returned as it is. Creation and the narrowed permissions
    // below apply to the default folder alone, so a folder the user chose keeps its own rights.
    if (options && options->HasLogFolder())
        return options->LogPath();
    const QString folder = DefaultJobLogFolder();
    // The logs name the user's mail: the folder is the user's alone.
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Reserves a log name by creating the empty file and returns its path, or an empty string when
// none could be made. With " 0000.log" and " 0001.log" taken, the result ends in " 0002.log".
// Callers treat the empty string as "run without a log".
QString CreateJobLogFile(const QString &Folder, const QString &Name)
{
    const QString folder = IncludeTrailingSlash(Folder);
    QDir().mkpath(folder);
    // Four digits with leading zeros keep the names in order when sorted. After 9999 the search
    // ends, and the empty result below is returned.
    for (int i = 0; i <= 9999; ++i) {
        const QString fileName = folder + Name + QStringLiteral(" %1.log").arg(i, 4, 10, QLatin1Char('0'));
        QFile f(fileName);
        // An exclusive create: a name that exists in any form (a file, a
        // link, another run's fresh log) is passed over. Readable by the
        // user alone.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            return fileName;
        // Tells a taken name from a folder that cannot be written to. If the open failed and
        // nothing bears the name, the next numbers would fail too, so the loop ends instead of
        // trying thousands. The false asks about a link itself, so a link that points nowhere
        // still counts as a taken name.
        if (!FileStatusOf(fileName, false).Exists)
            return QString(); // the folder refuses new files
    }
    return QString();
}

// Gives the second pane Extent and the first pane the rest, but at least MinFirst. With panes of
// 600 and 395 and an Extent of 300 the room is 995, so the first gets 695. When MinFirst pushes
// the sum above the room, QSplitter scales both down in proportion. Meant for splitters with two
// panes.
void SetSplitterExtent(QSplitter *Splitter, int Extent, int MinFirst)
{
    // The panes share the room the handles leave: the splitter's whole
    // width given to the panes would make it take the handle's pixels from
    // both, and a size saved and given back would shrink at every start.
    const QList<int> sizes = Splitter->sizes();
    int room = 0;
    for (const int size : sizes)
        room += size;
    // Before the first layout, or while the panes are hidden, the sizes add up to 0. The room is
    // then worked out from the splitter itself: 1000 pixels with two panes and a handle of 5 leave
    // 995.
    if (room <= 0)
        room = (Splitter->orientation() == Qt::Horizontal ? Splitter->width() : Splitter->height())
               - Splitter->handleWidth() * std::max(0, Splitter->count() - 1);
    Splitter->setSizes({std::max(MinFirst, room - Extent), Extent});
}

// Creates the widgets and connections that do not depend on the scheme, the language or saved
// settings; those arrive in FormCreate and showEvent. The combo is still empty here, so its signal
// cannot reach edFilterChange before FFilter exists.
TSubMainForm::TSubMainForm(QWidget *Parent) : TCustomConverterForm(Parent)
{
    setObjectName(QStringLiteral("SubMainForm"));
    setWindowFlags(Qt::Window);
    setSizeGripEnabled(false);

    FRootLayout = new QVBoxLayout(this);
    // A window as small as a small screen's: the toolbar's row gives way
    // (FitToolbarRow) instead of holding the window wide.
    setMinimumSize(640, 480);
    FRootLayout->setContentsMargins(0, 0, 0, 0);
    FRootLayout->setSpacing(0);

    // The menu bar.
    FMenuBar = new QMenuBar(this);
    FMenuBar->setObjectName(QStringLiteral("MenuBar"));
    FRootLayout->setMenuBar(FMenuBar);
    FFileMenu = FMenuBar->addMenu(QStringLiteral("&File"));
    FFileMenu->setObjectName(QStringLiteral("miFile"));
    FContinueWork = AddMenuItem(this, FFileMenu, QStringLiteral("Continue paused work"), QStringLiteral("miContinueWork"),
                                {}, [this] { GuardedCall([this] { ContinuePausedWork(); }); });
    FRefresh = AddMenuItem(this, FFileMenu, QStringLiteral("&Refresh"), QStringLiteral("miRefresh"), QKeySequence(Qt::Key_F5));
    AddSeparatorItem(FFileMenu);
    // O is the key of "Open..." in the viewer's File menu.
    FOptions = AddMenuItem(this, FFileMenu, QStringLiteral("O&ptions"), QStringLiteral("miOptions"), {},
                           [] { GuardedCall([] { TOptionsDialog::Run(); }); });
    AddSeparatorItem(FFileMenu);
    FExit = AddMenuItem(this, FFileMenu, QStringLiteral("E&xit"), QStringLiteral("miExit"),
                        QKeySequence(QKeySequence::Quit), [this] { GuardedCall([this] { QuitProgram(true); }); });
    // The windows of a job take the quit key as the main window does.
    SetProgramQuitRequest(this, [this] { QuitProgram(true); });
    // The window rests while a job runs, wherever the job was started.
    SetOnJobsRunningChanged(this, [this] {
        // SetControlsEnabled counts its calls, so a rest must be matched by exactly one release.
        // Comparing with the last known state drops repeated notifications that would otherwise
        // upset the count.
        if (JobsRunning() != FRestingForJobs) {
            FRestingForJobs = JobsRunning();
            SetControlsEnabled(!FRestingForJobs);
        }
    });
    FProcessMenu = FMenuBar->addMenu(QStringLiteral("&Process"));
    FProcessMenu->setObjectName(QStringLiteral("miProcess"));
    FHelpMenu = FMenuBar->addMenu(QStringLiteral("&Help"));
    FHelpMenu->setObjectName(QStringLiteral("miHelp"));
    // Holds the same action objects as the favourites bar, so a favourite has one text, one
    // shortcut and one handler in both places. F4 opens it at the mouse pointer.
    FFavMenu = new QMenu(this);
    FFavPopup = AddMenuItem(this, this, QStringLiteral("Favorites"), QStringLiteral("miFavPopup"), QKeySequence(Qt::Key_F4),
                            [this] { FFavMenu->popup(QCursor::pos()); });

    // The converter toolbar and, beside it, the favourites and the filter.
    auto *panel3 = new QFrame(this);
    panel3->setObjectName(QStringLiteral("Panel3"));
    auto *topRow = new QHBoxLayout(panel3);
    topRow->setContentsMargins(4, 2, 4, 2);
    topRow->setSpacing(0);
    FConvertPanel = new QWidget(panel3);
    FConvertPanel->setObjectName(QStringLiteral("pnConvert"));
    auto *convertRow = new QHBoxLayout(FConvertPanel);
    convertRow->setContentsMargins(0, 0, 0, 0);
    FConvert = new TVeltranixToolbar(FConvertPanel);
    FConvert->setObjectName(QStringLiteral("tbConvert"));
    FConvert->setMovable(false);
    FConvert->setFloatable(false);
    FConvert->setIconSize(QSize(24, 24));
    FConvert->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    convertRow->addWidget(FConvert);
    topRow->addWidget(FConvertPanel);

    auto *panel4 = new QWidget(panel3);
    panel4->setObjectName(QStringLiteral("Panel4"));
    auto *barRow = new QHBoxLayout(panel4);
    barRow->setContentsMargins(8, 0, 0, 0);
    barRow->setSpacing(4);
    FFavoriteBar = MakeBar(panel4, QStringLiteral("FavoriteBar"));
    FFavoriteBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FFavoriteBar->setIconSize(QSize(16, 16));
    FFavoriteBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FFavoriteBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &Pos) { GuardedCall([&] { FavoriteMenuRequested(Pos); }); });
    // This action and the separator stay at the head of the bar beside the favourites.
    // FavoriteItems picks out the favourites by type, so these two are not counted or numbered.
    FAddFavorite = AddMenuItem(this, FFavoriteBar, QStringLiteral("Add Favorite"), QStringLiteral("miAddFavorite"));
    FAddFavorite->setIcon(ToolbarIcon(QStringLiteral("pin")));
    FFavoriteBar->addSeparator();
    barRow->addWidget(FFavoriteBar, 1);
    // The filter keeps its size; the favourites give way when the window
    // is narrow.
    FFilterBar = new QWidget(panel4);
    FFilterBar->setObjectName(QStringLiteral("FilterBar"));
    auto *filterRow = new QHBoxLayout(FFilterBar);
    filterRow->setContentsMargins(8, 0, 4, 0);
    filterRow->setSpacing(6);
    FFilterLabel = new QLabel(QStringLiteral("Filter:"), FFilterBar);
    FFilterLabel->setObjectName(QStringLiteral("lbFilter"));
    filterRow->addWidget(FFilterLabel);
    FFilterCombo = new TFilterCombo(FFilterBar);
    FFilterCombo->setObjectName(QStringLiteral("edFilter"));
    FFilterCombo->setMinimumWidth(260);
    FFilterCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Connected once: a refill blocks the combo's signals meanwhile.
    connect(FFilterCombo, &QComboBox::currentIndexChanged, this, [this] { GuardedCall([this] { edFilterChange(); }); });
    FFilterLabel->setBuddy(FFilterCombo);
    // The entries show names and masks of the scheme: the code translates
    // the names itself.
    SetTranslationIgnored(FFilterCombo);
    filterRow->addWidget(FFilterCombo);
    // VideoHook may be unset, and a click then does nothing. The action gets no menu or bar here;
    // it is shown through the tool button made below.
    FVideo = AddMenuItem(this, nullptr, QStringLiteral("Video"), QStringLiteral("miVideo"), {}, [] {
        if (VideoHook)
            VideoHook(QStringLiteral("main"));
    });
    FVideo->setIcon(ToolbarIcon(QStringLiteral("video")));
    auto *videoButton = new QToolButton(FFilterBar);
    videoButton->setDefaultAction(FVideo);
    videoButton->setAutoRaise(true);
    filterRow->addWidget(videoButton);
    // A plain tool button does not hide along with its default action, so the action's changed
    // signal carries the visibility over. FormCreate can then show or hide the button through
    // FVideo alone.
    connect(FVideo, &QAction::changed, videoButton, [this, videoButton] { videoButton->setVisible(FVideo->isVisible()); });
    // Must come after the connection above: this change is what hides the button at the start.
    FVideo->setVisible(false);
    barRow->addWidget(FFilterBar);
    topRow->addWidget(panel4, 1);
    FRootLayout->addWidget(panel3);

    // The folder tree panel, the pages of file lists and the preview.
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    FSplitter->setChildrenCollapsible(false);
    FTreePanel = new QWidget(FSplitter);
    FTreePanel->setObjectName(QStringLiteral("pnTree"));
    FTreePanel->setMinimumSize(32, 32);
    auto *treeLayout = new QVBoxLayout(FTreePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    FMainSplitter = new QSplitter(Qt::Vertical, FSplitter);
    FMainSplitter->setObjectName(QStringLiteral("pnMain"));
    FMainSplitter->setChildrenCollapsible(false);
    FPages = new QTabWidget(FMainSplitter);
    FPages->setObjectName(QStringLiteral("pgMain"));
    FPages->setDocumentMode(true);
    connect(FPages, &QTabWidget::currentChanged, this,
            [this](int Index) { GuardedCall([&] { pgMainActiveTabChange(Index); }); });
    // Stays hidden and empty until SetInfoFrameWidget puts a preview frame into it.
    FInfoPanel = new QWidget(FMainSplitter);
    FInfoPanel->setObjectName(QStringLiteral("pnInfo"));
    FInfoPanel->setMinimumSize(40, 40);
    FInfoLayout = new QVBoxLayout(FInfoPanel);
    FInfoLayout->setContentsMargins(0, 1, 0, 0);
    FInfoPanel->hide();
    // A change of the window's size goes to the list: the preview and the
    // tree keep the sizes the user gave them.
    FMainSplitter->setStretchFactor(0, 1);
    FMainSplitter->setStretchFactor(1, 0);
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    // Starting sizes for the time before the window is shown. The first showEvent replaces them
    // with the saved tree width or with DefaultTreeWidth.
    FSplitter->setSizes({273, 760});
    FRootLayout->addWidget(FSplitter, 1);
    // A width the user drags is the one the pane gets back after the
    // window narrowed and grew again.
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { PaneDragged(true); });
    connect(FMainSplitter, &QSplitter::splitterMoved, this, [this] { PaneDragged(false); });

    // The status bar: zoom, file counter, contact.
    FStatusBar = MakeBar(this, QStringLiteral("StatusBar"));
    FStatusBar->setIconSize(QSize(16, 16));
    // FZoomIn is the "Smaller" button and lowers the slider, while FZoomOut is "Larger" and raises
    // it. Go by the texts and icons, not by the member names.
    FZoomIn = AddMenuItem(this, FStatusBar, QStringLiteral("Smaller"), QStringLiteral("miZoomIn"), {},
                          [this] { GuardedCall([this] { miZoomInClick(); }); });
    FZoomIn->setIcon(ToolbarIcon(QStringLiteral("zoomout")));
    FZoom = new QSlider(Qt::Horizontal, FStatusBar);
    FZoom->setObjectName(QStringLiteral("barZoom"));
    FZoom->setRange(ZoomMin, ZoomMax);
    FZoom->setPageStep(ZoomStep);
    FZoom->setSingleStep(ZoomStep);
    FZoom->setTickPosition(QSlider::NoTicks);
    FZoom->setFixedWidth(120);
    // The bar shows the true zoom: the text starts at its own size.
    FZoom->setValue(ZoomNormal);
    FZoom->setToolTip(QStringLiteral("%1%").arg(ZoomNormal));
    connect(FZoom, &QSlider::valueChanged, this, [this](int Position) { GuardedCall([&] { barZoomChange(Position); }); });
    FStatusBar->addWidget(FZoom);
    FZoomOut = AddMenuItem(this, FStatusBar, QStringLiteral("Larger"), QStringLiteral("miZoomOut"), {},
                           [this] { GuardedCall([this] { miZoomOutClick(); }); });
    FZoomOut->setIcon(ToolbarIcon(QStringLiteral("zoomin")));
    FStatusBar->addSeparator();
    FFileCountCaption = new QLabel(QStringLiteral(" Items:  "), FStatusBar);
    FFileCountCaption->setObjectName(QStringLiteral("liFileCountCaption"));
    FStatusBar->addWidget(FFileCountCaption);
    FFileCount = new QLabel(FStatusBar);
    FFileCount->setObjectName(QStringLiteral("liFileCount"));
    SetTranslationIgnored(FFileCount);
    FStatusBar->addWidget(FFileCount);
    // What a listing leaves out (entries of an archive), beside the count.
    FListNote = new QLabel(FStatusBar);
    FListNote->setObjectName(QStringLiteral("liListNote"));
    FListNote->setContentsMargins(8, 0, 0, 0);
    FStatusBar->addWidget(FListNote);
    // An empty widget that takes the free width and so pushes the contact entries to the right end
    // of the bar.
    auto *spacer = new QWidget(FStatusBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FStatusBar->addWidget(spacer);
    FContactCaption = new QLabel(QStringLiteral("Contact us  "), FStatusBar);
    FContactCaption->setObjectName(QStringLiteral("liSocialCaption"));
    FContactCaption->setEnabled(false); // drawn grey
    FStatusBar->addWidget(FContactCaption);
    FSocialEMail = AddMenuItem(this, FStatusBar, QStringLiteral("E-mail"), QStringLiteral("miSocialEMail"), {}, [] {
        // The product name is percent-encoded because a space or an ampersand in it would
        // otherwise break the subject part of the link.
        OpenLink(QStringLiteral("mailto:") + QString::fromLatin1(SupportEMail) + QStringLiteral("?subject=")
                 + QString(QUrl::toPercentEncoding(ProductName)));
    });
    FSocialEMail->setToolTip(QString::fromLatin1(SupportEMail));
    auto *tail = new QWidget(FStatusBar);
    tail->setFixedWidth(16);
    FStatusBar->addWidget(tail);
    FRootLayout->addWidget(FStatusBar);

    // Created here but not shown: ExecuteConverter shows it while a job runs and hides it at the
    // end. A click on it brings the window back to the front.
    FTrayInfo = new QSystemTrayIcon(this);
    // A tray icon needs a picture to be seen, so a toolbar icon steps in when the window has none
    // at this point.
    FTrayInfo->setIcon(windowIcon().isNull() ? ToolbarIcon(QStringLiteral("copy")) : windowIcon());
    connect(FTrayInfo, &QSystemTrayIcon::activated, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(FTrayInfo, &QSystemTrayIcon::messageClicked, this, [this] { FTrayInfo->hide(); });

    // edFilterChange writes to this object without a check, so it has to exist before FormCreate
    // calls FillFilter. OnFilterRequest lends it out, and the form stays its owner.
    FFilter = std::make_unique<TFilterProperties>();

    // The desktop settings are also saved when the session ends or the
    // application quits without closing the window.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // SaveSettings may therefore run more than once in one exit, for example from closeEvent
        // and again from aboutToQuit. Saving has to stay repeatable for that reason.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { SaveSettings(); });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { SaveSettings(); });
    }
}

TSubMainForm::~TSubMainForm()
{
    // The callbacks registered in the constructor capture this window, so they are withdrawn
    // before it goes. The same holds for the message bus subscriptions below.
    ClearProgramQuitRequest(this);
    ClearOnJobsRunningChanged(this);
    if (MessageBus)
        MessageBus->Unsubscribe(this);
    // Child widgets are deleted by the base class destructor, after members such as FFilter are
    // gone. Cutting the connection keeps a late index change of the dying combo from reaching
    // edFilterChange.
    if (FFilterCombo)
        FFilterCombo->disconnect(this);
}

// Falls back to a fixed name so that the title is never empty. SetTitleSubject uses the same text
// to find out whether the subject is just the program.
QString TSubMainForm::ProgramTitle()
{
    const QString title = QApplication::applicationDisplayName();
    return title.isEmpty() ? QStringLiteral("Tarrowind") : title;
}

void TSubMainForm::SetTitleSubject(const QString &Name)
{
    // As desktop programs do: what is open, then the program. A title that
    // ends with the program's name gets no second one from the platform.
    const QString program = ProgramTitle();
    // An open "a.eml" gives "a.eml — " followed by the program title. An empty name, or one equal
    // to the title, gives the title alone, so the name does not appear twice.
    setWindowTitle(Name.isEmpty() || Name == program ? program : DisplayFileName(Name) + QStringLiteral(" \u2014 ") + program);
}

// Second stage of construction, run once the scheme and the settings can be read. The toolbar and
// the filter are built before LoadLanguage, because its LanguageChanged translates what is there
// and measures the toolbar again.
void TSubMainForm::FormCreate()
{
    // The scheme says whether a video exists.
    FVideo->setVisible(SchemeNode(QStringLiteral("video")) != nullptr);
    SetTitleSubject(QString());

    // The help module owns these actions and the window merely lists them. The language menu is
    // filled further down, after the language has been chosen.
    if (TDataModuleHelp *help = DataModuleHelp()) {
        for (QAction *a : help->pmHelp()->actions())
            FHelpMenu->addAction(a);
        if (CurrentProjectData)
            CurrentProjectData->CheckCommandKeys();
        help->UpdateCmdParams();
    }
    RegisterFileCheckedDispose();
    if (MessageBus) {
        MessageBus->Subscribe(QStringLiteral("language.change"), TMessageBusClientEvent(this, &TSubMainForm::OnLanguageChange));
        MessageBus->Subscribe(QStringLiteral("filter.request"), TMessageBusClientDataEvent(this, &TSubMainForm::OnFilterRequest));
    }
    // The base of all zoom sizes, taken once so that rounding does not add up over several steps.
    // pointSizeF gives -1 for a font set in pixels, and the lower bound of 1 keeps the later
    // product positive.
    FInitFontSize = qMax(1, qRound(FTreePanel->font().pointSizeF()));

    BuildConvertToolbar();
    FillFilter();
    if (IXMLIni *ini = CurrentDesktopIni()) {
        // The fallback placement is four fifths of the free screen area, centred. For 1920 by 1040
        // that is 1536 by 832 at about (191, 103). Without a primary screen a size of 1280 by 800
        // is assumed.
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect(0, 0, 1280, 800);
        const QSize size(screen.width() * 4 / 5, screen.height() * 4 / 5);
        const QRect def(screen.center() - QPoint(size.width() / 2, size.height() / 2), size);
        LoadFormPlacement(this, def, *ini, KeyDesktop);
    }
    LoadLanguage();
    if (TDataModuleHelp *help = DataModuleHelp()) {
        help->FillLangMenu();
        help->Translate();
    }
    // Paused work can be taken up only if its file exists. This is looked up once at start, and
    // ContinuePausedWork checks the contents when it is chosen.
    FContinueWork->setEnabled(PathExists(UserDataFolder() + QStringLiteral("/Work.xml")));
    TCustomConverterForm::FormCreate();

    // Queued, so it runs when control is back in the event loop and the code that called
    // FormCreate has finished. The toolbar is then measured again before AfterShow.
    QMetaObject::invokeMethod(
        this,
        [this] {
            GuardedCall([this] {
                ArrangeToolbars();
                AfterShow();
            });
        },
        Qt::QueuedConnection);
}

// --- The converter toolbar --------------------------------------------------

QList<QAction *> TSubMainForm::RowCommands() const
{
    QList<QAction *> commands;
    for (QAction *item : FConvert->actions()) {
        // The Node test leaves out toolbar items that stand for no converter, such as Report, and
        // hidden items are skipped as well. The type test drops separators and the caption label.
        if (auto *converter = qobject_cast<TConverterItem *>(item); converter && converter->Node && converter->isVisible())
            commands << converter;
        if (QMenu *menu = item->menu())
            for (QAction *sub : menu->actions())
                if (auto *converter = qobject_cast<TConverterItem *>(sub); converter && converter->Node)
                    commands << converter;
    }
    // Print has no scheme node, so the loop above passes it over and it is added by hand. The
    // contains test keeps it from being listed twice.
    if (FPrint && !commands.contains(FPrint))
        commands << FPrint;
    return commands;
}

// With a null Node the item gets neither an icon nor a click handler. AddConverterItems uses this
// for buttons that just open a menu.
TConverterItem *TSubMainForm::MakeConverterItem(TxmlNode *Node, const QString &Caption)
{
    auto *item = new TConverterItem(FConvert);
    item->setText(Caption);
    item->Node = Node;
    if (Node) {
        const QString image = Node->GetValues(QStringLiteral("image"));
        // The icon is set only if the named resource exists, so a scheme that names an unknown
        // image yields a button with text alone.
        if (!image.isEmpty() && !ToolbarIconResource(image).isEmpty())
            item->setIcon(ToolbarIcon(image));
        // The lambda keeps the bare node pointer, so the scheme tree has to live as long as the
        // toolbar's actions.
        connect(item, &QAction::triggered, this, [this, Node] { ConverterItemClick(Node); });
    }
    return item;
}

// Works in two modes: without SubMenu the nodes become toolbar buttons, with one they become
// entries of that menu. It calls itself for nested "convert" nodes. Nodes other than "convert" and
// "separator" are ignored.
void TSubMainForm::AddConverterItems(TxmlNode *Parent, QMenu *SubMenu)
{
    for (TxmlNode *child : Parent->Children()) {
        if (child->IsName(QStringLiteral("separator"))) {
            if (SubMenu)
                SubMenu->addSeparator();
            else
                FConvert->addSeparator();
            continue;
        }
        if (!child->IsName(QStringLiteral("convert")))
            continue;
        const QString caption = child->GetValues(QStringLiteral("name"));
        const bool hasChildren = child->FindNode(QStringLiteral("convert")) != nullptr;
        if (SubMenu) {
            QAction *a = SubMenu->addAction(caption);
            const QString image = child->GetValues(QStringLiteral("image"));
            if (!image.isEmpty() && !ToolbarIconResource(image).isEmpty())
                a->setIcon(ToolbarIcon(image));
            // Inside a menu an entry with children only opens its submenu and gets no click of its
            // own, unlike a toolbar button, which can do both.
            if (hasChildren) {
                auto *menu = new QMenu(caption, SubMenu);
                a->setMenu(menu);
                AddConverterItems(child, menu);
            } else {
                connect(a, &QAction::triggered, this, [this, child] { ConverterItemClick(child); });
            }
            continue;
        }
        // A button with children runs something itself only if it has a "value". With a value it
        // gets a separate arrow for the menu; without one the whole button opens the menu.
        const bool runs = !hasChildren || !child->GetValues(QStringLiteral("value")).isEmpty();
        TConverterItem *item = MakeConverterItem(runs ? child : nullptr, caption);
        // Set here even when null was passed above: the item then knows its node, but a click on
        // it starts no conversion.
        item->Node = child;
        if (hasChildren) {
            auto *menu = new QMenu(caption, this);
            item->setMenu(menu);
            AddConverterItems(child, menu);
        }
        const QString group = child->GetValues(QStringLiteral("group"));
        // The toolbar creates the button when the action is added, so widgetForAction further down
        // would find nothing before this call.
        FConvert->addAction(item);
        // Items that name the same group are collected in one group object of the toolbar; an item
        // without a group stands by itself.
        if (!group.isEmpty())
            FConvert->Groups().Get(group)->Add(item);
        if (hasChildren)
            if (auto *button = qobject_cast<QToolButton *>(FConvert->widgetForAction(item)))
                button->setPopupMode(runs ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    }
}

// Fills the toolbar in a fixed order: caption, converters, Print, Report, extras, and then the
// Process menu made from the result. A scheme without "converters" leaves all of these out, Print
// and Report included.
void TSubMainForm::BuildConvertToolbar()
{
    TxmlNode *converters = SchemeNode(QStringLiteral("converters"));
    if (!converters)
        return;
    if (CurrentProjectData && CurrentProjectData->CanPause())
        FContinueWork->setVisible(true);
    // Repainting is held back while the buttons are added one by one, and must be switched on
    // again at the end of the method.
    FConvert->setUpdatesEnabled(false);
    if (!ConvertCaption.isEmpty()) {
        auto *label = new QLabel(ConvertCaption, FConvert);
        label->setObjectName(QStringLiteral("liConvert"));
        FConvertLabel = FConvert->addWidget(label);
    }
    AddConverterItems(converters, nullptr);
    bool printable = false;
    try {
        // CanPrint builds a set of job options as a trial, which is why it can throw at this early
        // point.
        printable = CanPrint();
    } catch (const std::exception &) {
        // Job options that cannot print mean no Print button, not a window
        // that fails to open.
        printable = false;
    }
    if (printable) {
        FConvert->addAction(new TWideSeparatorItem(FConvert));
        auto *item = new TConverterItem(FConvert);
        item->setText(QStringLiteral("Print"));
        item->setObjectName(QStringLiteral("miPrint"));
        item->setIcon(ToolbarIcon(QStringLiteral("print")));
        connect(item, &QAction::triggered, this, [this] { GuardedCall([this] { PrintFiles(); }); });
        FConvert->addAction(item);
        FPrint = item;
    }
    if (ReportFileExists()) {
        auto *item = new TConverterItem(FConvert);
        item->setText(QStringLiteral("Report"));
        item->setObjectName(QStringLiteral("miReport"));
        item->setIcon(ToolbarIcon(QStringLiteral("report")));
        connect(item, &QAction::triggered, this, [this] { GuardedCall([this] { RunReport(); }); });
        FConvert->addAction(item);
        FReport = item;
        // Report definitions whose registrations are missing cannot run:
        // the button says so instead of the start-up failing.
        if (!TPMReportProperties::CheckReportCorrect()) {
            item->setEnabled(false);
            item->setToolTip(QStringLiteral("ReportSource class not defined"));
        }
    }
    // Has to run before the Process menu is made, so that whatever it adds is mirrored there too.
    AddToolbarExtras();
    // With exactly two actions, for example the caption and a single converter, the second one is
    // drawn bold as the obvious choice.
    if (FConvert->actions().size() == 2)
        if (QWidget *w = FConvert->widgetForAction(FConvert->actions().at(1))) {
            QFont f = w->font();
            f.setBold(true);
            w->setFont(f);
        }
    // The Process menu mirrors the toolbar's buttons.
    for (QAction *a : FConvert->actions()) {
        if (a->isSeparator() || qobject_cast<TWideSeparatorItem *>(a)) {
            FProcessMenu->addSeparator();
            continue;
        }
        // The caption label is text, not a command, so it gets no menu entry.
        if (a == FConvertLabel)
            continue;
        // The entry is an action of its own: icon, text and enabled state are copied once and do
        // not follow later changes of the button. A submenu, in contrast, is shared, and a click
        // is passed on to the button's action.
        QAction *mirror = FProcessMenu->addAction(a->icon(), a->text());
        mirror->setEnabled(a->isEnabled());
        if (a->menu())
            mirror->setMenu(a->menu());
        else
            connect(mirror, &QAction::triggered, a, &QAction::trigger);
    }
    FConvert->setUpdatesEnabled(true);
    // Measures the finished row, since the buttons' widths are known only now.
    ArrangeToolbars();
}

// The entry point for converter clicks: rests the controls, runs the job and hands the keyboard
// focus back. The focus has to be noted first, because disabling a widget takes its focus away.
void TSubMainForm::ConverterItemClick(TxmlNode *Node)
{
    // The window's controls rest while the job runs; its own windows (the
    // wizard, the questions, the progress with Cancel) stay usable.
    // The control that had the keys gets them back (the list after Delete
    // by its key: the next row takes the next key), unless the job's end
    // took it away.
    const QPointer<QWidget> focused = isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    // Must be matched by the release after the job. A job that reports itself as running adds a
    // second rest through the jobs callback, and the count lets the two overlap.
    SetControlsEnabled(false);
    GuardedCall([&] { RunConverter(Node); });
    SetControlsEnabled(true);
    GiveKeysBack(focused);
}

// Returns the focus at once if no modal window is open, and otherwise when that window has closed.
// Focused is a guarded pointer: a widget deleted by the job reads as null and is skipped.
void TSubMainForm::GiveKeysBack(const QPointer<QWidget> &Focused)
{
    // Captures the pointer by value because it may run long after this method has returned.
    // Visibility and enabled state are tested at that moment, not now.
    const auto giveBack = [Focused] {
        if (Focused && Focused->isVisible() && Focused->isEnabled())
            Focused->setFocus(Qt::OtherFocusReason);
    };
    if (!QApplication::activeModalWidget()) {
        giveBack();
        return;
    }
    // The question whether to quit, still open as the job ended: its No
    // gives the keys back (else the window's first control would take
    // them as it is active again). Another window the job's end opened (a
    // box that tells something) gives them back as it closes.
    if (DeferWhileQuitAsked(giveBack))
        return;
    // The zero timer lets the dialog finish closing first; otherwise the window's own activation
    // could move the focus again. The connection serves one closing and then removes itself.
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        connect(dialog, &QDialog::finished, this, [giveBack] { QTimer::singleShot(0, giveBack); },
                Qt::SingleShotConnection);
}

// Rests or releases the controls in nested pairs; only the outermost pair has an effect. A
// converter click counts 1, the job's start 2, its end 1, and the release in ConverterItemClick 0,
// which restores the window.
void TSubMainForm::SetControlsEnabled(bool Enabled)
{
    FRestCount += Enabled ? -1 : 1;
    // A release without a matching rest stops at 0, so it cannot cancel out the next real rest.
    if (FRestCount < 0)
        FRestCount = 0;
    // Only widgets and actions enabled at this moment are noted and switched off, so whatever was
    // disabled before stays disabled afterwards. Something noted here that other code disables
    // during the rest is enabled again at its end.
    if (!Enabled && FRestCount == 1) {
        // The menu bar stays, with only the way to quit in reach; the
        // window's own shortcuts rest with their actions.
        for (QObject *child : children())
            if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow() && w != FMenuBar && w->isEnabled()) {
                w->setEnabled(false);
                FRestedWidgets << w;
            }
        QList<QAction *> all = actions();
        all += FMenuBar->actions();
        all += FFileMenu->actions();
        // Exit and the File menu that holds it are left out, which keeps quitting possible during
        // a job. Separators have nothing to switch.
        for (QAction *a : std::as_const(all))
            if (a != FExit && a != FFileMenu->menuAction() && a->isEnabled() && !a->isSeparator()) {
                a->setEnabled(false);
                FRestedActions << a;
            }
    } else if (Enabled && FRestCount == 0) {
        // The lists hold guarded pointers, since a job may delete widgets or actions in the
        // meantime; those are skipped.
        for (const QPointer<QWidget> &w : std::as_const(FRestedWidgets))
            if (w)
                w->setEnabled(true);
        for (const QPointer<QAction> &a : std::as_const(FRestedActions))
            if (a)
                a->setEnabled(true);
        FRestedWidgets.clear();
        FRestedActions.clear();
    }
}

// Makes the panel at least as wide as the visible buttons ask for. It must be called again
// whenever texts or buttons change, as LanguageChanged does after translating.
void TSubMainForm::ArrangeToolbars()
{
    int width = 0;
    for (QAction *a : FConvert->actions())
        if (QWidget *w = FConvert->widgetForAction(a); w && a->isVisible())
            width += w->sizeHint().width();
    // Three visible buttons of 60 pixels lead to 180 + 5 + 4 = 189.
    FConvertPanel->setMinimumWidth(width + 5 + 4);
}

// --- The filter -------------------------------------------------------------

void TSubMainForm::FillFilter()
{
    // Keeps each added entry from calling edFilterChange through the combo's signal. The method
    // calls it once itself when the list is complete.
    const QSignalBlocker blocker(FFilterCombo);
    // The combo stores plain pointers to the filter items, and clear does not delete what they
    // point to. They are freed first, so that refilling on a language change does not pile them
    // up.
    for (int i = 0; i < FFilterCombo->count(); ++i)
        delete FFilterCombo->itemData(i).value<QObject *>();
    FFilterCombo->clear();
    QStringList all;
    int supported = -1;
    if (TxmlNode *filter = SchemeNode(QStringLiteral("filter"))) {
        for (TxmlNode *child : filter->Children()) {
            if (!child->IsName(QStringLiteral("item")))
                continue;
            const QString ext = child->GetValues(QStringLiteral("ext"));
            auto *item = new TFileFilterItem(FFilterCombo);
            item->SetFilter(ext);
            // An ext of "eml;msg" first becomes "*.eml;msg" and then "*.eml;*.msg". The item
            // itself keeps the bare list without stars.
            QString masks = QStringLiteral("*.") + ext;
            masks.replace(u';', QStringLiteral(";*."));
            const QString name = child->GetValues(QStringLiteral("name"));
            const QString caption = name.isEmpty() ? masks : Tr(name.toUtf8().constData()) + QStringLiteral(" (") + masks + u')';
            FFilterCombo->addItem(caption, QVariant::fromValue<QObject *>(item));
            if (!ext.isEmpty())
                all << ext;
        }
    }
    // Offered only if the scheme brings more than one entry; with a single one it would repeat
    // that entry.
    if (!all.isEmpty() && FFilterCombo->count() > 1) {
        auto *item = new TFileFilterItem(FFilterCombo);
        item->SetFilter(all.join(u';'));
        supported = FFilterCombo->count();
        FFilterCombo->addItem(Tr("All supported files"), QVariant::fromValue<QObject *>(item));
    }
    auto *item = new TFileFilterItem(FFilterCombo);
    item->SetFilter(QStringLiteral("*"));
    FFilterCombo->addItem(Tr("All files") + QStringLiteral(" (*.*)"), QVariant::fromValue<QObject *>(item));
    // Starts with "All supported files" if it exists, otherwise with the first entry. Without any
    // scheme entries that is "All files", so there is always something to select.
    FFilterCombo->setCurrentIndex(supported >= 0 ? supported : 0);
    edFilterChange();
}

// Copies the chosen extensions into FFilter. This happens even if no list is open yet, because a
// frame can fetch the filter later through the "filter.request" message.
void TSubMainForm::edFilterChange()
{
    const int index = FFilterCombo->currentIndex();
    if (index < 0)
        return;
    auto *item = qobject_cast<TFileFilterItem *>(FFilterCombo->itemData(index).value<QObject *>());
    if (!item)
        return;
    FFilter->SetExtensions(item->Filter());
    if (BrowseFrame())
        FilterChanged();
}

void TSubMainForm::FilterChanged()
{
    if (TBrowseFrame *frame = BrowseFrame())
        frame->FilterChanged(FFilter.get());
}

void TSubMainForm::LanguageChanged()
{
    const int index = FFilterCombo->currentIndex();
    {
        const QSignalBlocker blocker(FFilterCombo);
        FillFilter();
        if (index >= 0 && index < FFilterCombo->count())
            FFilterCombo->setCurrentIndex(index);
    }
    // The translated texts have other widths, so the toolbar is measured after the translation and
    // not before.
    Translate();
    ArrangeToolbars();
}

void TSubMainForm::OnLanguageChange(IMessageBusEx *, const QString &, const QVariant &)
{
    GuardedCall([this] { LanguageChanged(); });
}

// Answers by writing into the sender's own request structure, which therefore has to live for the
// length of the call. The filter handed out still belongs to the form and must not be deleted.
void TSubMainForm::OnFilterRequest(IMessageBusEx *, const QString &, void *Data)
{
    if (auto *request = static_cast<TFilterRequest *>(Data))
        request->Filter = FFilter.get();
}

void TSubMainForm::RegisterFileCheckedDispose()
{
    if (MessageBus)
        MessageBus->Inscribe(QStringLiteral("file.checked"), &DisposeCheckFileData);
}

// The window's own setting comes first, then the setting shared under the organisation's name. If
// both are empty, the current language stays.
void TSubMainForm::LoadLanguage()
{
    QString language;
    if (IXMLIni *ini = CurrentDesktopIni(); ini && ini->OpenKey(KeyDesktop, false))
        language = ini->ReadString(QStringLiteral("language"), QString());
    if (language.isEmpty())
        language = QSettings(QStringLiteral("Halvenport"), QString()).value(QStringLiteral("language")).toString();
    // Cuts a locale name down to its language, so "de_AT" becomes "de". The comparison below then
    // avoids loading a language that is already in use.
    language = language.left(2);
    if (!language.isEmpty() && language != TGetText::Instance().CurrentLanguage())
        TGetText::Instance().UseLanguage(language);
    // Called even if the language did not change, because the texts built so far still need their
    // first translation and measuring.
    LanguageChanged();
}

// --- Favourites ---------------------------------------------------------------

QList<TFavoriteItem *> TSubMainForm::FavoriteItems() const
{
    // The bar itself is the list of favourites, in the order shown. No second list exists that
    // would have to be kept in step.
    QList<TFavoriteItem *> out;
    for (QAction *a : FFavoriteBar->actions())
        if (auto *f = qobject_cast<TFavoriteItem *>(a))
            out << f;
    return out;
}

// Adds a favourite to the bar and to the F4 menu. The XML node stays linked to the item, so that
// deleting the favourite can also remove it from the settings.
QAction *TSubMainForm::AddFavoriteItem(const IXMLNodePtr &Node)
{
    // The number the new item will have, counted before it is added. With two favourites present n
    // is 3 and the shortcut Alt+3; from the tenth on there is none.
    const int n = int(FavoriteItems().size()) + 1;
    auto *item = new TFavoriteItem(this);
    item->Node = Node;
    item->setText(Node->GetValues(QStringLiteral("caption")));
    item->setToolTip(Node->GetValues(QStringLiteral("path")));
    item->setIcon(ToolbarIcon(QStringLiteral("pin")));
    if (n < 10)
        item->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + n)));
    // Captions are the user's own: never translated.
    SetTranslationIgnored(item);
    connect(item, &QAction::triggered, this, [this, item] {
        GuardedCall([&] { GoToFavorite(item->Node); });
    });
    FFavoriteBar->addAction(item);
    FFavMenu->addAction(item);
    return item;
}

// Adds to what is already in the bar without clearing it first, so it must run only once. The
// first-show mark in showEvent sees to that.
void TSubMainForm::LoadFavorites(IXMLIni &Ini)
{
    if (!Ini.OpenKey(KeyFavorites, false))
        return;
    const IXMLNodePtr key = Ini.GetCurrent();
    if (!key)
        return;
    for (int i = 0; i < key->Count(); ++i) {
        const IXMLNodePtr node = key->GetNode(i);
        if (node && node->GetName().compare(QStringLiteral("favorite"), Qt::CaseInsensitive) == 0)
            AddFavoriteItem(node);
    }
}

// Closes the gap after a deletion: when the second of three favourites goes, the third moves from
// Alt+3 to Alt+2. Items after the ninth get an empty shortcut.
void TSubMainForm::RenumberFavorites()
{
    const QList<TFavoriteItem *> items = FavoriteItems();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setShortcut(i < 9 ? QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)) : QKeySequence());
}

void TSubMainForm::FavoriteMenuRequested(const QPoint &Pos)
{
    // A click on a free spot, the separator or "Add Favorite" yields no favourite here, and no
    // menu appears.
    auto *item = qobject_cast<TFavoriteItem *>(FFavoriteBar->actionAt(Pos));
    if (!item)
        return;
    FCurrentFavItem = item;
    QMenu menu(this);
    QAction *del = menu.addAction(Tr("Delete"));
    // exec runs its own event loop, in which the favourite could be deleted. The guarded pointer
    // turns null in that case and nothing is deleted twice.
    QPointer<TFavoriteItem> guard = item;
    if (menu.exec(FFavoriteBar->mapToGlobal(Pos)) == del && guard)
        miFavDeleteClick(guard);
}

// Removes the favourite from the settings tree, from the bar and from the menu, and then frees it.
// The numbers are assigned afterwards, and the settings are written at once instead of at the end
// of the program.
void TSubMainForm::miFavDeleteClick(TFavoriteItem *Item)
{
    if (!Item)
        return;
    if (Item->Node) {
        // Takes the node out of the settings tree before the item drops its reference. Without
        // this step the favourite would be back at the next start.
        Item->Node->Remove();
        Item->Node.reset();
    }
    FFavoriteBar->removeAction(Item);
    FFavMenu->removeAction(Item);
    delete Item;
    RenumberFavorites();
    if (IXMLIni *ini = CurrentDesktopIni())
        ini->Flush();
}

// --- Zoom -------------------------------------------------------------------

int TSubMainForm::ZoomPosition() const
{
    return FZoom->value();
}

// Moves the slider without announcing a font size. The flag makes barZoomChange return at once,
// and the tooltip is therefore set here.
void TSubMainForm::SetZoomPosition(int Position)
{
    FZoomFromCode = true;
    FZoom->setValue(Position);
    // Reads the value back because the slider limits it to its range: a position beyond the
    // maximum shows the maximum.
    FZoom->setToolTip(QStringLiteral("%1%").arg(FZoom->value()));
    FZoomFromCode = false;
}

void TSubMainForm::miZoomInClick()
{
    // Stops at the slider's lower end, and miZoomOutClick does the same at the upper one. The
    // change travels on through valueChanged to barZoomChange.
    FZoom->setValue(qMax(FZoom->minimum(), FZoom->value() - ZoomStep));
}

void TSubMainForm::miZoomOutClick()
{
    FZoom->setValue(qMin(FZoom->maximum(), FZoom->value() + ZoomStep));
}

void TSubMainForm::barZoomChange(int Position)
{
    if (FZoomFromCode)
        return;
    FZoom->setToolTip(QStringLiteral("%1%").arg(Position));
    // Reckons from the size at start, not from the current one. With a start size of 10, position
    // 120 gives 12, and returning to 100 gives exactly 10 again.
    const int size = qRound(double(FInitFontSize) * Position / 100.0);
    if (MessageBus)
        MessageBus->Publish(QStringLiteral("gui.font.size"), QVariant(size));
}

void TSubMainForm::SetFileCount(int Count)
{
    FFileCount->setText(QString::number(Count));
}

// The list's least width the user's drag left (0: the window's rule);
// SubMainPanes.cpp.
int KeptListLeastWidth(const QObject *Form);
void KeepListLeastWidth(QObject *Form, int Width);

// --- The preview panel -------------------------------------------------------

TInfoLayout TSubMainForm::InfoLayout() const
{
    // The splitter's orientation is the one record of the layout, so layout and display cannot
    // drift apart. Side by side means right, one above the other means bottom.
    return FMainSplitter->orientation() == Qt::Horizontal ? ilRight : ilBottom;
}

// Puts a preview frame into the info panel and shows the panel. A null frame changes nothing, so a
// window without a preview keeps the panel hidden.
void TSubMainForm::SetInfoFrameWidget(TInfoFrame *Frame, bool WithLayoutSwitch)
{
    if (!Frame)
        return;
    FInfoLayout->addWidget(Frame);
    Frame->SetSplitter(FMainSplitter);
    FInfoPanel->show();
    // The layout buttons are made once, in the toolbar of the first frame that asks for them.
    // LoadInfoLayout later reads a saved layout only if they exist.
    if (WithLayoutSwitch && !FInfoLayoutToolbarFrame) {
        FInfoLayoutToolbarFrame = new TInfoLayoutToolbarFrame(Frame->ToolbarPanel());
        if (auto *layout = Frame->ToolbarPanel()->layout())
            layout->addWidget(FInfoLayoutToolbarFrame);
        Frame->ToolbarPanel()->show();
        connect(FInfoLayoutToolbarFrame->miLayoutBottom(), &QAction::triggered, this,
                [this] { GuardedCall([this] { SwitchInfoLayout(ilBottom); }); });
        connect(FInfoLayoutToolbarFrame->miLayoutRight(), &QAction::triggered, this,
                [this] { GuardedCall([this] { SwitchInfoLayout(ilRight); }); });
        FInfoLayoutToolbarFrame->ShowLayout(InfoLayout());
    }
    // Sets the same layout once more, because this is where the panel gets its size and the frame
    // its alignment.
    SwitchInfoLayout(InfoLayout());
}

// Turns the splitter and gives the preview its default size for the new direction. That size is
// also recorded as the wanted one, so a size loaded from the settings must be applied after this
// call.
void TSubMainForm::SwitchInfoLayout(TInfoLayout Layout)
{
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1280, 800);
    FMainSplitter->setOrientation(Layout == ilRight ? Qt::Horizontal : Qt::Vertical);
    FInfoLayout->setContentsMargins(Layout == ilRight ? 1 : 0, Layout == ilRight ? 0 : 1, 0, 0);
    // Width or height of the whole splitter, depending on which one the two panes now share.
    const int total = Layout == ilRight ? FMainSplitter->width() : FMainSplitter->height();
    // Below the list the preview takes a little more than half: a third of
    // a screen's height leaves no room for a message's header and body.
    if (Layout == ilRight) {
        const int info = DefaultInfoWidth();
        FWantInfo = info;
        // The list should get twice the preview's width, as far as there is room. With a total of
        // 1000 and a preview of 300 its minimum is 600; with a total of 500 it is 200, and it does
        // not drop below 40.
        SetSplitterExtent(FMainSplitter, info, qMin(2 * info, qMax(40, total - info)));
        ApplyPaneWidths();
    } else {
        // With a screen height of 900 and a total of 600, this is the larger of 300 and 330. The
        // list's minimum is then 330 * 9 / 11 = 270, so the two split the height 11 to 9.
        const int info = qMax(screen.height() / 3, total * 11 / 20);
        FWantInfoHeight = info;
        SetSplitterExtent(FMainSplitter, info, info * 9 / 11);
    }
    if (TInfoFrame *frame = InfoFrame())
        frame->SetAlignment(Layout == ilRight ? faRight : faBottom);
    if (FInfoLayoutToolbarFrame)
        FInfoLayoutToolbarFrame->ShowLayout(Layout);
}

// Needs an existing preview frame. The saved layout is applied first, since it decides which of
// the two saved sizes counts and since switching sets default sizes.
void TSubMainForm::LoadInfoLayout(IXMLIni &Ini)
{
    TInfoFrame *frame = InfoFrame();
    if (!frame || !Ini.OpenKey(KeyDesktop, false))
        return;
    // Without the layout buttons the user could not change the layout back, so a saved one is
    // ignored. Values other than "right" and "bottom" leave it as it is.
    if (FInfoLayoutToolbarFrame) {
        const QString align = Ini.ReadString(QStringLiteral("InfoAlign"), QString());
        if (align.compare(QStringLiteral("right"), Qt::CaseInsensitive) == 0)
            SwitchInfoLayout(ilRight);
        else if (align.compare(QStringLiteral("bottom"), Qt::CaseInsensitive) == 0)
            SwitchInfoLayout(ilBottom);
    }
    // The entry holds width and height as in "320,410": 320 counts when the preview is on the
    // right, 410 when it is below. A missing or unreadable number is replaced by the panel's
    // present size.
    const QStringList size = Ini.ReadString(QStringLiteral("Info"), QString()).split(u',');
    bool okW = false, okH = false;
    const int w = size.value(0).trimmed().toInt(&okW);
    const int h = size.value(1).trimmed().toInt(&okH);
    const int extent = InfoLayout() == ilRight ? (okW ? w : FInfoPanel->width()) : (okH ? h : FInfoPanel->height());
    if (extent > 0) {
        // The saved size is the one wanted: a window too small for it now
        // shows less and gives it back when it grows.
        FLoadedInfoExtent = extent;
        if (InfoLayout() == ilRight) {
            SetWantedInfoWidth(extent);
        } else {
            SetSplitterExtent(FMainSplitter, extent, 40);
            SetWantedInfoHeight(extent);
        }
    }
    // Opening this key moves the ini's current position, so everything from the Desktop key has to
    // be read before this.
    if (Ini.OpenKey(QStringLiteral("Desktop\\Info"), false))
        frame->Load(Ini);
}

// Applies the size that LoadInfoLayout found, and returns false if there was none, so that the
// caller can choose its own.
bool TSubMainForm::RestoreInfoExtent()
{
    if (FLoadedInfoExtent <= 0)
        return false;
    if (InfoLayout() == ilRight) {
        // A wanted size that is already set takes precedence; the loaded one only fills the gap.
        if (FWantInfo <= 0)
            FWantInfo = FLoadedInfoExtent;
        // The width wanted, in a window that may be too narrow for it.
        ApplyPaneWidths();
    } else {
        if (FWantInfoHeight <= 0)
            FWantInfoHeight = FLoadedInfoExtent;
        SetSplitterExtent(FMainSplitter, FWantInfoHeight, 40);
        ApplyPaneWidths();
    }
    return true;
}

// --- Desktop settings ----------------------------------------------------------

void TSubMainForm::LoadDesktop(IXMLIni &Ini)
{
    FShowInterview = true;
    if (Ini.OpenKey(KeyDesktop, false)) {
        // The default of -1 stands for "nothing saved". FTreeWidthLoaded then stays false, and
        // showEvent works out a width from the window.
        const int tree = Ini.ReadInteger(QStringLiteral("TreeWidth"), -1);
        FTreeWidthLoaded = tree > 0;
        if (tree > 0) {
            QList<int> sizes = FSplitter->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            // With a total of 1033 and a saved width of 300 the right side gets 733. The lower
            // limit of 100 keeps it visible if the tree was saved wider than the window is now.
            FSplitter->setSizes({tree, qMax(100, total - tree)});
            SetWantedTreeWidth(tree);
        }
        KeepListLeastWidth(this, Ini.ReadInteger(QStringLiteral("ListLeast"), 0));
        const QString dragged = Ini.ReadString(QStringLiteral("DraggedLast"), QString());
        // An empty or unknown text counts as "no pane dragged". SaveDesktop writes exactly these
        // two words, or an empty text.
        FDraggedLast = dragged == QLatin1String("tree")      ? TDraggedPane::Tree
                       : dragged == QLatin1String("preview") ? TDraggedPane::Info
                                                             : TDraggedPane::None;
        // Missing on the first start and therefore true; SaveDesktop always writes false, so it is
        // true until the settings have been saved once.
        FShowInterview = Ini.ReadBool(QStringLiteral("ShowInterview"), true);
    }
    // Opens a key of its own, so all values under Desktop are read before it.
    LoadFavorites(Ini);
    if (TBrowseFrame *frame = BrowseFrame())
        frame->Load(Ini);
}

// Writes the window, the panes, the list and the preview, each under its key. Before each group of
// values its key is opened again, because the frames may move the ini's position while saving.
void TSubMainForm::SaveDesktop(IXMLIni &Ini)
{
    SaveFormPlacement(this, Ini, KeyDesktop);
    // The wanted widths are stored, not the present ones. A window that happens to be narrow at
    // closing therefore does not shrink the panes for good.
    if (Ini.OpenKey(KeyDesktop, true)) {
        // A hidden tree has no width of its own: the last one stays.
        if (FTreePanel->isVisibleTo(this) && FSplitter->sizes().value(0) > 0)
            Ini.WriteInteger(QStringLiteral("TreeWidth"), WantedTreeWidth());
        Ini.WriteInteger(QStringLiteral("ListLeast"), KeptListLeastWidth(this));
        Ini.WriteString(QStringLiteral("DraggedLast"), FDraggedLast == TDraggedPane::Tree   ? QStringLiteral("tree")
                                                       : FDraggedLast == TDraggedPane::Info ? QStringLiteral("preview")
                                                                                            : QString());
        Ini.WriteString(QStringLiteral("DefaultFolder"), DefaultFolder);
        Ini.WriteString(QStringLiteral("language"), TGetText::Instance().CurrentLanguage());
        Ini.WriteBool(QStringLiteral("ShowInterview"), false);
    }
    if (TBrowseFrame *frame = BrowseFrame())
        frame->Save(Ini);
    if (TInfoFrame *frame = InfoFrame(); frame && frame->Splitter()) {
        if (Ini.OpenKey(KeyDesktop, true)) {
            // The preview's own size only beside a list: alone it fills the
            // window, and the size it had beside the list stays saved.
            if (FPages->isVisibleTo(this))
                Ini.WriteString(QStringLiteral("Info"), QStringLiteral("%1,%2")
                                                            .arg(WantedInfoWidth(FInfoPanel->width()))
                                                            .arg(WantedInfoHeight(FInfoPanel->height())));
            if (FInfoLayoutToolbarFrame)
                Ini.WriteString(QStringLiteral("InfoAlign"),
                                InfoLayout() == ilRight ? QStringLiteral("right") : QStringLiteral("bottom"));
        }
        if (Ini.OpenKey(QStringLiteral("Desktop\\Info"), true))
            frame->Save(Ini);
    }
    // Writes everything in one go at the end; the steps before change the settings held in memory.
    Ini.Flush();
}

void TSubMainForm::SaveSettings()
{
    IXMLIni *ini = CurrentDesktopIni();
    if (!ini)
        return;
    // This also runs from the signals for session end and quit, where an exception must not pass
    // back through Qt. It is therefore caught here and shown as a message.
    try {
        SaveDesktop(*ini);
    } catch (const std::exception &e) {
        // A failure, told as one.
        if (NamesFailedFile(e))
            ShowFileFailure(QString(), QString(), e, QString(), this);
        else
            ShowMessage(QString::fromUtf8(e.what()), 1);
    }
}

// The first real showing loads the desktop settings, because only now do the panes have sizes to
// divide. Later showings change nothing here.
void TSubMainForm::showEvent(QShowEvent *Event)
{
    TCustomConverterForm::showEvent(Event);
    // Spontaneous events come from the window system, for example after minimising. Once the
    // settings have been saved on closing, nothing is loaded either.
    if (Event->spontaneous() || FSettingsSaved)
        return;
    static const char *const shownProperty = "_tarrowind_shown";
    if (property(shownProperty).toBool())
        return;
    // The mark is set before loading starts, so a nested show event cannot load a second time and
    // double the favourites.
    setProperty(shownProperty, true);
    GuardedCall([this] {
        // Loading sets FTreeWidthLoaded, which the next step depends on.
        if (IXMLIni *ini = CurrentDesktopIni())
            LoadDesktop(*ini);
        if (!FTreeWidthLoaded) {
            const QList<int> sizes = FSplitter->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            const int tree = DefaultTreeWidth(width());
            // If the window is still too narrow, the sizes stay as they are, but the width is
            // noted below as wanted and can be given later.
            if (total > tree)
                FSplitter->setSizes({tree, total - tree});
            FWantTree = tree;
        }
        FitToolbarRow();
        // The panes are told their widths once the window's first layout
        // is through.
        QTimer::singleShot(0, this, [this] {
            // Set only after the first layout, since the sizes before that are provisional and not
            // ones the user chose.
            FPanesShown = true;
            GuardedCall([this] { ApplyPaneWidths(); });
        });
        if (TBrowseFrame *frame = BrowseFrame())
            frame->ActiveChanged(true);
        if (TAnalytics *a = Analytics())
            a->sendEvent(QStringLiteral("main"), QStringLiteral("start"));
    });
}

void TSubMainForm::closeEvent(QCloseEvent *Event)
{
    // The close box while a job runs: the job stops first, on the user's
    // word, and the window closes once it has ended.
    if (JobsRunning() || QuitPending()) {
        // Closing is refused for now, and QuitProgram takes over. When the jobs have ended it
        // calls close again, and this event then arrives a second time and takes the normal way.
        Event->ignore();
        GuardedCall([this] { QuitProgram(true); });
        return;
    }
    SaveSettings();
    // Keeps a late show event from loading the desktop again over the state that was just saved.
    FSettingsSaved = true;
    if (TAnalytics *a = Analytics())
        a->sendEvent(QStringLiteral("main"), QStringLiteral("close"));
    // Accepted before and after the base class handler, so that whatever the base class does to
    // the event does not decide whether the window closes.
    Event->accept();
    TCustomConverterForm::closeEvent(Event);
    Event->accept();
}

void TSubMainForm::keyPressEvent(QKeyEvent *Event)
{
    // A main window does not close on Esc as a dialog would.
    if (Event->key() == Qt::Key_Escape) {
        Event->ignore();
        return;
    }
    TCustomConverterForm::keyPressEvent(Event);
}

void TSubMainForm::changeEvent(QEvent *Event)
{
    TCustomConverterForm::changeEvent(Event);
    if (Event->type() != QEvent::WindowStateChange)
        return;
    // On minimising, the preview's extent along the present layout is noted: its height below the
    // list, its width beside it. Any change to a state that is not minimised, maximising included,
    // goes to AppRestored.
    if (isMinimized() && FInfoPanel->isVisible())
        FInfoStoredSize = InfoLayout() == ilBottom ? FInfoPanel->height() : FInfoPanel->width();
    else if (!isMinimized())
        AppRestored();
}

// Gives the preview its size back after minimising. Without a visible preview or a noted size
// there is nothing to do.
void TSubMainForm::AppRestored()
{
    if (!FInfoPanel->isVisible() || FInfoStoredSize <= 0)
        return;
    // A wanted size for the present layout goes first. The size noted on minimising serves only if
    // there is none.
    if ((InfoLayout() == ilRight && FWantInfo > 0) || (InfoLayout() == ilBottom && FWantInfoHeight > 0))
        ApplyPaneWidths();
    else
        SetSplitterExtent(FMainSplitter, FInfoStoredSize, 40);
}

void TSubMainForm::pgMainActiveTabChange(int Index)
{
    // The frame of the tab that was active learns first that it is left.
    if (FActiveTab >= 0 && FActiveTab != Index)
        if (auto *old = qobject_cast<TBrowseFrame *>(FPages->widget(FActiveTab)))
            old->ActiveChanged(false);
    // Noted after the old frame was told, because the check above needs the previous index. A
    // negative value means that no tab was active yet.
    FActiveTab = Index;
    if (TBrowseFrame *frame = BrowseFrame())
        frame->ActiveChanged(true);
}

void TSubMainForm::ShellOpen(const QString &Path)
{
    // Opening a path never stops the window; a failure is told.
    GuardedCall([&] { ShellExecuteFile(Path); });
}

// --- Jobs -----------------------------------------------------------------------

void TSubMainForm::QuitProgram(bool Ask, std::function<void()> AfterClose)
{
    // The quit step may run long after this call, once the jobs have ended, so the window is held
    // by a guarded pointer. AfterClose runs even if the window is gone by then.
    const QPointer<TSubMainForm> self(this);
    const auto quit = [self, AfterClose] {
        if (self)
            self->close();
        if (AfterClose)
            AfterClose();
    };
    // A result of true means nothing stands in the way, and quitting happens right here. Otherwise
    // QuitAfterJobs has the step in hand for later.
    if (QuitAfterJobs(Ask, quit, this))
        quit();
}

// Runs one job from its scheme node: makes the options, gathers the files, checks them, opens the
// wizard and converts. Without Class the program's own options are used, with it those of another
// kind such as a report. Returns false when the job stops on the way; some failures come out as
// exceptions.
bool TSubMainForm::RunConverter(TxmlNode *Node, const TPropertiesFactory &Class)
{
    if (!Node)
        return false;
    // Decides three things further on: the settings key, the way files are gathered, and whether
    // the files are checked against the product.
    const bool programClass = !Class;
    const TPropertiesFactory &factory = programClass ? PropertiesClass : Class;
    if (!factory)
        throw Exception(QStringLiteral("PropertiesClass not defined"));
    std::unique_ptr<TCustomProperties> props = factory();
    if (!props)
        throw Exception(QStringLiteral("PropertiesClass not defined"));
    const QString key = PropertiesKey(*props, programClass);
    IXMLIni *ini = CurrentDesktopIni();
    // The options of the last job are loaded first. Verbosity and conversion type are set
    // afterwards, so the clicked converter wins over the type that was saved.
    if (ini && ini->OpenKey(key, false))
        props->LoadFromIni(*ini);
    props->SetLogVerbosity(TCustomProperties::lvDetail);
    if (TAnalytics *a = Analytics())
        a->sendEvent(QStringLiteral("convert"), Node->GetValues(QStringLiteral("value")));
    props->SetConvertTypeStr(Node->GetValues(QStringLiteral("value")));

    try {
        // This step may already put files into the list. If it leaves the list empty, the files
        // come from the browse frame further down.
        const bool ok = programClass ? CollectJobFiles(props.get()) : PrepareReportJob(props.get(), Node);
        if (!ok)
            return false;
    } catch (const EFileError &e) {
        ShowFileFailure(QString(), Tr("A file could not be read"), e, QString(), this);
        return false;
    }
    const QString wizard = TProjectData::FindWizard(Node);
    TxmlNode *extra = Node->FindNode(QStringLiteral("wizard"));
    const bool noFiles = Node->GetValues(QStringLiteral("options")).contains(QStringLiteral("nofiles"), Qt::CaseInsensitive);
    // A node with the option "nofiles" may run with an empty list. For all others the selection in
    // the frame is asked for, and the job ends if that yields nothing either.
    if (props->List()->Count() == 0 && !noFiles) {
        // The action's name for the question about files the list does not show; it has to be set
        // before PopulateJobList.
        FJobAction = Tr(Node->GetValues(QStringLiteral("name")).toUtf8().constData());
        PopulateJobList(props.get());
        if (props->List()->Count() == 0) {
            ShowMessage(Tr("No files selected"), 2);
            return false;
        }
    }
    if (programClass) {
        QString invalid;
        // The order matters: the destination is prepared only if the project accepts the files.
        // Either failure leads into the branch below.
        bool go = CurrentProjectData && CurrentProjectData->CanConvertFiles(*props->List(), invalid) && props->InitDestination();
        if (!go) {
            if (props->List()->Count() == 0)
                return false;
            // Names the file that was refused. If none was named, the first in the list stands for
            // the job.
            const QString file = invalid.isEmpty() ? props->List()->GetPath(0) : invalid;
            bool primary = false;
            if (TxmlNode *filter = SchemeNode(QStringLiteral("filter")))
                primary = filter->FindNodeByAttr(QStringLiteral("item"), QStringLiteral("primary"), QStringLiteral("true"));
            QString product;
            if (CurrentProjectData)
                CurrentProjectData->CanConvertFile(file, product);
            // Only "Ignore" carries on, and then with the files that are left after refiltering.
            // Any other answer ends the job.
            if (ShowInvalidProductDialog(file, product, primary) != mrIgnore)
                return false;
            CurrentProjectData->RefilterList(*props->List());
            if (props->List()->Count() == 0 || !props->InitDestination())
                return false;
        }
        FWasConverted = true;
        // Sent before the wizard opens, so that subscribers get hold of the options while they can
        // still be changed.
        if (MessageBus)
            MessageBus->Publish(QStringLiteral("properties.init"), ObjectToVariant(props.get()));
    } else if (!InitJobDestination(props.get())) {
        return false;
    }

    // The job log: made only now that the job will run, so that a job that
    // stops before leaves no log behind.
    bool result = false;
    // Phase 0 announces the start to the frames and must be followed by phase 1, on the error path
    // as well.
    NotifyFrames(0);
    try {
        if (RunWizardByName(wizard, props.get(), extra)) {
            // Saved as soon as the wizard is confirmed and before the job runs, so the user's
            // choices survive a job that fails. A cancelled wizard saves nothing.
            if (ini && ini->OpenKey(key, true))
                props->SaveToIni(*ini);
            const QString log = CreateJobLogFile(JobLogFolder(), ProductName);
            if (!log.isEmpty()) {
                props->SetLogFileName(log);
                props->SetLogVerbosity(TCustomProperties::lvDetail);
            }
            result = ExecuteConverter(Node, props.get());
        }
    } catch (...) {
        // Without this the frames would go on waiting for the end after an exception. The
        // exception itself is passed on to the caller.
        NotifyFrames(1);
        throw;
    }
    NotifyFrames(1);
    // This second saving happens after a run that ended without a file error, and can hold values
    // that changed during the job.
    if (result)
        SaveJobProperties(props.get());
    return result;
}

// Runs the job with the progress window that suits it, then deals with the destination, the log
// and the failed files. True means that the run ended without a file error being thrown, not that
// each file succeeded. Other exceptions pass through after the windows have closed.
bool TSubMainForm::ExecuteConverter(TxmlNode *, TCustomProperties *Properties)
{
    try {
        // Declared before the dialogs and therefore destroyed after them. The callbacks below hold
        // plain pointers to the dialogs, so they may be called only while Execute runs.
        TJobConverter converter(Properties);
        converter.SetController(std::make_shared<TGUITaskController>(Properties));
        converter.Progress().Load(QString::fromLatin1(Properties->ReadConvertTypeCmd()));
        // A report shows how far the folder's files are read, with Cancel;
        // the task reads and writes in the background meanwhile.
        std::unique_ptr<TReportProgressDialog> reportProgress;
        if (qobject_cast<TPMReportProperties *>(Properties)) {
            const QString folder = Properties->List()->Count() > 0 ? Properties->List()->GetPath(0) : QString();
            reportProgress = std::make_unique<TReportProgressDialog>(folder, Properties->Destination(), this);
            TReportProgressDialog *dialog = reportProgress.get();
            converter.OnInitTask = [dialog](TCustomTask &Task) {
                Task.OnProgress = [dialog](QObject *, int Percent, bool &Cancel) {
                    dialog->SetPercent(Percent);
                    // Adds the user's wish to a cancel that is already set, instead of overwriting
                    // it. The other callbacks follow the same rule.
                    Cancel = Cancel || dialog->CancelRequested();
                };
            };
            converter.OnProgress = [dialog](TCustomConverter *, int, bool &Cancel, int) {
                Cancel = Cancel || dialog->CancelRequested();
            };
        }
        // Copy, move and delete show their progress with Cancel (the bytes
        // of a large file too); a cancel stops the file being handled and
        // the job.
        std::unique_ptr<TFileOperationProgressDialog> progress;
        // The task comes into being only during Execute and may be gone before the dialog is. The
        // guarded pointer turns a late Cancel into a step without effect.
        QPointer<TBrannocTask> fileTask;
        if (auto *viewer = qobject_cast<TBrannocProperties *>(Properties); viewer && viewer->FileOpKind()) {
            progress = std::make_unique<TFileOperationProgressDialog>(*viewer->FileOpKind(), viewer->Destination(), this);
            TFileOperationProgressDialog *dialog = progress.get();
            // A cancel takes two ways: here straight to the task, which can break off inside a
            // large file, and through CancelRequested at the next progress report, which ends the
            // job.
            dialog->SetOnCancel([&fileTask] {
                if (fileTask)
                    fileTask->RequestCancel();
            });
            converter.OnInitTask = [dialog, &fileTask](TCustomTask &Task) {
                fileTask = qobject_cast<TBrannocTask *>(&Task);
                Task.OnProgress = [dialog](QObject *Sender, int, bool &Cancel) {
                    if (auto *task = qobject_cast<TBrannocTask *>(Sender))
                        dialog->SetFileBytes(task->BytesDone(), task->BytesTotal());
                    Cancel = Cancel || dialog->CancelRequested();
                };
            };
            converter.OnProgress = [dialog, Properties](TCustomConverter *, int Index, bool &Cancel, int Count) {
                // The index is held within the list, because the converter may report one past the
                // last file: with a Count of 5, index 5 becomes 4. The range needs a Count of at
                // least 1.
                dialog->SetProgress(Index, Count, Properties->List()->GetPath(qBound(0, Index, Count - 1)));
                Cancel = Cancel || dialog->CancelRequested();
            };
        }
        if (QSystemTrayIcon::isSystemTrayAvailable())
            FTrayInfo->show();
        // The progress windows go when the work ends, before any message
        // about its outcome.
        const auto workDone = [&] {
            if (reportProgress)
                reportProgress->WorkDone();
            if (progress)
                progress->WorkDone();
        };
        bool ok = false;
        try {
            ok = converter.Execute();
        } catch (...) {
            workDone();
            FTrayInfo->hide();
            throw;
        }
        workDone();
        FTrayInfo->hide();
        // The destination is opened only if the kind of job has a file destination, the user chose
        // it and at least one file was converted.
        if (Properties->PropertyOptions().testFlag(potFileDestination) && Properties->OpenDestination()
            && converter.ConvertedCount() > 0)
            OpenDestination(Properties->Destination());
        // A log in the default folder goes after a clean run; one that
        // recorded a failure stays for the user to read.
        const bool defaultFolder = !CurrentProjectData || !CurrentProjectData->GlobalOptions()
                                   || CurrentProjectData->GlobalOptions()->LogPathCmd().isEmpty();
        const QString log = Properties->LogFileName();
        // Three signs of failure are combined, because each can occur alone: the result of the
        // run, the errors in the log and the error counter of the options.
        const bool failed = !ok || (Properties->Log() && (Properties->Log()->Errors() > 0))
                            || Properties->LogInfo[liError] > 0;
        if (defaultFolder && !failed && !log.isEmpty()) {
            // The name is cleared before the file is deleted, so the failure message below cannot
            // offer a log that no longer exists.
            Properties->SetLogFileName(QString());
            RemoveFilePath(log);
        }
        // Files that failed are told now, with a way to the log.
        if (auto *viewer = qobject_cast<TBrannocProperties *>(Properties); viewer && viewer->FileOpKind())
            ShowFileOpFailures(*viewer->FileOpKind(), Properties->List()->Count(), viewer->Failures(),
                               Properties->LogFileName(), this);
        return true;
    } catch (const EFileError &e) {
        // A file the job could not write or read, told as every such
        // failure is.
        ShowFileFailure(QString(), Tr("A file could not be written or read"), e, QString(), this);
    }
    return false;
}

// A file is shown within its folder, and a folder is opened. If the path is neither, the folder
// above it is opened; the trailing slash is removed first, since otherwise the path itself would
// count as that folder.
void TSubMainForm::OpenDestination(const QString &Path)
{
    // By the bytes of the name (Qt's file classes would look at a
    // look-alike of a name that is no UTF-8).
    if (IsFilePath(Path))
        ShowFileInFolder(Path);
    else
        ShellOpen(IsFolderPath(Path) ? Path : ExtractPathAnySlash(ExcludeTrailingSlash(Path)));
}

// Writes only options that ask for it through SaveAfterConvert. A null pointer or a missing ini is
// passed over.
void TSubMainForm::SaveJobProperties(TCustomProperties *Properties)
{
    if (!Properties || !Properties->SaveAfterConvert())
        return;
    if (IXMLIni *ini = CurrentDesktopIni(); ini && ini->OpenKey(KeyProperties, true))
        Properties->SaveToIni(*ini);
}

// A report skips this step, because PrepareReportJob has already set its destination if it has a
// source; other options prepare their own and can stop the job.
bool TSubMainForm::InitJobDestination(TCustomProperties *Properties)
{
    if (qobject_cast<TPMReportProperties *>(Properties))
        return true;
    return Properties->InitDestination();
}

bool TSubMainForm::PrepareReportJob(TCustomProperties *Properties, TxmlNode *)
{
    if (qobject_cast<TPMReportProperties *>(Properties)) {
        QString source;
        ReportSource(source);
        // An empty source leaves the list empty, and RunConverter then asks the frame for the
        // selection. The base path is worked out after the path was added, since it depends on the
        // list.
        if (!source.isEmpty()) {
            Properties->List()->Add(source);
            Properties->List()->FindBasePath();
            Properties->SetDestination(QStringLiteral("Report"));
        }
    }
    return true;
}

// The scheme may name its own wizard for reports. If the node or the value is missing, the one
// called "report" is used.
void TSubMainForm::GetReportWizardName(QString &Name)
{
    const TxmlNode *report = SchemeNode(QStringLiteral("report"));
    Name = report ? report->GetValues(QStringLiteral("wizard")) : QString();
    if (Name.isEmpty())
        Name = QStringLiteral("report");
}

void TSubMainForm::RunReport()
{
    QString wizard;
    GetReportWizardName(wizard);
    // Reports have no node in the toolbar part of the scheme, so a temporary one carries the
    // wizard's name. It lives on the stack, which is enough because RunConverter returns only
    // after the job.
    TxmlNode node(QStringLiteral("convert"));
    node.SetValues(QStringLiteral("wizard"), wizard);
    if (CurrentProjectData)
        CurrentProjectData->SetReportMode(GetReportMode());
    // The control that had the keys (the list) gets them back once the
    // wizard and what its end told (a box that no program opens the
    // report) have closed, as after any other job.
    const QPointer<QWidget> focused = isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    RunConverter(&node, [] { return std::unique_ptr<TCustomProperties>(std::make_unique<TPMReportProperties>()); });
    GiveKeysBack(focused);
}

// Phase 0 goes out before a job and phase 1 after it. RunConverter and ContinuePausedWork send
// both, even when the job throws.
void TSubMainForm::NotifyFrames(int Phase)
{
    if (MessageBus)
        MessageBus->Publish(QStringLiteral("frame.notify"), QVariant(Phase));
}

// Returns false only if no options class is set. Options that cannot take the PDF type show it by
// throwing, which BuildConvertToolbar catches.
bool TSubMainForm::CanPrint()
{
    if (!PropertiesClass)
        return false;
    std::unique_ptr<TCustomProperties> props = PropertiesClass();
    props->SetConvertTypeStr(QStringLiteral("PDF"));
    return true;
}

// Asks before files are handled that a chosen folder contains but the list does not show. "No" is
// the preset answer and closing the box counts as no, so only a clear "Yes" returns true.
static bool AskUnseenFolderFiles(const QString &Action, const QStringList &Folders, int Files, QWidget *Parent)
{
    TTaskDialog dialog;
    dialog.Title = Action;
    // One file has a text of its own because of the singular. With the action "Delete" and 1200
    // files the question begins "Delete 1,200 files" in an English locale.
    dialog.Inst = Files == 1 ? Tr("%1 1 file that the list does not show?").arg(Action)
                             : Tr("%1 %2 files that the list does not show?").arg(Action, QLocale().toString(Files));
    QStringList names;
    for (const QString &folder : Folders)
        names << u'"' + DisplayFileName(folder) + u'"';
    dialog.Content = (Folders.size() == 1 ? Tr("They lie in the chosen folder %1.") : Tr("They lie in the chosen folders %1."))
                         .arg(names.join(QStringLiteral(", ")));
    return dialog.Execute(cbYes | cbNo, idNo, tdfAllowDialogCancellation, tiWarning, tfiBlank, 0, 0, 0, Parent) == idYes;
}

// Takes the frame's selection into the job and adds the question about unseen files. Without a
// frame the list stays as it is, and the callers handle an empty list.
void TSubMainForm::PopulateFromFrame(TCustomProperties *Properties, const QString &Action)
{
    TBrowseFrame *frame = BrowseFrame();
    if (!frame)
        return;
    frame->PopulateListEx(*Properties);
    // A folder row stands for files the user never saw in the list: they
    // are acted on only on the user's word.
    const TBrowseFrame::TUnseenFiles unseen = frame->UnseenFiles();
    if (unseen.Files > 0 && !AskUnseenFolderFiles(Action, unseen.Folders, unseen.Files, this)) {
        // Emptied before the exception, so that nobody goes on working with the refused files.
        // EAbort then ends the whole job instead of continuing with a part of it.
        Properties->List()->Clear();
        throw EAbort(QStringLiteral("Unseen files refused"));
    }
}

void TSubMainForm::PopulateJobList(TCustomProperties *Properties)
{
    PopulateFromFrame(Properties, FJobAction);
}

void TSubMainForm::FillPrintList(TCustomProperties *Properties)
{
    PopulateFromFrame(Properties, Tr("Print"));
}

// Opens the print window; set from outside. While it is empty, PrintWith reports that there is
// nothing to print.
std::function<void(TCustomProperties *)> PrintWindowProc;

// The type is set before the files are gathered, so the options already know it while the list is
// being filled.
void TSubMainForm::PrintWith(TCustomProperties *Properties)
{
    Properties->SetConvertTypeStr(QStringLiteral("pdf"));
    FillPrintList(Properties);
    if (Properties->List()->Count() > 0 && PrintWindowProc)
        PrintWindowProc(Properties);
    else
        ShowMessage(Tr("Nothing to print"), 2);
}

// Printing does not go through RunConverter: it has no wizard and no log, just fresh options in
// preview mode that are handed to the print window.
void TSubMainForm::PrintFiles()
{
    // Printing to a PDF file needs no printer.
    if (!TPrintProperties::PrinterAvailable() && !PdfFilePrinterOffered()) {
        ShowMessage(Tr("No printers found"), 2);
    } else {
        if (!PropertiesClass)
            throw Exception(QStringLiteral("PropertiesClass not defined"));
        // The job options of the program, made as for a print.
        std::unique_ptr<TCustomProperties> props = PropertiesClass();
        props->SetPreview(true);
        PrintWith(props.get());
    }
    // Brings the main window back to the front after the print window or the message has closed.
    raise();
    activateWindow();
}

// Rebuilds a job from Work.xml, with its options, its base path and its files, and runs it without
// the wizard, since the answers were given before the pause.
void TSubMainForm::ContinuePausedWork()
{
    TXMLIni work(UserDataFolder() + QStringLiteral("/Work.xml"));
    if (!work.OpenKey(QStringLiteral("Work\\Properties"), false))
        return;
    if (!PropertiesClass)
        throw Exception(QStringLiteral("PropertiesClass not defined"));
    std::unique_ptr<TCustomProperties> props = PropertiesClass();
    // Both reads use the key "Work\Properties" opened above, so they have to come before
    // "Work\Files" is opened.
    props->SetDestination(work.ReadString(QStringLiteral("destination"), QString()));
    props->LoadFromIni(work);
    int read = 0;
    if (work.OpenKey(QStringLiteral("Work\\Files"), false)) {
        // Set before the files are added, and taken from the file instead of worked out again, so
        // that the destination folders match those of the first part.
        props->List()->SetBasePath(work.ReadString(QStringLiteral("BasePath"), QString()));
        if (const IXMLNodePtr files = work.GetCurrent())
            for (int i = 0; i < files->Count(); ++i) {
                const IXMLNodePtr f = files->GetNode(i);
                if (f && f->IsName(QStringLiteral("file"))) {
                    props->List()->Add(f->GetValues(QStringLiteral("name")));
                    ++read;
                }
            }
    }
    TxmlNode *node = nullptr;
    // Finds the converter by the saved conversion type, searching nested nodes too, because
    // converters can also sit in submenus.
    if (TxmlNode *converters = SchemeNode(QStringLiteral("converters")))
        node = converters->FindNodeByAttrRecursive(QStringLiteral("convert"), QStringLiteral("value"),
                                                   QString::fromLatin1(props->ReadConvertTypeCmd()));
    // The job needs its converter node: without one nothing runs.
    if (read == 0 || props->List()->Count() == 0 || !node) {
        ShowMessage(Tr("Cannot continue paused work"), 1);
        return;
    }
    // Same frame as in RunConverter: the log is made only once it is clear that the job can run,
    // and the end is announced even after an exception.
    NotifyFrames(0);
    try {
        const QString log = CreateJobLogFile(JobLogFolder(), ProductName);
        if (!log.isEmpty())
            props->SetLogFileName(log);
        props->SetLogVerbosity(TCustomProperties::lvDetail);
        ExecuteConverter(node, props.get());
    } catch (...) {
        NotifyFrames(1);
        throw;
    }
    NotifyFrames(1);
}

// Turns dropped files and folders into a job list. Folders are searched with all their levels, and
// the current filter applies to each file, including those that were dropped directly.
void TSubMainForm::CollectDroppedFiles(const QStringList &Items, TFileList &List) const
{
    constexpr int MaxDepth = 64;
    // The star of the "All files" entry is not an extension, so it is passed to the file filter as
    // an empty list.
    const QString exts = FFilter->Extensions() == QLatin1String("*") ? QString() : FFilter->Extensions();
    const TFileFilter filter(exts);
    // Holds the folders already visited, by their canonical path. If a folder and one of its
    // subfolders are dropped together, the subfolder is read only once, whichever comes first.
    QSet<QString> seen;
    // By the bytes of the names (FileNameBytes): Qt's own classes would
    // take a name that is no UTF-8 for its look-alike.
    const auto isLink = [](const QString &Path) { return (FileStatusOf(Path, false).Mode & S_IFMT) == S_IFLNK; };
    std::function<void(const QString &, int)> walk = [&](const QString &Folder, int Depth) {
        const QString canonical = CanonicalFilePath(Folder);
        // An empty canonical path means that the folder could not be resolved. Depth starts at 0,
        // so levels 0 to 64 are read and anything deeper is left out.
        if (Depth > MaxDepth || canonical.isEmpty() || seen.contains(canonical))
            return;
        seen.insert(canonical);
        QStringList files, folders;
        TFolderReader reader(Folder);
        QString name;
        while (reader.Next(name)) {
            const QString path = IncludeTrailingSlash(Folder) + name;
            if (IsFolderPath(path))
                folders << path;
            else
                files << path;
        }
        // The reader's order depends on the file system. Sorting gives the same list every time:
        // first the files of a folder, then its subfolders by name.
        files.sort();
        folders.sort();
        for (const QString &file : files)
            if (filter.IsValidFile(file))
                List.Add(file);
        // Links to folders are not followed, so the search stays within what was dropped and
        // cannot run in circles.
        for (const QString &folder : folders)
            if (!isLink(folder))
                walk(folder, Depth + 1);
    };
    for (const QString &item : Items) {
        const TFileStatus info = FileStatusOf(item);
        if (info.IsDir) {
            if (!isLink(item))
                walk(item, 0);
        } else if (info.Exists && filter.IsValidFile(item)) {
            List.Add(item);
        }
    }
    // Comes last, because the common base path can be determined only when all files are in the
    // list.
    List.FindBasePath();
}
