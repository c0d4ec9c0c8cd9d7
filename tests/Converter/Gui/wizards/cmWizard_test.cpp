#include "wizards/cmWizard.h"

#include "ConvMan.h"
#include "ReportStartUp.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "wizards/WizardMan.h"
#include "wizards/WizardPathEdit.h"
#include "WizardTestSupport.h"
#include "wizards/frWizardFile.h"
#include "wizards/frWizardFolder.h"
#include "pmReportProp.h"
#include "xShell.h"
#include "wizards/xWizardBox.h"
#include "xXML.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The hook is a plain function and cannot reach a fixture member, so the URLs go into a
// function-local static. It outlives a test, which is why SetUp empties it.
QStringList &OpenedWizard()
{
    static QStringList opened;
    return opened;
}

bool RecordOpenWizard(const QUrl &Url)
{
    OpenedWizard() << Url.toString();
    return true;
}

// The report options' habit: a new type renames the destination to
// "Report" with the type's extension in the same folder.
class TReportLikeProperties : public TWizardTestProperties
{
public:
    // Keeps the folder part up to and including the last slash and replaces the rest: with PDF
    // chosen, "out/Report" becomes "out/Report.pdf". Without a slash lastIndexOf gives -1, the
    // folder is empty and the name stands alone.
    void SetConvertType(TTestConvertType Value) override
    {
        // The base class takes the new type first, because CurrentExt() is read below to build the
        // name and has to answer for that type.
        TWizardTestProperties::SetConvertType(Value);
        const QString folder = Destination().left(Destination().lastIndexOf(u'/') + 1);
        SetDestination(folder + QStringLiteral("Report.") + CurrentExt());
    }
};

// The report type as a choice bound to the convert type.
class TTypePage : public TTestWizardPage
{
public:
    explicit TTypePage(QWidget *Parent) : TTestWizardPage(Parent)
    {
        auto *type = new QComboBox(Body());
        type->setObjectName(QStringLiteral("cbType"));
        type->addItems({QStringLiteral("PDF"), QStringLiteral("TIFF")});
        static_cast<QVBoxLayout *>(Body()->layout())->insertWidget(1, type);
        // The name after the equals sign has to match the combo box's objectName, and the one
        // before it is the property that receives the choice.
        Controls << QStringLiteral("ConvertType=cbType");
    }
};

