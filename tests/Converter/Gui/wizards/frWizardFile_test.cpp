/*
 * Checks the wizard page that asks for an output file: the name it proposes, the checks made while
 * typing and the buttons that change the folder. Run() opens a wizard with that page first and
 * hands both to the test's script, which has to end by starting or rejecting. The fixture puts
 * Report.pdf and Report (1).pdf on disk so that name clashes occur, and points DefaultFolder, a
 * global, at a temporary folder.
 */
#include "wizards/frWizardFile.h"

#include "GuiTestSupport.h"
#include "framework/GuiUtils.h"
#include "TestSupport.h"
#include "wizards/WizardMan.h"
#include "wizards/WizardPathEdit.h"
#include "WizardTestSupport.h"
#include "wizards/cmWizard.h"
#include "dmProject.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class FilePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FRoot = QDir(FDir.path()).canonicalPath();
        ASSERT_FALSE(WriteTestFile(Path("in/a.eml"), "Subject: a\r\n\r\n").isEmpty());
        ASSERT_FALSE(WriteTestFile(Path("out/Report.pdf"), "earlier").isEmpty());
        ASSERT_FALSE(WriteTestFile(Path("out/Report (1).pdf"), "earlier").isEmpty());
        ASSERT_TRUE(QDir().mkpath(Path("default")));
        FSavedDefault = DefaultFolder;
        DefaultFolder = Path("default");
        ShowMessageProc = [this](const QString &Text, int) { FShown << Text; };
    }
    void TearDown() override
    {
        // The bnSetDefault button writes to this global, so the saved value has to come back for
        // later tests.
        DefaultFolder = FSavedDefault;
        ShowMessageProc = {};
    }
    QString Path(const char *Relative) const { return FRoot + u'/' + QString::fromUtf8(Relative); }
    // Returns what Execute returns: true after Start, false after reject(). The second page gives
    // Next somewhere to go, so that its state depends on the file name and not on the file page
    // being the last.
    bool Run(TWizardTestProperties &Props, const std::function<void(TCustomWizard &, TWizardFileFrame &)> &Script)
    {
        const auto definition = PageDefinition({QStringLiteral("SelectFile"), QStringLiteral("TestLast")});
        TCustomWizard wizard;
        wizard.Build(definition.get(), nullptr);
        TWizardDriver driver([&](TCustomWizard &w) {
            auto *page = qobject_cast<TWizardFileFrame *>(w.CurrentFrame());
            if (!page) {
                ADD_FAILURE() << "no file page";
                w.reject();
                return;
            }
            Script(w, *page);
        });
        return wizard.Execute(&Props);
    }

    QTemporaryDir FDir;
    QString FRoot;
    QString FSavedDefault;
    QStringList FShown;
    TStandInPage FLast{QStringLiteral("TestLast"), MakeWizardFrameClass<TTestWizardPage>()};
};

} // namespace

TEST_F(FilePageTest, TheProposedNameIsFreeAndHasTheExtension)
{
    const struct
    {
        QString Destination;
        bool WithSource;
        bool WithBase;
        // What the page should offer. Report gets .pdf, and with that name and (1) taken it
        // becomes Report (2).pdf. A destination that is a folder takes the source's name, or the
        // folder's own name when there is no source: out/ gives out/out.pdf.
        QString Proposed;
    } cases[] = {
        {Path("out/Report"), true, false, Path("out/Report (2).pdf")},
        {Path("out/"), true, false, Path("out/a.pdf")},
        {Path("out/"), true, true, Path("out/in/a.pdf")}, // the source as stored
        {Path("out/"), false, false, Path("out/out.pdf")},
        {QStringLiteral("Report"), true, false, Path("default/Report.pdf")}, // never under the working folder
        {QString(), false, false, Path("default/default.pdf")},
    };
    for (const auto &c : cases) {
        TWizardTestProperties props;
        if (c.WithSource)
            props.List()->Add(Path("in/a.eml"));
        // With the base path at the root, the source in/a.eml keeps its subfolder below the
        // destination: out/in/a.pdf instead of out/a.pdf.
        if (c.WithBase)
            props.List()->SetBasePath(FRoot);
        props.SetDestination(c.Destination);
        Run(props, [&](TCustomWizard &w, TWizardFileFrame &page) {
            EXPECT_EQ(page.edFileName()->text(), c.Proposed)
                << qPrintable(c.Destination) << " -> " << qPrintable(page.edFileName()->text());
            EXPECT_TRUE(page.lbError()->text().isEmpty()) << qPrintable(page.lbError()->text());
            w.reject();
        });
    }
}

