/*
 * Builds the Help menu in the constructor and answers its clicks, keeping the living module in one
 * static pointer that free functions and hooks look up when they run. A language click goes from
 * the item's stored index to SetLanguage, which loads the catalog, retranslates the menu, rebuilds
 * the language list and then publishes the change. Links go out through OpenLink; the message
 * boxes for links and files that nothing opened are built by one shared routine and run on the GUI
 * thread. RegisterHelpModule only sets hooks, so it has to run before the start-up can create the
 * module through them.
 */
#include "framework/dmHelp.h"
#include <QGuiApplication>
#include <QClipboard>
#include <QPushButton>
#include <QMessageBox>

#include "framework/CmdHelpDlg.h"
#include "CmdKeys.h"
#include "ConvCmdKeys.h"

#include "GTLanguageList.h"
#include "framework/GuiTranslate.h"
#include "framework/SVGImageMan.h"
#include "tasks/StartUp.h"
#include "framework/UserInfo.h"
#include "dmProject.h"
#include "FileNameBytes.h"
#include "xFileUtil.h"
#include "xGetText.h"
#include "xShell.h"

#include <QActionGroup>
#include <QDir>
#include <QThread>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>
#include <algorithm>

// Hook that opens the About box. While it is empty, ShowAbout only brings the main window forward.
std::function<void()> AboutDialogClass;
QString HelpFolderOverride;

namespace {

// The maker's pages. The addresses are placeholders on a reserved domain
// until the product has its own.
const QString MakerSite = QStringLiteral("https://halvenport.example/");
const QString MakerContact = QStringLiteral("https://halvenport.example/contact");
const QString MakerSocial = QStringLiteral("https://halvenport.example/community");

// The one place that holds the current module. The QPointer turns null by itself when the object
// dies, so a caller gets null rather than a dangling pointer.
QPointer<TDataModuleHelp> &InstanceHelp()
{
    static QPointer<TDataModuleHelp> instance;
    return instance;
}

// Reads the override on each call, so a change takes effect at the next lookup of the help file.
QString HelpFolder()
{
    return HelpFolderOverride.isEmpty() ? GetAppFolder() : IncludeTrailingSlash(HelpFolderOverride);
}

// Cuts the language to its first two letters, so "pt_BR" gives "pt" and can match a two-letter
// menu code or badge.
QString CurrentLanguage()
{
    return TGetText::Instance().CurrentLanguage().left(2);
}

// A language's picture: its code on a small badge.
QIcon LanguageBadge(const QString &Code, const char *Fill)
{
    // Code and Fill go into the SVG text unescaped, so they must hold no markup characters.
    const QByteArray svg = QByteArrayLiteral(
                               "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                               "<rect x='0.5' y='2.5' width='15' height='11' rx='2' fill='")
                           + Fill
                           + QByteArrayLiteral("' stroke='#5A6B7D'/>"
                                               "<text x='8' y='11' font-family='DejaVu Sans, sans-serif' font-size='7'"
                                               " font-weight='bold' fill='#FFFFFF' text-anchor='middle'>")
                           + Code.toUpper().toLatin1()
                           + QByteArrayLiteral("</text></svg>");
    return SvgIcon(svg);
}

} // namespace

TDataModuleHelp *DataModuleHelp()
{
    return InstanceHelp();
}

// Passes on OpenURL's answer, handing it the text that asks the user to open the link by hand. An
// exception becomes false.
bool OpenLink(const QString &Link)
{
    try {
        return OpenURL(Link, Tr("Please, open link ") + QStringLiteral("\r") + Link + QStringLiteral("\r")
                                 + Tr("for more details"));
    } catch (...) {
        // OpenURL tells every link it could not open itself; nothing may
        // leave the menu's or the button's call.
        return false;
    }
}

namespace {

// What nothing opened (Shown), with a button that puts the text Copied on
// the clipboard.
std::unique_ptr<QMessageBox> MakeNoOpenerBox(const QString &Name, const QString &Text, const QString &Hint,
                                             const QString &Copy, const QString &CopyName, const QString &Shown,
                                             const QString &Copied, QWidget *Parent)
{
    // The caller owns the box; it is returned without being shown, so its texts and buttons can be
    // looked at without running it.
    auto box = std::make_unique<QMessageBox>(Parent);
    box->setObjectName(Name);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QApplication::applicationDisplayName());
    // Keeps a text that happens to hold markup characters from being drawn as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setText(Text);
    box->setInformativeText(Hint + u'\n' + Shown);
    // With the accept role a click also closes the box, after the clipboard has been filled by the
    // handler below.
    QPushButton *copy = box->addButton(Copy, QMessageBox::AcceptRole);
    copy->setObjectName(CopyName);
    box->addButton(QMessageBox::Close);
    box->setDefaultButton(copy);
    // Copied is captured by value, because the box outlives this call and its arguments.
    QObject::connect(copy, &QPushButton::clicked, box.get(),
                     [Copied] { QGuiApplication::clipboard()->setText(Copied); });
    return box;
}

// Shows a box on the GUI thread, after the current event when asked from
// another thread (a job's worker).
void ShowNoOpenerBox(std::function<std::unique_ptr<QMessageBox>()> Make)
{
    // Without a QApplication there can be no widgets, so a console run ends here without a
    // message. The cast also gives null when there is no application object at all.
    QCoreApplication *app = QCoreApplication::instance();
    if (!qobject_cast<QApplication *>(app))
        return;
    // On the GUI thread the call blocks until the box is closed.
    if (QThread::currentThread() == app->thread()) {
        Make()->exec();
        return;
    }
    // A worker does not wait for the answer: Make is copied into the queued call, and the box is
    // both created and run on the GUI thread, as widgets require.
    QMetaObject::invokeMethod(app, [Make] { GuardedCall([&Make] { Make()->exec(); }); }, Qt::QueuedConnection);
}

} // namespace