// Each test gets its own temporary folder with in/a.eml and an empty out folder, plus properties
// holding that one source as a PDF job. XMLFolder and ShowMessageProc are replaced in SetUp and
// put back or cleared in TearDown.
class WizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FRoot = QDir(FDir.path()).canonicalPath();
        ASSERT_FALSE(WriteTestFile(Path("in/a.eml"), "Subject: a\r\n\r\n").isEmpty());
        ASSERT_TRUE(QDir().mkpath(Path("out")));
        // The lambda copies the name pointer, which stays valid because it points at a string
        // literal, and reads FRefuse when a page is created. A test can therefore add names to
        // FRefuse after SetUp, as long as it does so before the wizard creates the page.
        for (const char *name : {"TestStart", "TestFolderOptions", "TestPDF", "TestTIFF", "TestFinish"})
            FPages.push_back(
                std::make_unique<TStandInPage>(QString::fromLatin1(name), [this, name](QWidget *Parent) {
                    auto *page = new TTestWizardPage(Parent);
                    page->Refuse = FRefuse.contains(QString::fromLatin1(name));
                    return page;
                }));
        FPages.push_back(std::make_unique<TStandInPage>(
            QStringLiteral("TestType"), [](QWidget *Parent) { return new TTypePage(Parent); }));
        FSavedXMLFolder = XMLFolder;
        XMLFolder = FRoot + QStringLiteral("/XML/");
        ShowMessageProc = [this](const QString &Text, int) { FShown << Text; };
        SetOpenUrlHook(&RecordOpenWizard);
        OpenedWizard().clear();
        FProps.List()->Add(Path("in/a.eml"));
        FProps.SetConvertType(TWizardTestProperties::wtcPDF);
    }
    void TearDown() override
    {
        XMLFolder = FSavedXMLFolder;
        // The lambda holds a pointer to this fixture, so it must not remain set once the fixture
        // is gone.
        ShowMessageProc = {};
    }
    QString Path(const char *Relative) const { return FRoot + u'/' + QString::fromUtf8(Relative); }
    // Loads a definition from the wizard fixtures and hands over ownership. Build gets the raw
    // pointer, so tests keep the result in a local declared before the wizard, which makes it
    // outlive the wizard.
    static std::unique_ptr<TxmlNode> Definition(const char *Name)
    {
        return LoadXMLFile(FixturePath(QStringLiteral("wizard/") + QString::fromLatin1(Name)));
    }
    // Lists the texts of the step entries in order, group headers included; a step inside a group
    // carries the header's text and a backslash in front, as in Output\PDF.
    static QStringList Steps(const TCustomWizard &Wizard)
    {
        QStringList out;
        for (const TWizardBoxEntry &e : Wizard.PageBox()->Pages())
            out << e.Text;
        return out;
    }
    static QString PageClass(const TCustomWizard &Wizard)
    {
        return Wizard.CurrentFrame() ? Wizard.CurrentFrame()->FrameClass() : QString();
    }
    static QLineEdit *TitleEdit(const TCustomWizard &Wizard)
    {
        return Wizard.CurrentFrame()->findChild<QLineEdit *>(QStringLiteral("edTitle"));
    }
    // Clicks a drawn row of the step list.
    static void ClickStep(TCustomWizard &Wizard, int Row)
    {
        // Row counts rows as drawn, from 0, which is not the index into Steps(): with the group
        // Output closed, Finish is row 2 although its index is 4. The extra 10 pixels put the
        // click inside the row rather than on its upper edge.
        QTest::mouseClick(Wizard.PageBox(), Qt::LeftButton, {},
                          QPoint(60, TxWizardBox::cVSpace + Row * TxWizardBox::cHeight + 10));
    }

    // Declared first and so destroyed last: the pages and properties are gone before the folder is
    // deleted.
    QTemporaryDir FDir;
    QString FRoot;
    QString FSavedXMLFolder;
    std::vector<std::unique_ptr<TStandInPage>> FPages;
    QStringList FRefuse;
    QStringList FShown;
    TWizardTestProperties FProps;
};

} // namespace

TEST_F(WizardTest, StepsFollowTheConditions)
{
    const auto doc = Definition("Pages.xml");
    {
        TCustomWizard wizard;
        wizard.Build(doc.get(), nullptr);
        TWizardDriver driver([&](TCustomWizard &w) {
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Export to pdf"));
            // "Folder options" waits for copy or move, "Broken" for its title.
            EXPECT_EQ(Steps(w), QStringList({QStringLiteral("Start"), QStringLiteral("Output"),
                                             QStringLiteral("Output\\PDF"), QStringLiteral("Output\\TIFF"),
                                             QStringLiteral("Finish")}));
            EXPECT_EQ(PageClass(w), QStringLiteral("TestStart"));
            EXPECT_FALSE(w.Button(wbBack)->isEnabled());
            EXPECT_TRUE(w.Button(wbNext)->isEnabled());
            EXPECT_TRUE(w.Button(wbNext)->isDefault());
            EXPECT_TRUE(w.Button(wbStart)->isEnabled()); // the job can start from any page
            Snapshot(&w, QStringLiteral("Start"));
            w.Button(wbNext)->click(); // past the group's header
            EXPECT_EQ(PageClass(w), QStringLiteral("TestPDF"));
            // Next went from index 0 to 2, since index 1 is the header Output, which has no page
            // of its own.
            EXPECT_EQ(w.PageBox()->PageIndex(), 2);
            Snapshot(&w, QStringLiteral("PDF"));
            w.Button(wbNext)->click();
            // From PDF at index 2 over TIFF at 3 to Finish at 4, the last step, where Next has
            // nowhere to go and Start becomes the default button.
            w.Button(wbNext)->click();
            EXPECT_EQ(PageClass(w), QStringLiteral("TestFinish"));
            EXPECT_FALSE(w.Button(wbNext)->isEnabled());
            EXPECT_TRUE(w.Button(wbStart)->isDefault());
            w.Button(wbBack)->click(); // back into the group
            EXPECT_EQ(PageClass(w), QStringLiteral("TestTIFF"));
            w.Button(wbCancel)->click();
        });
        EXPECT_FALSE(wizard.Execute(&FProps));
        // The expectations sit in the script, so the test would pass without checking them if the
        // script had not run.
        EXPECT_TRUE(driver.Ran());
    }

    // Copy and move open the category.
    FProps.SetConvertType(TWizardTestProperties::wtcCopy);
    TCustomWizard copy;
    copy.Build(doc.get(), nullptr);
    TWizardDriver copyDriver([&](TCustomWizard &w) {
        EXPECT_EQ(Steps(w).value(1), QStringLiteral("Folder options"));
        w.reject();
    });
    copy.Execute(&FProps);
}

