/*
 * Runs the destination folder page inside a real wizard and checks its messages, its buttons, its
 * layout and the options it saves. The fixture builds a small folder tree, points the global
 * default folder into it and puts one mail in the source list. Each script receives the wizard and
 * the page and has to end the wizard itself, by Start or by reject, and Run returns how it ended.
 * Options are set before Run and read back after it, as the page fills its widgets when shown and
 * stores them on the way out.
 */
#include "wizards/frWizardFolder.h"

#include "FileNameBytes.h"
#include "GuiTestSupport.h"
#include "RawNameFiles.h"
#include "framework/GuiUtils.h"
#include "TestSupport.h"
#include "wizards/WizardMan.h"
#include "wizards/WizardPathEdit.h"
#include "WizardTestSupport.h"
#include "wizards/cmWizard.h"
#include "wizards/frFileFormat.h"
#include "xXML.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

// DefaultFolder is a global that the page both reads and changes, so the fixture saves it and puts
// it back after each test.
class FolderPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FRoot = QDir(FDir.path()).canonicalPath();
        ASSERT_FALSE(WriteTestFile(Path("in/sub/a.eml"), "Subject: a\r\n\r\n").isEmpty());
        ASSERT_FALSE(WriteTestFile(Path("plain.txt"), "x").isEmpty());
        ASSERT_TRUE(QDir().mkpath(Path("default")));
        FSavedDefault = DefaultFolder;
        DefaultFolder = Path("default");
        FProps.List()->Add(Path("in/sub/a.eml"));
        FProps.SetConvertType(TWizardTestProperties::wtcCopy);
    }
    void TearDown() override { DefaultFolder = FSavedDefault; }
    QString Path(const char *Relative) const { return FRoot + u'/' + QString::fromUtf8(Relative); }
    // Runs a wizard of the folder page and a last page over the options.
    bool Run(const std::function<void(TCustomWizard &, TWizardFolderFrame &)> &Script)
    {
        // A second page follows, so that Next has somewhere to go and staying on the folder page
        // is a real refusal.
        const auto definition = PageDefinition({QStringLiteral("SelectFolder"), QStringLiteral("TestLast")});
        TCustomWizard wizard;
        wizard.Build(definition.get(), nullptr);
        TWizardDriver driver([&](TCustomWizard &w) {
            auto *page = qobject_cast<TWizardFolderFrame *>(w.CurrentFrame());
            if (!page) {
                ADD_FAILURE() << "no folder page";
                // Closes the wizard, as the script that would otherwise do so is not called.
                w.reject();
                return;
            }
            Script(w, *page);
        });
        return wizard.Execute(&FProps);
    }

    QTemporaryDir FDir;
    QString FRoot;
    QString FSavedDefault;
    // Provides the page class behind the name "TestLast" used in Run's definition.
    TStandInPage FLast{QStringLiteral("TestLast"), MakeWizardFrameClass<TTestWizardPage>()};
    TWizardTestProperties FProps;
};

} // namespace

TEST_F(FolderPageTest, EveryKeystrokeIsChecked)
{
    const struct
    {
        QString Folder;
        // An empty message means that the folder is accepted, and only then are Next and Start
        // enabled. A folder that does not exist yet, such as "new/folder", is acceptable; an
        // existing plain file is not. /proc/self exists but takes no new files, even from a
        // privileged user.
        const char *Message;
    } cases[] = {
        {QString(), "File name cannot be empty"},
        {QStringLiteral("out"), "Invalid path"},
        {Path("plain.txt"), "Invalid path"},
        {QStringLiteral("/proc/self"), "Cannot create files in this folder"},
        {Path("new/folder"), ""},
    };
    FProps.SetDestination(Path("out/"));
    EXPECT_TRUE(Run([&](TCustomWizard &w, TWizardFolderFrame &page) {
        EXPECT_EQ(page.edFolder()->text(), Path("out/"));
        for (const auto &c : cases) {
            page.edFolder()->setText(c.Folder);
            EXPECT_EQ(page.lbError()->text(), QString::fromLatin1(c.Message)) << qPrintable(c.Folder);
            EXPECT_EQ(w.Button(wbNext)->isEnabled(), *c.Message == 0) << qPrintable(c.Folder);
            EXPECT_EQ(w.Button(wbStart)->isEnabled(), *c.Message == 0) << qPrintable(c.Folder);
            if (*c.Message && c.Folder == QLatin1String("out"))
                Snapshot(&w, QStringLiteral("InvalidPath"));
        }
        // Leaving the page with a refused folder keeps the user on it.
        page.edFolder()->setText(QStringLiteral("out"));
        // The handler is called directly because Next is disabled here, and clicking a disabled
        // button does nothing.
        GuardedCall([&] { w.bnNextClick(); });
        EXPECT_EQ(w.CurrentFrame(), &page);
        page.edFolder()->setText(Path("new/folder"));
        page.cbKeepStructure()->setChecked(false);
        page.cbCopyDateStamps()->setChecked(true);
        page.edDefaultExt()->setText(QStringLiteral(".eml"));
        w.Button(wbStart)->click();
    }));
    // The folder is stored with a trailing slash although it was typed without one, and the
    // extension ".eml" loses its dot.
    EXPECT_EQ(FProps.Destination(), Path("new/folder/"));
    EXPECT_FALSE(FProps.KeepFolderStructure());
    EXPECT_TRUE(FProps.CopyDateStamps());
    EXPECT_FALSE(FProps.CombineFiles());
    EXPECT_EQ(FProps.CurrentExt(), QStringLiteral("eml"));
}

