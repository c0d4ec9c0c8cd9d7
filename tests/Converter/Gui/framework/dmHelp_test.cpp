/*
 * Checks the help menu module: which help file it opens, its language menu, the boxes for links
 * and files that no program opens, which links may leave the program, and the About entry. The
 * fixture swaps process-wide state (hooks, product name, help folder, catalog folder and language)
 * for values in a temporary folder. Clicks and triggers then end in two recorded lists, opened
 * links and messages, which the tests read back. Since that state outlives a test, each set-up
 * empties the lists and each tear-down puts the names, folders and language back.
 */
#include "framework/dmHelp.h"

#include "GuiTestSupport.h"
#include "MessageBus.h"
#include "tasks/StartUp.h"
#include "TestSupport.h"
#include "framework/UserInfo.h"
#include "dmProject.h"
#include "xGetText.h"
#include "xShell.h"
#include "FileNameBytes.h"
#include "RawNameFiles.h"

#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QDir>
#include <sys/stat.h>
#include <memory>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The hooks are set from plain functions, which can't carry a list of their own, so the records
// live in function statics. They last for the whole run, which is why SetUp clears them.
QList<QUrl> &OpenedHelp()
{
    static QList<QUrl> opened;
    return opened;
}

QStringList &Messages()
{
    static QStringList messages;
    return messages;
}

// True stands for a link that was opened, so the code under test takes its success path while the
// link is only recorded.
bool RecordOpenHelp(const QUrl &Url)
{
    OpenedHelp() << Url;
    return true;
}

void RecordMessage(const QString &Text)
{
    Messages() << Text;
}

// Counts notices only. Its handler has to keep this parameter list, since the subscription takes
// it as a member pointer.
class TLanguageWatcher : public QObject
{
public:
    void OnChange(IMessageBusEx *, const QString &, const QVariant &) { ++Changes; }
    int Changes = 0;
};