// What the user typed on a page stays whichever way the page is left: Next
// and Back both keep it. Input a page refuses is left behind on Back, and
// Back still goes back.
TEST_F(WizardTest, NextAndBackKeepEdits)
{
    const auto doc = Definition("Pages.xml");
    FProps.SetConvertType(TWizardTestProperties::wtcCopy);
    TCustomWizard wizard;
    wizard.Build(doc.get(), nullptr);
    TWizardDriver driver([&](TCustomWizard &w) {
        TitleEdit(w)->setText(QStringLiteral("kept"));
        w.Button(wbNext)->click();
        EXPECT_EQ(FProps.Title(), QStringLiteral("kept"));
        EXPECT_EQ(PageClass(w), QStringLiteral("TestFolderOptions"));
        EXPECT_EQ(TitleEdit(w)->text(), QStringLiteral("kept"));
        TitleEdit(w)->setText(QStringLiteral("typed, then Back"));
        w.Button(wbBack)->click();
        EXPECT_EQ(FProps.Title(), QStringLiteral("typed, then Back"));
        w.Button(wbNext)->click();
        EXPECT_EQ(TitleEdit(w)->text(), QStringLiteral("typed, then Back"));
        // A page that refuses its input: nothing saved, and back all the same.
        auto *page = static_cast<TTestWizardPage *>(w.CurrentFrame());
        page->Refuse = true;
        TitleEdit(w)->setText(QStringLiteral("refused"));
        const QString before = PageClass(w);
        w.Button(wbBack)->click();
        EXPECT_NE(PageClass(w), before);
        EXPECT_EQ(FProps.Title(), QStringLiteral("typed, then Back"));
        // Start also saves pages other than the current one, so a page still refusing would stop
        // it and Execute would not return true.
        page->Refuse = false;
        w.Button(wbStart)->click();
    });
    EXPECT_TRUE(wizard.Execute(&FProps));
    // Even with the refusal lifted, the text "refused" left in the field on Back does not reach
    // the property when Start saves the pages.
    EXPECT_EQ(FProps.Title(), QStringLiteral("typed, then Back"));
}

// Next, a click in the step list and Start are tried in turn on a page that refuses, and the
// wizard has to stay on it. AllowNext and AllowEnter then block the step list without a refusal
// being involved.
TEST_F(WizardTest, ARefusingPageKeepsTheUserThere)
{
    const auto doc = Definition("Pages.xml");
    FRefuse << QStringLiteral("TestStart");
    TCustomWizard wizard;
    wizard.Build(doc.get(), nullptr);
    TWizardDriver driver([&](TCustomWizard &w) {
        w.Button(wbNext)->click();
        EXPECT_EQ(PageClass(w), QStringLiteral("TestStart"));
        EXPECT_EQ(w.PageBox()->PageIndex(), 0);
        ClickStep(w, 2); // "Finish"
        EXPECT_EQ(PageClass(w), QStringLiteral("TestStart"));
        EXPECT_EQ(w.PageBox()->PageIndex(), 0);
        w.Button(wbStart)->click();
        EXPECT_TRUE(w.isVisible());
        static_cast<TTestWizardPage *>(w.CurrentFrame())->Refuse = false;
        ClickStep(w, 1); // the header "Output" stands for its first step
        EXPECT_EQ(PageClass(w), QStringLiteral("TestPDF"));
        // A page that may not be left, or entered, from the step list.
        auto *pdf = static_cast<TTestWizardPage *>(w.CurrentFrame());
        pdf->AllowNext = false;
        ClickStep(w, 0);
        EXPECT_EQ(PageClass(w), QStringLiteral("TestPDF"));
        pdf->AllowNext = true;
        w.BuildFrameList();
        auto *start = static_cast<TTestWizardPage *>(w.Page(0));
        start->AllowEnter = false;
        ClickStep(w, 0);
        EXPECT_EQ(PageClass(w), QStringLiteral("TestPDF"));
        w.reject();
    });
    EXPECT_FALSE(wizard.Execute(&FProps));
    EXPECT_TRUE(FShown.isEmpty()) << qPrintable(FShown.join(u'\n')); // the page says why, no box
}