TEST_F(FolderPageTest, ProposalsAndTheirButtons)
{
    // A relative destination is unusable, so the page has to look for another proposal.
    FProps.SetDestination(QStringLiteral("relative/out"));
    EXPECT_FALSE(Run([&](TCustomWizard &w, TWizardFolderFrame &page) {
        // A destination that cannot be used gives way to the default folder.
        EXPECT_EQ(page.edFolder()->text(), Path("default"));
        EXPECT_TRUE(page.lbError()->text().isEmpty());
        page.btnUseSourceClick(); // the folder of the first source
        EXPECT_EQ(page.edFolder()->text(), Path("in/sub/"));
        // Once the list has a base path, it wins over the folder of the first source: "in/" is
        // proposed instead of "in/sub/".
        FProps.List()->SetBasePath(Path("in"));
        page.btnUseSourceClick();
        EXPECT_EQ(page.edFolder()->text(), Path("in/"));
        page.edFolder()->setText(QString());
        page.edFolder()->CurrentFolderButton()->click(); // "."
        EXPECT_EQ(page.edFolder()->text(), Path("in/"));
        // With the base path gone, the "." button falls back to the default folder, while "Use
        // source folder" went by the first source in that case.
        FProps.List()->SetBasePath(QString());
        page.edFolder()->CurrentFolderButton()->click();
        EXPECT_EQ(page.edFolder()->text(), Path("default/"));
        // Only a usable folder becomes the default.
        page.edFolder()->setText(QStringLiteral("nowhere"));
        page.bnSetDefault()->click();
        EXPECT_EQ(DefaultFolder, Path("default"));
        page.edFolder()->setText(Path("in"));
        // The new default is stored with its trailing slash, though the edit was given none.
        page.bnSetDefault()->click();
        EXPECT_EQ(DefaultFolder, Path("in/"));
        w.reject();
    }));
}

TEST_F(FolderPageTest, ControlsCloseUpAroundHiddenOnes)
{
    // The y of "Use source folder" and of the error line: with the
    // timestamps box and the PDF frame, and without either.
    auto positions = [&](TPropertyOptions Options, TWizardTestProperties::TTestConvertType Type, const char *Name) {
        FProps.SetPropertyOptions(Options);
        FProps.SetConvertType(Type);
        QPair<int, int> ys;
        Run([&](TCustomWizard &w, TWizardFolderFrame &page) {
            EXPECT_EQ(page.cbCopyDateStamps()->isVisible(), Options.testFlag(potFileDestination));
            EXPECT_EQ(page.pnSubType()->isVisible(), Type == TWizardTestProperties::wtcPDF);
            EXPECT_EQ(page.FormatFrame() != nullptr, Type == TWizardTestProperties::wtcPDF);
            ys = {page.btnUseSource()->y(), page.lbError()->y()};
            Snapshot(&w, QString::fromLatin1(Name));
            w.reject();
        });
        return ys;
    };
    const auto full = positions(potFiles | potFileDestination, TWizardTestProperties::wtcPDF, "PDF");
    const auto bare = positions(potFiles, TWizardTestProperties::wtcCopy, "Copy");
    EXPECT_LT(bare.first, full.first);
    // Compares the gap between button and error line, not the line's own position, which also
    // moves when the button does. With made-up values 200 and 300 for full, 180 and 220 for bare,
    // the gap shrinks from 100 to 40, which proves that the format frame's space is closed too.
    EXPECT_LT(bare.second - bare.first, full.second - full.first);
}

// A destination folder whose name is no UTF-8 (the folder in view, say)
// shows as the list shows it ("\xFC") and is saved as that folder, never as
// the shown text nor as a U+FFFD look-alike; a path typed over it is taken
// as typed.
TEST_F(FolderPageTest, AFolderNameThatIsNoUtf8IsShownAsTheListShowsItAndKept)
{
    // Made with the system call, since the name must reach the disk as raw bytes. In the literal
    // the letter r ends the hex escape; a hex digit there would be read as part of it.
    ASSERT_EQ(::mkdir(RawPath(FRoot, "d\xfcr").constData(), 0700), 0);
    // A shared_ptr runs its deleter even when it holds null, so the folder is removed however the
    // test ends.
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(RawPath(FRoot, "d\xfcr")); });
    const QString raw = FRoot + u'/' + DecodeFileName("d\xfcr") + u'/';
    const struct
    {
        const char *What;
        QString Typed; // empty: the text left as shown
        QString Saved;
    } cases[] = {{"left as shown", QString(), raw}, {"typed over", Path("in"), Path("in/")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // Set anew for each case, since finishing the wizard overwrites the destination.
        FProps.SetDestination(raw);
        EXPECT_TRUE(Run([&](TCustomWizard &w, TWizardFolderFrame &page) {
            EXPECT_EQ(page.edFolder()->text(), FRoot + QStringLiteral("/d\\xFCr/"));
            EXPECT_TRUE(page.lbError()->text().isEmpty());
            if (!c.Typed.isEmpty())
                page.edFolder()->setText(c.Typed);
            w.Button(wbStart)->click();
        }));
        EXPECT_EQ(FProps.Destination(), c.Saved);
    }
}