std::unique_ptr<QMessageBox> MakeNoLinkOpenerBox(const QString &Link, QWidget *Parent)
{
    // The link serves both as the shown and the copied text, unlike a file's path, which needs two
    // forms.
    return MakeNoOpenerBox(QStringLiteral("NoLinkOpener"), Tr(NoLinkOpenerText(Link).toUtf8().constData()),
                           Tr("You can copy the link and open it in the program you use:"), Tr("Copy Link"),
                           QStringLiteral("btnCopyLink"), Link, Link, Parent);
}

void ShowNoLinkOpener(const QString &Link)
{
    // The active window is asked for inside the lambda, so it is the one in front when the box is
    // built, and it is read on the GUI thread.
    ShowNoOpenerBox([Link] { return MakeNoLinkOpenerBox(Link, QApplication::activeWindow()); });
}

std::unique_ptr<QMessageBox> MakeNoFileOpenerBox(const QString &Path, QWidget *Parent)
{
    // Shown with the byte escapes of the list, copied as text that names
    // the file's bytes (its URL when the name is no UTF-8): a raw byte
    // turned to text would name the U+FFFD look-alike.
    return MakeNoOpenerBox(QStringLiteral("NoFileOpener"), Tr(NoFileOpenerText(Path).toUtf8().constData()),
                           Tr("You can copy its path and open it in the program you use:"), Tr("Copy Path"),
                           QStringLiteral("btnCopyPath"), QDir::toNativeSeparators(DisplayFileName(Path)),
                           HandedOutPath(Path), Parent);
}

void ShowNoFileOpener(const QString &Path)
{
    ShowNoOpenerBox([Path] { return MakeNoFileOpenerBox(Path, QApplication::activeWindow()); });
}

void RegisterHelpModule()
{
    // Stores a factory only; nothing is created until the hook is called.
    HelpDataModuleClass = [] { return std::unique_ptr<QObject>(std::make_unique<TDataModuleHelp>()); };
    // The command line's "-About" key.
    ShowAboutProc = [] {
        // The module is looked up when the key is handled, so the hook does nothing before the
        // module exists or after it is gone.
        if (TDataModuleHelp *help = InstanceHelp())
            help->ShowAbout();
    };
}

// ---------------------------------------------------------------------------