class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(FDir.isValid());
        SetOpenUrlHook(&RecordOpenHelp);
        SetMessageHook(&RecordMessage);
        OpenedHelp().clear();
        Messages().clear();
        ProductName = QStringLiteral("Quillmont");
        HelpFolderOverride = FDir.path();
        // Read before the next line replaces it, so that TearDown can put it back. Here and there
        // the folder is set first and the language chosen after it, so the choice is made against
        // the new folder.
        FSavedBase = TGetText::Instance().BaseDirectory();
        TGetText::Instance().SetBaseDirectory(FDir.path() + QStringLiteral("/locale"));
        TGetText::Instance().UseLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        HelpFolderOverride.clear();
        ProductName.clear();
        TGetText::Instance().SetBaseDirectory(FSavedBase);
        TGetText::Instance().UseLanguage(QStringLiteral("en"));
    }
    // Opening for writing creates an empty file, which is closed when the local object goes. The
    // name alone matters to these tests.
    void Touch(const QString &Name)
    {
        QFile f(FDir.filePath(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Compiles into the locale folder that SetUp made the base, so it must be called before the
    // language is chosen or the menu filled from it.
    void Catalog(const char *Language, const QByteArray &Po)
    {
        ASSERT_TRUE(CompileCatalog(FDir.path() + QStringLiteral("/locale"), QString::fromLatin1(Language),
                                   QStringLiteral("default"), Po));
    }
    // Lists the object names in menu order with a star on checked entries, so one comparison
    // covers order, names and the check mark.
    static QStringList Items(QMenu *Menu)
    {
        QStringList out;
        for (QAction *a : Menu->actions())
            out << a->objectName() + (a->isChecked() ? QStringLiteral("*") : QString());
        return out;
    }

    TGuiTestServices FServices;
    QTemporaryDir FDir;
    QString FSavedBase;
};

} // namespace

TEST_F(HelpTest, HelpFileBesideTheProgram)
{
    {
        // Each stage makes a new module after its files are in place, so the test doesn't rely on
        // a living module noticing a new file.
        TDataModuleHelp help;
        EXPECT_FALSE(help.miHelp()->isVisible());
        EXPECT_TRUE(help.HelpFileName().isEmpty());
        help.miHelp()->trigger();
        EXPECT_TRUE(OpenedHelp().isEmpty());
    }
    Touch(QStringLiteral("Quillmont.chm"));
    {
        TDataModuleHelp help;
        EXPECT_TRUE(help.miHelp()->isVisible());
        help.miHelp()->trigger();
        ASSERT_EQ(OpenedHelp().size(), 1);
        EXPECT_EQ(OpenedHelp().last(), QUrl::fromLocalFile(FDir.filePath(QStringLiteral("Quillmont.chm"))));
    }
    // With both, the PDF is the help file.
    Touch(QStringLiteral("Quillmont.pdf"));
    TDataModuleHelp help;
    help.miHelp()->trigger();
    EXPECT_EQ(OpenedHelp().last(), QUrl::fromLocalFile(FDir.filePath(QStringLiteral("Quillmont.pdf"))));
    EXPECT_EQ(help.miHelp()->shortcut(), QKeySequence(Qt::Key_F1));
    // Hidden until something shows them.
    EXPECT_FALSE(help.miVideoTutorial()->isVisible());
    EXPECT_FALSE(help.miFaceBook()->isVisible());
    EXPECT_FALSE(help.miCmdParams()->isVisible());
    EXPECT_TRUE(help.miAbout()->isVisible());
}

TEST_F(HelpTest, LanguageMenuWithOnlyEnglish)
{
    TDataModuleHelp help;
    help.FillLangMenu();
    // English is listed and checked although no catalog was compiled, but a choice of one is no
    // choice, so the submenu's entry is hidden.
    EXPECT_EQ(Items(help.miLang()), QStringList{QStringLiteral("mien*")});
    EXPECT_EQ(help.miLang()->actions().first()->text(), QStringLiteral("English / en"));
    EXPECT_FALSE(help.miLang()->menuAction()->isVisible());
}

TEST_F(HelpTest, LanguageMenuWithSeveralCatalogs)
{
    Catalog("de", "msgid \"Help\"\nmsgstr \"Hilfe\"\n");
    // French is the catalog that also translates "About", so that the switch below shows in a menu
    // text.
    Catalog("fr", "msgid \"Help\"\nmsgstr \"Aide\"\nmsgid \"About\"\nmsgstr \"\xc3\x80 propos\"\n");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, "d"
    // and "a" would be read as part of \x9b.
    Catalog("cs", "msgid \"Help\"\nmsgstr \"N\xc3\xa1pov\xc4\x9b" "da\"\n");
    // There is no catalog for de_AT, so the plain German entry has to count as the current one.
    TGetText::Instance().UseLanguage(QStringLiteral("de_AT"));
    TDataModuleHelp help;
    help.FillLangMenu();
    // English first, then by name: Czech, French, German; the current
    // language checked.
    EXPECT_EQ(Items(help.miLang()), (QStringList{QStringLiteral("mien"), QStringLiteral("mics"),
                                                 QStringLiteral("mifr"), QStringLiteral("mide*")}));
    EXPECT_TRUE(help.miLang()->menuAction()->isVisible());
    for (QAction *item : help.miLang()->actions())
        EXPECT_FALSE(item->icon().isNull()) << qPrintable(item->objectName());
    EXPECT_FALSE(help.miLang()->icon().isNull());

    TLanguageWatcher watcher;
    // Subscribed after the language was chosen above, so the count starts at 0 and takes in only
    // what follows.
    MessageBus->Subscribe(QStringLiteral("language.change"), TMessageBusClientEvent(&watcher, &TLanguageWatcher::OnChange));
    // The language that is current already: nothing happens.
    help.SetLanguage(QStringLiteral("DE_at"));
    EXPECT_EQ(watcher.Changes, 0);
    // Choosing French in the menu: switched, the menu texts follow, one notice.
    help.miLang()->actions()[2]->trigger();
    EXPECT_EQ(TGetText::Instance().CurrentLanguage(), QStringLiteral("fr"));
    EXPECT_EQ(watcher.Changes, 1);
    EXPECT_EQ(help.miAbout()->text(), QString::fromUtf8("À propos"));
    EXPECT_EQ(Items(help.miLang()), (QStringList{QStringLiteral("mien"), QStringLiteral("mics"),
                                                 QStringLiteral("mifr*"), QStringLiteral("mide")}));
    help.pmHelp()->setActiveAction(help.miLang()->menuAction());
    Snapshot(help.pmHelp(), QStringLiteral("menu"));
    Snapshot(help.miLang(), QStringLiteral("languages"));
    // Choosing the current language again sends no notice, so the count stays at 1 until English
    // is chosen.
    help.SetLanguage(QStringLiteral("fr"));
    EXPECT_EQ(watcher.Changes, 1);
    help.SetLanguage(QStringLiteral("en"));
    EXPECT_EQ(watcher.Changes, 2);
    EXPECT_EQ(help.miAbout()->text(), QStringLiteral("About"));
}

// Without a program for web links the user learns why nothing opened and
// can take the link along.
TEST_F(HelpTest, ALinkNoProgramOpensCanBeCopied)
{
    const QString link = QStringLiteral("https://example.org/help?topic=1");
    // The box is shown without a modal loop, so the test can go on and click its button.
    const auto box = MakeNoLinkOpenerBox(link);
    EXPECT_EQ(box->text(), QStringLiteral("No program is set to open web links."));
    EXPECT_TRUE(box->informativeText().endsWith(link));
    ASSERT_NE(box->button(QMessageBox::Close), nullptr);
    auto *copy = box->findChild<QPushButton *>(QStringLiteral("btnCopyLink"));
    ASSERT_NE(copy, nullptr);
    box->show();
    Snapshot(box.get(), QStringLiteral("no-link-opener"));
    // Emptied first, so the text found afterwards can only come from the click.
    QGuiApplication::clipboard()->clear();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    // The wording follows the scheme: mailto gets the e-mail text, https the one for web links.
    EXPECT_EQ(MakeNoLinkOpenerBox(QStringLiteral("mailto:a@example.org"))->text(),
              QStringLiteral("No program is set to open e-mail links."));
}

// A file or folder nothing opens: the box says so and copies its path.
TEST_F(HelpTest, AFileNoProgramOpensCanBeCopied)
{
    QTemporaryDir dir;
    // The blank in the name shows that an ordinary path is copied as it stands, with no percent
    // encoding.
    const QString file = dir.path() + QStringLiteral("/Quillmont 0003.log");
    QFile(file).open(QIODevice::WriteOnly);
    const auto box = MakeNoFileOpenerBox(file);
    EXPECT_EQ(box->text(), QStringLiteral("No program is set to open this file."));
    EXPECT_TRUE(box->informativeText().endsWith(file));
    auto *copy = box->findChild<QPushButton *>(QStringLiteral("btnCopyPath"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy Path"));
    box->show();
    Snapshot(box.get(), QStringLiteral("no-file-opener"));
    QGuiApplication::clipboard()->clear();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), file);
    EXPECT_EQ(MakeNoFileOpenerBox(dir.path())->text(), QStringLiteral("No program is set to open folders."));
}

// A file or folder whose name is no UTF-8, beside its U+FFFD look-alike:
// the box shows its name as the list does ("\xE9") and Copy Path copies
// text that names its bytes, never the look-alike's path.
TEST_F(HelpTest, ANameThatIsNoUtf8IsShownAndCopiedByItsBytes)
{
    QTemporaryDir dir;
    // A lone byte E9 followed by a full stop is not valid UTF-8, so the name can't be written
    // through an ordinary QString conversion. Hence the raw helpers here and the plain mkdir call
    // for the folder.
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "caf\xe9.eml"), "raw"));
    // EF BF BD is the UTF-8 form of U+FFFD. A decoder that replaces bad bytes would turn the first
    // name into exactly this one and so point at the wrong file.
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "caf\xef\xbf\xbd.eml"), "look-alike"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("plain")));
    ASSERT_EQ(::mkdir(RawPath(dir.path(), "d\xfcr").constData(), 0700), 0);
    // A shared_ptr runs its deleter even for a null pointer, which makes it a scope guard. It is
    // declared after dir, so it removes the raw names before QTemporaryDir cleans up.
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(QFile::encodeName(dir.path())); });
    const struct
    {
        QString Path;
        QString Shown;
        const char *Text;
    } cases[] = {
        {dir.path() + u'/' + DecodeFileName("caf\xe9.eml"), dir.path() + QStringLiteral("/caf\\xE9.eml"),
         "No program is set to open this file."},
        {dir.path() + u'/' + DecodeFileName("d\xfcr"), dir.path() + QStringLiteral("/d\\xFCr"),
         "No program is set to open folders."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Shown.toStdString());
        const auto box = MakeNoFileOpenerBox(c.Path);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.Text));
        EXPECT_TRUE(box->informativeText().endsWith(u'\n' + c.Shown)) << box->informativeText().toStdString();
        EXPECT_FALSE(box->informativeText().contains(QChar(0xFFFD)));
        QGuiApplication::clipboard()->clear();
        box->findChild<QPushButton *>(QStringLiteral("btnCopyPath"))->click();
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(copied.startsWith(QStringLiteral("file://"))) << copied.toStdString();
        // The copied URL is read back instead of compared as text: what counts is that it leads to
        // the same internal path, with the odd byte kept.
        EXPECT_EQ(LocalFileOfUrl(copied.toUtf8()), c.Path);
    }
}