// Start is pressed on the first page while TIFF, which the user never opened, refuses. The wizard
// moves to TIFF instead of finishing, and a second Start succeeds once the refusal is lifted.
TEST_F(WizardTest, StartChecksThePagesTheUserSkipped)
{
    const auto doc = Definition("Pages.xml");
    FRefuse << QStringLiteral("TestTIFF");
    TCustomWizard wizard;
    wizard.Build(doc.get(), nullptr);
    TWizardDriver driver([&](TCustomWizard &w) {
        w.Button(wbStart)->click();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(PageClass(w), QStringLiteral("TestTIFF")); // shown with its reason
        auto *tiff = static_cast<TTestWizardPage *>(w.CurrentFrame());
        tiff->Refuse = false;
        w.Button(wbStart)->click();
    });
    EXPECT_TRUE(wizard.Execute(&FProps));
    for (int i = 0; i < wizard.PageCount(); ++i) {
        const auto *page = static_cast<const TTestWizardPage *>(wizard.Page(i));
        // At least once rather than exactly once: Start is pressed twice, and pages accepted by
        // the first press may be saved again by the second. Page(i) has to return a frame also for
        // pages the user never opened.
        EXPECT_GE(page->Saves, 1) << qPrintable(page->FrameClass());
    }
}

TEST_F(WizardTest, StartWaitsForAJobThatCanStart)
{
    const auto doc = Definition("Pages.xml");
    TWizardTestProperties empty;
    TCustomWizard wizard;
    wizard.Build(doc.get(), nullptr);
    TWizardDriver driver([&](TCustomWizard &w) {
        EXPECT_FALSE(w.Button(wbStart)->isEnabled());
        // A click on a disabled button does nothing in Qt, so the handler is called directly to
        // show that it checks the job itself.
        w.bnFinishClick();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.Button(wbStart)->isEnabled());
        empty.List()->Add(Path("in/a.eml"));
        w.SetButtons();
        EXPECT_TRUE(w.Button(wbStart)->isEnabled());
        w.Button(wbStart)->click();
    });
    EXPECT_TRUE(wizard.Execute(&empty));
}

TEST_F(WizardTest, UnknownPagesAndNoPages)
{
    // This title satisfies the condition of the step Broken, whose page class is not registered.
    FProps.SetTitle(QStringLiteral("broken"));
    const auto doc = Definition("Pages.xml");
    {
        TCustomWizard wizard;
        wizard.Build(doc.get(), nullptr);
        TWizardDriver driver([&](TCustomWizard &w) {
            ClickStep(w, 1);
            w.Button(wbNext)->click(); // to TIFF
            w.Button(wbNext)->click(); // to "Broken", which no module shows
            EXPECT_EQ(PageClass(w), QStringLiteral("TestTIFF"));
            w.reject();
        });
        wizard.Execute(&FProps);
        EXPECT_EQ(FShown, QStringList{QStringLiteral("Cannot find frame Unknown")});
    }

    // An unknown first page stops the wizard before it shows.
    TxmlNode definition(QStringLiteral("wizard"));
    definition.Add(QStringLiteral("page"))->SetValues(QStringLiteral("class"), QStringLiteral("Unknown"));
    TCustomWizard first;
    first.Build(&definition, nullptr);
    try {
        first.Execute(&FProps);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot find frame Unknown"));
    }

    // No visible page: done at once, without a window; no definition: no.
    definition.GetNodes(0)->SetValues(QStringLiteral("if"), QStringLiteral("wizardShowFolder=True"));
    // The condition just added is not met by the PDF job, so the one page of the definition is
    // hidden and Execute returns true.
    TCustomWizard none;
    none.Build(&definition, nullptr);
    // If a window did open, this script would close it so that the test fails on Ran() instead of
    // waiting.
    TWizardDriver never([](TCustomWizard &w) { w.reject(); });
    EXPECT_TRUE(none.Execute(&FProps));
    TxmlNode empty(QStringLiteral("Root"));
    TCustomWizard nothing;
    nothing.Build(&empty, nullptr);
    EXPECT_FALSE(nothing.Execute(&FProps));
    EXPECT_FALSE(never.Ran());
}