TDataModuleHelp::TDataModuleHelp(QObject *Parent) : QObject(Parent), FMenu(std::make_unique<QMenu>())
{
    // The newest module becomes the current one; the destructor clears the pointer only if it
    // still names the object that dies.
    InstanceHelp() = this;
    QMenu *menu = FMenu.get();
    menu->setObjectName(QStringLiteral("pmHelp"));
    FHelp = AddMenuItem(menu, menu, QStringLiteral("Help"), QStringLiteral("miHelp"), QKeySequence(Qt::Key_F1),
                        [this] { miHelpClick(); });
    FHelp->setIcon(ToolbarIcon(QStringLiteral("help")));
    FLang = menu->addMenu(QStringLiteral("Language"));
    FLang->setObjectName(QStringLiteral("miLang"));
    // Hidden until FillLangMenu has counted the languages and found more than one.
    FLang->menuAction()->setVisible(false);
    AddSeparatorItem(menu);
    AddSeparatorItem(menu);
    FVideo = AddMenuItem(menu, menu, QStringLiteral("Video tutorial"), QStringLiteral("miVideoTutorial"));
    FVideo->setIcon(ToolbarIcon(QStringLiteral("video")));
    FVideo->setVisible(false);
    FWriteUs = AddMenuItem(menu, menu, QStringLiteral("Contact Us"), QStringLiteral("miWriteUs"), {},
                           [this] { miWriteUsClick(); });
    FWriteUs->setIcon(ToolbarIcon(QStringLiteral("contact")));
    FWebSite = AddMenuItem(menu, menu, QStringLiteral("Web Site"), QStringLiteral("miWebSite"), {},
                           [this] { miWebSiteClick(); });
    FWebSite->setIcon(ToolbarIcon(QStringLiteral("website")));
    FFaceBook = AddMenuItem(menu, menu, QStringLiteral("Find us on Facebook"), QStringLiteral("miFaceBook"), {},
                            [this] { miFaceBookClick(); });
    FFaceBook->setIcon(ToolbarIcon(QStringLiteral("community")));
    FFaceBook->setVisible(false);
    AddSeparatorItem(menu);
    FCmdParams = AddMenuItem(menu, menu, QStringLiteral("Command Line Params"), QStringLiteral("miCmdParams"), {},
                             [] {
                                 GuardedCall([] {
                                     // The project data is checked at the click, since the menu
                                     // can exist without a project.
                                     if (CurrentProjectData)
                                         ShowCommandLineHelp(CurrentProjectData->CommandKeys.get(), QString());
                                 });
                             });
    FCmdParams->setIcon(ToolbarIcon(QStringLiteral("commandline")));
    // Starts hidden; UpdateCmdParams decides again each time the menu is about to open.
    FCmdParams->setVisible(false);
    FAbout = AddMenuItem(menu, menu, QStringLiteral("About"), QStringLiteral("miAbout"), {}, [this] { ShowAbout(); });
    FAbout->setIcon(ToolbarIcon(QStringLiteral("about")));
    // DataModuleCreate: Help shows only when there is a help file.
    FHelp->setVisible(!HelpFileName().isEmpty());
    // A hidden Help item is disabled too. Both states are set once here, so a help file that
    // appears later does not bring the item back.
    FHelp->setEnabled(FHelp->isVisible());
    // The item shows only for a scheme that declares command keys.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this] { GuardedCall([this] { UpdateCmdParams(); }); });
}

void TDataModuleHelp::UpdateCmdParams()
{
    // Runs before CommandKeys is read below, so that the item's visibility follows the outcome of
    // the check.
    if (CurrentProjectData)
        CurrentProjectData->CheckCommandKeys();
    FCmdParams->setVisible(CurrentProjectData && CurrentProjectData->CommandKeys);
}

TDataModuleHelp::~TDataModuleHelp()
{
    // A module created later may have taken the place, and its pointer must survive the end of
    // this one.
    if (InstanceHelp() == this)
        InstanceHelp() = nullptr;
}

QString TDataModuleHelp::HelpFileName() const
{
    const QString base = HelpFolder() + ProductName;
    for (const char *ext : {".pdf", ".chm"}) {
        const QString name = base + QLatin1String(ext);
        // Without a product name the path would be the bare folder plus ".pdf", so nothing is
        // accepted then.
        if (!ProductName.isEmpty() && IsFilePath(name))
            return name;
    }
    return {};
}

void TDataModuleHelp::miHelpClick()
{
    // Looks the file up again at the click, because it may have gone since the constructor showed
    // the item.
    const QString file = HelpFileName();
    if (!file.isEmpty())
        ShellExecuteFile(file);
}

const TPngCollection &TDataModuleHelp::Flags()
{
    // Built on the first call and shared from then on; the static's initialiser runs only once.
    static const TPngCollection flags = [] {
        TPngCollection c;
        for (const char *code :
             {"en", "ru", "es", "de", "fr", "jp", "da", "it", "zh", "cs", "nl", "ja", "ko", "sv", "ar", "pt"})
            c.Add(QString::fromLatin1(code), LanguageBadge(QString::fromLatin1(code), "#2B579A"));
        return c;
    }();
    return flags;
}

bool TDataModuleHelp::CompareLanguages(const QString &Code1, const QString &Name1, const QString &Code2,
                                       const QString &Name2)
{
    // When just one side is English, that side goes first: comparing "de" with "en" gives false,
    // and "en" with "de" gives true. Otherwise the names decide without regard to case. Equal
    // entries give false both ways, as a sort requires.
    const bool en1 = Code1 == QLatin1String("en");
    const bool en2 = Code2 == QLatin1String("en");
    if (en1 != en2)
        return en1;
    return Name1.compare(Name2, Qt::CaseInsensitive) < 0;
}