TEST_F(HelpTest, LinksLeaveOnlyForWebAndMail)
{
    for (const char *link : {"http://example.org/a", "https://example.org/b?c=d", "mailto:support@example.org"})
        EXPECT_TRUE(OpenLink(QString::fromLatin1(link))) << link;
    EXPECT_EQ(OpenedHelp().size(), 3);
    EXPECT_TRUE(Messages().isEmpty());
    // Each refused link, the empty one included, returns false, opens nothing and leaves one
    // message. So the opened list stays at 3 while the messages reach 5.
    for (const char *link : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "/usr/bin/xterm", ""})
        EXPECT_FALSE(OpenLink(QString::fromLatin1(link))) << link;
    EXPECT_EQ(OpenedHelp().size(), 3);
    ASSERT_EQ(Messages().size(), 5);
    EXPECT_EQ(Messages().first(), QStringLiteral("Please, open link \rfile:///etc/passwd\rfor more details"));

    TDataModuleHelp help;
    help.miWebSite()->trigger();
    help.miWriteUs()->trigger();
    // Three links from above plus these two, so index 3 is the web site and 4 the write-us entry.
    // The latter opens an https page, not a mailto link.
    ASSERT_EQ(OpenedHelp().size(), 5);
    EXPECT_TRUE(OpenedHelp()[3].toString().endsWith(QStringLiteral("/Quillmont")));
    EXPECT_EQ(OpenedHelp()[3].scheme(), QStringLiteral("https"));
    EXPECT_EQ(OpenedHelp()[4].scheme(), QStringLiteral("https"));
}

TEST_F(HelpTest, AboutBoxAndTheProgramWideModule)
{
    int abouts = 0;
    // The test program's start-up registers the real About box; this test
    // puts its own in the slot and gives the real one back afterwards.
    const std::function<void()> registered = AboutDialogClass;
    {
        TDataModuleHelp help;
        // The global accessor follows the module's life: it gives this object while it exists and
        // null once the block has ended.
        EXPECT_EQ(DataModuleHelp(), &help);
        AboutDialogClass = {};
        help.miAbout()->trigger(); // none registered: nothing
        // Refers to a local counter, so it must be out of the slot before the test returns.
        AboutDialogClass = [&] { ++abouts; };
        help.miAbout()->trigger();
        AboutDialogClass = registered;
    }
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(DataModuleHelp(), nullptr);

    // The start-up makes it through the slot that the registration fills.
    RegisterHelpModule();
    ASSERT_TRUE(HelpDataModuleClass);
    // The slot hands over ownership as a plain QObject, so the cast is needed to compare it with
    // the typed accessor.
    std::unique_ptr<QObject> module = HelpDataModuleClass();
    EXPECT_EQ(DataModuleHelp(), qobject_cast<TDataModuleHelp *>(module.get()));
}