TEST_F(WizardTest, ChangedValuesRebuildTheSteps)
{
    const auto doc = Definition("Pages.xml");
    TCustomWizard wizard;
    wizard.Build(doc.get(), nullptr);
    TWizardDriver driver([&](TCustomWizard &w) {
        EXPECT_FALSE(Steps(w).contains(QStringLiteral("Folder options")));
        FProps.SetConvertType(TWizardTestProperties::wtcMove);
        // RebuildPages() is what brings the new type into the step list: the conditions are
        // evaluated again, Folder options appears at index 1 and the current step stays at 0.
        w.CurrentFrame()->RebuildPages();
        EXPECT_EQ(Steps(w).value(1), QStringLiteral("Folder options"));
        EXPECT_EQ(w.PageBox()->PageIndex(), 0);
        {
            // While this object lives, RebuildPages() leaves the steps as they are: the type is
            // PDF again, yet Folder options is still listed. Its scope ends before reject().
            TWizardPageUpdate update(w.CurrentFrame());
            FProps.SetConvertType(TWizardTestProperties::wtcPDF);
            w.CurrentFrame()->RebuildPages(); // not inside an update
            EXPECT_EQ(Steps(w).value(1), QStringLiteral("Folder options"));
        }
        w.reject();
    });
    wizard.Execute(&FProps);
}