// Rebuilds the whole submenu, so it can be called again after a language change. Call it after
// UseLanguage, or the names come out in the previous language.
void TDataModuleHelp::FillLangMenu()
{
    // The list as the catalogs on disk have it now, its names in the
    // current language.
    TGTLanguageList &languages = GetLanguageList();
    languages.LoadLanguages();
    // Positions are sorted instead of the lists themselves, because an item stores its position in
    // the language list and miLanguageClick uses it there.
    QList<int> order;
    for (int i = 0; i < languages.Count(); ++i)
        order << i;
    // The stable sort leaves languages with equal names in the order of the list.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareLanguages(languages.Codes()[a], languages.Names()[a], languages.Codes()[b], languages.Names()[b]);
    });

    FLang->clear();
    // The group is null on the first call, which delete accepts.
    delete FLangGroup;
    FLangGroup = new QActionGroup(FLang);
    FLangGroup->setExclusive(true);
    const QString current = CurrentLanguage();
    QAction *checked = nullptr;
    for (const int index : order) {
        const QString code = languages.Codes()[index];
        // The inner lookup turns the code into a language name, and the outer one looks that name
        // up in the "languages" domain. The result stands after the slash in the item's text.
        const QString ownName = dgettext(QStringLiteral("languages"), dgettext(QStringLiteral("languagecodes"), code));
        QAction *item = AddMenuItem(FLangGroup, FLang, languages.Names()[index] + QStringLiteral(" / ") + ownName,
                                    QStringLiteral("mi") + code);
        item->setCheckable(true);
        // The index into the language list, not the place in the menu, which differs after the
        // sort.
        item->setData(index);
        item->setIcon(FindPngByName(Flags(), code));
        FLangGroup->addAction(item);
        // The items show names that are already translated.
        SetTranslationIgnored(item);
        // Only the first item with the current code is taken, so a code listed twice does not move
        // the mark.
        if (code == current && !checked)
            checked = item;
        connect(item, &QAction::triggered, this, [this, item] { miLanguageClick(item); });
    }
    const QList<QAction *> items = FLangGroup->actions();
    // When no code matches the current language, the first item is marked; thanks to the sort that
    // is English whenever English is in the list.
    if (!checked && !items.isEmpty())
        checked = items.first();
    if (checked)
        checked->setChecked(true);
    FLang->menuAction()->setVisible(items.size() > 1);
    // The submenu's own entry carries the picture of the current language, so it has to be set
    // again after each switch.
    FLang->setIcon(FindPngByName(Flags(), current));
}

void TDataModuleHelp::miLanguageClick(QAction *Item)
{
    // The bounds check below covers a list that was reloaded with fewer languages after this item
    // was made.
    const int index = Item->data().toInt();
    const QStringList &codes = GetLanguageList().Codes();
    if (index >= 0 && index < codes.size())
        GuardedCall([&] { SetLanguage(codes[index]); });
}

// The order matters: the catalog is switched first, so that the menu texts and language names are
// read from it, and listeners hear of the change only when this module is done. Code may refer to
// an entry of the very list FillLangMenu reloads, so it must not be used after that call.
void TDataModuleHelp::SetLanguage(const QString &Code)
{
    // Compares the full code, not the two-letter form: with "pt_BR" current, "pt" still counts as
    // a change.
    if (Code.isEmpty() || Code.compare(TGetText::Instance().CurrentLanguage(), Qt::CaseInsensitive) == 0)
        return;
    TGetText::Instance().UseLanguage(Code);
    Translate();
    FillLangMenu();
    if (MessageBus)
        MessageBus->Publish(QStringLiteral("language.change"));
}

void TDataModuleHelp::Translate()
{
    TranslateComponent(FMenu.get());
}

void TDataModuleHelp::ShowAbout()
{
    GuardedCall([] {
        // The hook may be empty, and the main form may be absent or no widget; each step is then
        // skipped on its own.
        if (AboutDialogClass)
            AboutDialogClass();
        if (auto *main = qobject_cast<QWidget *>(GetMainForm())) {
            main->raise();
            main->activateWindow();
        }
    });
}

void TDataModuleHelp::miWriteUsClick()
{
    OpenLink(MakerContact);
}

void TDataModuleHelp::miWebSiteClick()
{
    // The site address ends with a slash, so the product name becomes the page's path; an empty
    // name leads to the front page.
    OpenLink(MakerSite + ProductName);
}

void TDataModuleHelp::miFaceBookClick()
{
    OpenLink(MakerSocial);
}

// The query class and the full encoding make the values fit for a URL: the topic "A B" ends up as
// "Frame=A%20B".
QString OnlineHelpLink(const QString &Topic)
{
    QUrl url(MakerSite + QStringLiteral("help.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("Product"), QCoreApplication::applicationName());
    query.addQueryItem(QStringLiteral("Frame"), Topic);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}