TEST_F(FilePageTest, EveryKeystrokeIsChecked)
{
    TWizardTestProperties props;
    props.List()->Add(Path("in/a.eml"));
    props.SetDestination(Path("out/"));
    const struct
    {
        QString FileName;
        // An empty message marks a name that is accepted, and both buttons have to be enabled for
        // it. in/./a.eml names the source in another spelling, so the comparison cannot be of
        // plain text.
        const char *Message;
    } cases[] = {
        {QString(), "File name cannot be empty"},
        {QStringLiteral("report.pdf"), "Invalid path"},
        {Path("out/"), "Please, point out the file name"},
        {Path("out"), "The folder with such name already exists"},
        {Path("in/./a.eml"), "Cannot convert file to itself"},
        {Path("out/new.pdf"), ""},
    };
    EXPECT_TRUE(Run(props, [&](TCustomWizard &w, TWizardFileFrame &page) {
        for (const auto &c : cases) {
            page.edFileName()->setText(c.FileName);
            EXPECT_EQ(page.lbError()->text(), QString::fromLatin1(c.Message)) << qPrintable(c.FileName);
            EXPECT_EQ(w.Button(wbNext)->isEnabled(), *c.Message == 0) << qPrintable(c.FileName);
            EXPECT_EQ(w.Button(wbStart)->isEnabled(), *c.Message == 0) << qPrintable(c.FileName);
            if (c.FileName.endsWith(QLatin1String("a.eml")))
                Snapshot(&w, QStringLiteral("ItselfRefused"));
        }
        page.edFileName()->setText(Path("in/a.eml"));
        // Next is disabled by now, so its handler is called directly; it has to refuse the name
        // without help from the button state.
        GuardedCall([&] { w.bnNextClick(); }); // refused without a message box
        EXPECT_EQ(w.CurrentFrame(), &page);
        page.edFileName()->setText(Path("out/new.pdf"));
        page.cbCopyDateStamps()->setChecked(true);
        w.Button(wbStart)->click();
    }));
    EXPECT_TRUE(FShown.isEmpty()) << qPrintable(FShown.join(u'\n'));
    EXPECT_EQ(props.Destination(), Path("out/new.pdf"));
    EXPECT_TRUE(props.CopyDateStamps());
    EXPECT_FALSE(props.CombineFiles());

    // A job that always combines says so when the page saves.
    props.SetPropertyOptions(props.PropertyOptions() | potAlwaysCombine);
    // The script types nothing: saving the page is enough to turn CombineFiles on, which the first
    // run left off.
    EXPECT_TRUE(Run(props, [](TCustomWizard &w, TWizardFileFrame &) { w.Button(wbStart)->click(); }));
    EXPECT_TRUE(props.CombineFiles());
}

TEST_F(FilePageTest, SourceFolderAndDefaultFolder)
{
    TWizardTestProperties props;
    props.List()->Add(Path("in/a.eml"));
    props.SetDestination(Path("out/Report.pdf"));
    EXPECT_FALSE(Run(props, [&](TCustomWizard &w, TWizardFileFrame &page) {
        EXPECT_EQ(page.edFileName()->text(), Path("out/Report (2).pdf"));
        page.edFileName()->setText(Path("elsewhere/Report.pdf"));
        page.btnUseSource()->click();
        EXPECT_EQ(page.edFileName()->text(), Path("in/Report.pdf"));
        // With a base path set, the button goes to that path rather than to the folder of the
        // source file.
        props.List()->SetBasePath(Path("out"));
        page.btnUseSource()->click(); // an existing name is never offered
        EXPECT_EQ(page.edFileName()->text(), Path("out/Report (2).pdf"));
        page.edFileName()->setText(QStringLiteral("x.pdf"));
        page.edFileName()->CurrentFolderButton()->click(); // "."
        EXPECT_EQ(page.edFileName()->text(), Path("out/x.pdf"));
        page.bnSetDefault()->click();
        // The default becomes the folder of the name in the field, out/x.pdf, with its closing
        // slash.
        EXPECT_EQ(DefaultFolder, Path("out/"));
        Snapshot(&w);
        w.reject();
    }));
}