TEST_F(WizardTest, CaptionSizeAndHelp)
{
    const auto doc = Definition("Pages.xml");
    TxmlNode convert(QStringLiteral("wizard"));
    // The caption comes from the node passed as Build's second argument and takes the place of the
    // definition's own; [product] is replaced with the application name.
    convert.SetValues(QStringLiteral("caption"), QStringLiteral("[product]"));
    TCustomWizard wizard;
    wizard.Build(doc.get(), &convert);
    TWizardDriver driver([&](TCustomWizard &w) {
        EXPECT_EQ(w.windowTitle(), QCoreApplication::applicationName());
        // At least 800 x 600 device-independent pixels; the height asked.
        EXPECT_EQ(w.size(), QSize(800, 700));
        const qreal scale = w.devicePixelRatioF();
        // grab() returns device pixels while size() is in device-independent ones: at a scale of
        // 1.5, 800 x 700 becomes 1200 x 1050.
        EXPECT_EQ(w.grab().size(), QSize(qRound(800 * scale), qRound(700 * scale)));
        if (!qEnvironmentVariableIsEmpty("TARROWIND_WIZARD_SCALE")) {
            EXPECT_EQ(scale, qEnvironmentVariable("TARROWIND_WIZARD_SCALE").toDouble());
        }
        Snapshot(&w, QStringLiteral("scale%1").arg(scale));
        QTest::keyClick(&w, Qt::Key_F1);
        w.reject();
    });
    wizard.Execute(&FProps);
    ASSERT_EQ(OpenedWizard().size(), 1);
    const QUrl help(OpenedWizard().constFirst());
    EXPECT_EQ(help.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(help.path().endsWith(QStringLiteral("/help.php")));
    EXPECT_EQ(help.query(), QStringLiteral("Product=") + QCoreApplication::applicationName()
                                + QStringLiteral("&Frame=TestStart"));

    // The same at one and a half times the pixels, in a run of its own.
    if (qEnvironmentVariableIsEmpty("TARROWIND_WIZARD_SCALE")) {
        // Qt reads QT_SCALE_FACTOR when the application starts, so the other scale needs a new
        // process, which runs this test alone. The variable checked above is set in the child's
        // environment and keeps it from starting a child of its own.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
        env.insert(QStringLiteral("TARROWIND_WIZARD_SCALE"), QStringLiteral("1.5"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WizardTest.CaptionSizeAndHelp")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    }
}

TEST_F(WizardTest, StartNeverKeepsAStaleReportName)
{
    const auto doc = Definition("Report.xml");
    ASSERT_FALSE(WriteTestFile(Path("out/Report.pdf"), "earlier").isEmpty());
    ASSERT_FALSE(WriteTestFile(Path("out/Report.tiff"), "earlier").isEmpty());
    TReportLikeProperties props;
    props.List()->Add(Path("in/a.eml"));
    // The destination is set before the type, because the type change keeps its folder:
    // "out/Report" turns into "out/Report.pdf", a file that exists.
    props.SetDestination(Path("out/Report"));
    props.SetConvertType(TWizardTestProperties::wtcPDF);
    TCustomWizard wizard;
    wizard.Build(doc.get(), nullptr);
    TWizardDriver driver([&](TCustomWizard &w) {
        w.Button(wbNext)->click();
        auto *file = qobject_cast<TWizardFileFrame *>(w.CurrentFrame());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->edFileName()->text(), Path("out/Report (1).pdf"));
        Snapshot(&w, QStringLiteral("Destination"));
        w.Button(wbBack)->click();
        // Another type renames the destination to an earlier report's name.
        w.CurrentFrame()->findChild<QComboBox *>(QStringLiteral("cbType"))->setCurrentIndex(1);
        // The choice of TIFF leads to out/Report.tiff, which exists as well. Start is pressed
        // without opening the file page again, and the name still has to move on to "Report
        // (1).tiff".
        w.Button(wbStart)->click();
    });
    EXPECT_TRUE(wizard.Execute(&props));
    EXPECT_EQ(props.ConvertType(), TWizardTestProperties::wtcTIFF);
    EXPECT_EQ(props.Destination(), Path("out/Report (1).tiff"));
    EXPECT_FALSE(QFileInfo::exists(props.Destination()));
}

TEST_F(WizardTest, BuiltInWizardsOpenStepAndFinish)
{
    // Stand-ins for the pages that other modules bring.
    TStandInPage viewer(QStringLiteral("ViewerSelectFolder"), MakeWizardFrameClass<TWizardFolderFrame>());

    FProps.SetConvertType(TWizardTestProperties::wtcCopy);
    FProps.SetDestination(Path("out/"));
    {
        TWizardDriver driver([&](TCustomWizard &w) {
            EXPECT_EQ(Steps(w), QStringList{QStringLiteral("Destination")});
            EXPECT_TRUE(w.Button(wbStart)->isDefault());
            Snapshot(&w, QStringLiteral("Copy"));
            qobject_cast<TWizardFolderFrame *>(w.CurrentFrame())->edFolder()->setText(Path("copies"));
            w.Button(wbStart)->click();
        });
        EXPECT_TRUE(RunWizardByName(QStringLiteral("Quillmont"), &FProps));
        EXPECT_TRUE(driver.Ran());
        EXPECT_EQ(FProps.Destination(), Path("copies/"));
    }
    {
        FProps.SetConvertType(TWizardTestProperties::wtcDelete);
        // With no window to show, the call succeeds at once and the script, there to close a
        // window that opens by mistake, does not run.
        TWizardDriver driver([](TCustomWizard &w) { w.reject(); });
        EXPECT_TRUE(RunWizardByName(QStringLiteral("Quillmont"), &FProps));
        EXPECT_FALSE(driver.Ran());
    }
    {
        // The report wizard edits report options with its own pages.
        RegisterReportModules();
        TPMReportProperties report;
        report.SetDestination(Path("out/Report.pdf"));
        TWizardDriver driver([&](TCustomWizard &w) {
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Report"));
            EXPECT_EQ(w.size(), QSize(800, 600));
            EXPECT_EQ(Steps(w), QStringList({QStringLiteral("Report type"), QStringLiteral("Report columns"),
                                             QStringLiteral("Destination")}));
            Snapshot(&w, QStringLiteral("ReportType"));
            w.Button(wbNext)->click();
            Snapshot(&w, QStringLiteral("ReportColumns"));
            w.Button(wbNext)->click();
            auto *file = qobject_cast<TWizardFileFrame *>(w.CurrentFrame());
            ASSERT_TRUE(file);
            EXPECT_EQ(file->edFileName()->text(), Path("out/Report.pdf"));
            Snapshot(&w, QStringLiteral("ReportDestination"));
            w.Button(wbStart)->click();
        });
        EXPECT_TRUE(RunWizardByName(QStringLiteral("QuillmontReport"), &report));
        EXPECT_EQ(report.Destination(), Path("out/Report.pdf"));
        EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctPDF);
    }
    // A global outside the fixture, so TearDown does not reset it and the test clears it itself.
    ReportLayoutClass = {};
}
