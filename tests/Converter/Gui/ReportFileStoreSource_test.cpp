/*
 * Runs whole report jobs on a temporary mail folder and reads the written files back. A converter
 * lists the folder into the mail store, the rows go into a report of the chosen type, and the
 * finished file is passed to an open hook that just records its path. Further tests drive the
 * report wizard, answer the filter request on the message bus, and cancel a job halfway. The
 * fixture works through many global hooks and class variables, so whatever SetUp sets has to be
 * undone in TearDown.
 */
#include "ReportFileStoreSource.h"

#include "ConvMan.h"
#include "GuiTestSupport.h"
#include "WizardTestSupport.h"
#include "cmWizard.h"
#include "frWizardReportColumns.h"
#include "frWizardReportType.h"
#include "FileEnumIntf.h"
#include "FileList.h"
#include "FilterProp.h"
#include "GuiUtils.h"
#include "MailDetailsStore.h"
#include "MessageBus.h"
#include "ReportLayout.h"
#include "ReportStartUp.h"
#include "StartUp.h"
#include "TestSupport.h"
#include "dmEML.h"
#include "dmMail.h"
#include "pmReportProp.h"
#include "xSQLite.h"
#include "xShell.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The mail list's store as the file store of a folder listing.
class TMailReportStore : public TMailDetailsStore, public IFileEnumClient
{
public:
    using TMailDetailsStore::TMailDetailsStore;
    // Only the file name is passed on. The call is qualified because this override hides the base
    // class's AddFile of one argument.
    void AddFile(IFileEnum *, const QString &FileName, const QString &) override
    {
        TMailDetailsStore::AddFile(FileName);
    }
    // Folders found by the listing are dropped, so "sub" gets no row of its own.
    void AddFolder(IFileEnum *, const QString &, const QString &) override {}
};

// Global because the open hook is a plain function and cannot reach the fixture. SetUp empties it
// before each test.
QStringList Opened;
bool RecordOpen(const QUrl &Url)
{
    Opened << Url.toLocalFile();
    return true;
}

// Answers the filter request as the main window does.
class TFilterAnswer : public QObject
{
public:
    // The answer is written straight into the sender's request. The cast is unchecked, so this
    // handler may be subscribed only to a message that carries a TFilterRequest.
    void OnFilter(IMessageBusEx *, const QString &, void *Data)
    {
        static_cast<TFilterRequest *>(Data)->Filter = Filter;
    }
    // Not owned: the filter has to live as long as the subscription.
    TFilterProperties *Filter = nullptr;
};

// Both the sender's name and the subject begin with an equals sign, which a spreadsheet would take
// for a formula, and the subject carries a script element too. The reports must show them as plain
// text.
const QByteArray HostileMail = "From: \"=HYPERLINK(\\\"http://evil\\\")\" <a@example.com>\r\n"
                               "Subject: =cmd|' /C calc'!A0 <script>alert(1)</script>\r\n"
                               "Date: Tue, 05 Mar 2024 10:00:00 +0000\r\n\r\nbody\r\n";

class ReportRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The temporary folder may be reached through a link. Resolving it first lets the tests
        // compare paths as plain text.
        Root = QDir(FDir.path()).canonicalPath();
        XMLFolderOverride = Root + QStringLiteral("/XML");
        RegisterModules();
        RegisterReportModules();
        ProductName = QStringLiteral("Quillmont");
        SchemeCheckHook = [](TxmlNode *) {};
        // Set after both module registrations, so that neither can put another store class in its
        // place.
        FileStoreClass = DataStoreClassOf<TMailReportStore>();
        FProject = TProjectData::Create<TEMLProjectData>();
        Opened.clear();
        SetOpenUrlHook(&RecordOpen);
        Folder = Root + QStringLiteral("/mail");
        WriteTestFile(Folder + QStringLiteral("/a.eml"),
                      "From: Ann <ann@example.com>\r\nSubject: Quarterly figures\r\n"
                      "Date: Mon, 04 Mar 2024 09:30:00 +0000\r\n\r\nhello\r\n");
        WriteTestFile(Folder + QStringLiteral("/b.eml"), HostileMail);
        // With the two mails this makes three files directly in the folder, so an unfiltered CSV
        // report has four lines with its heading.
        WriteTestFile(Folder + QStringLiteral("/notes.txt"), "not a mail");
        QDir().mkpath(Folder + QStringLiteral("/sub"));
        WriteTestFile(Folder + QStringLiteral("/sub/c.eml"), "Subject: below\r\n\r\n");
    }
    // The project is released before the data store manager is finalized. The hooks and class
    // variables are then emptied so that tests of other fixtures do not inherit them.
    void TearDown() override
    {
        SetOpenUrlHook(nullptr);
        FProject.reset();
        FinalizeDataStoreManager();
        FileStoreClass = {};
        ReportLayoutClass = {};
        SchemeCheckHook = {};
        XMLFolderOverride.clear();
        RegisterMailProjectData();
    }
    // Runs the report job of the folder as the Report button does.
    bool Run(TPMReportProperties &Report, int Type, const QString &Dest)
    {
        // The type goes first because setting it rewrites the extension of the destination already
        // there; after that Dest is taken as given.
        Report.SetConvertType(Type);
        Report.SetDestination(Dest);
        // The list belongs to the report, which tests use for several runs. It is cleared after
        // the job, or the next run would have the folder twice.
        Report.List()->Add(Folder);
        TCustomConverter converter(&Report);
        // CancelJob is read at each progress call, so a test sets it before calling Run.
        converter.OnProgress = [this](TCustomConverter *, int, bool &Cancel, int) { Cancel = CancelJob; };
        const bool done = converter.Execute();
        Report.List()->Clear();
        return done;
    }

    QTemporaryDir FDir;
    QString Root;
    QString Folder;
    bool CancelJob = false;
    std::unique_ptr<TProjectData> FProject;
};

TEST_F(ReportRunTest, EveryTypeFromAFolderOfMail)
{
    TPMReportProperties report;
    // The loop relies on the types being consecutive numbers from ctText to ctHTML.
    for (int type = TPMReportProperties::ctText; type <= TPMReportProperties::ctHTML; ++type) {
        const QString dest = Root + QStringLiteral("/out/Report.") + TPMReportProperties::ReportTypeExt(type);
        QDir().mkpath(Root + QStringLiteral("/out"));
        EXPECT_TRUE(Run(report, type, dest)) << type;
        EXPECT_GT(QFileInfo(dest).size(), 10) << type;
        // The runs open their files in order, so type 100 is entry 0 and type 104 is entry 4.
        // value() gives empty text for a missing entry, so the check fails without reading past
        // the end.
        EXPECT_EQ(Opened.value(type - TPMReportProperties::ctText), dest);
    }
    EXPECT_EQ(SQLiteDatabase(), nullptr);

    const QString csv = QString::fromUtf8(ReadTestFile(Root + QStringLiteral("/out/Report.csv")));
    // The folder's files only (no sub-folder rows), details read.
    EXPECT_TRUE(csv.contains(QStringLiteral("Quarterly figures"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("notes.txt")));
    EXPECT_FALSE(csv.contains(QStringLiteral("c.eml")));
    // The hostile mail is inert: no cell starts a formula.
    EXPECT_TRUE(csv.contains(QStringLiteral(",'=cmd|' /C calc'!A0 <script>alert(1)</script>,")));
    EXPECT_TRUE(csv.contains(QStringLiteral("'=HYPERLINK(")));
    // Splitting at every comma also cuts quoted cells apart, which only adds pieces to check. The
    // second condition catches a quoted cell whose content begins with an equals sign.
    for (const QString &line : csv.split(QStringLiteral("\r\n")))
        for (const QString &cell : line.split(u','))
            EXPECT_FALSE(cell.startsWith(u'=') || cell.startsWith(QLatin1String("\"="))) << line.toStdString();

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(Root + QStringLiteral("/out/Report.pdf")), QPdfDocument::Error::None);
    const QString text = pdf.getAllText(0).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Quarterly figures"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("=cmd|' /C calc'!A0")));
    EXPECT_TRUE(text.contains(Folder)); // the page title's folder
}

TEST_F(ReportRunTest, TheBuiltInReportWizardChoosesTypeAndColumns)
{
    TPMReportProperties report;
    report.SetDestination(Root + QStringLiteral("/Report.pdf"));
    // The driver is made before the wizard runs and steers it from this function. A failed ASSERT
    // in here leaves only the lambda, not the test.
    TWizardDriver driver([](TCustomWizard &w) {
        auto *type = qobject_cast<TWizardReportTypeFrame *>(w.CurrentFrame());
        ASSERT_TRUE(type);
        // The index counts from the first type, so 3 is PDF, taken from the report. Button 2,
        // clicked next, is CSV.
        EXPECT_EQ(type->ItemIndex(), 3);
        type->Buttons()->button(2)->click();
        w.Button(wbNext)->click();
        auto *columns = qobject_cast<TWizardReportColumnsFrame *>(w.CurrentFrame());
        ASSERT_TRUE(columns);
        QStringList captions;
        for (QCheckBox *box : columns->CheckBoxes()) {
            captions << box->text();
            // Each box is set either on or off, so the result does not depend on which ones were
            // ticked at the start.
            box->setChecked(box->text() == u"FileName" || box->text() == u"Subject");
        }
        EXPECT_EQ(captions, (QStringList{"FileName", "From", "Subject", "Date", "HasAttach"}));
        Snapshot(&w, QStringLiteral("MailColumns"));
        w.Button(wbStart)->click();
    });
    ASSERT_TRUE(RunWizardByName(QStringLiteral("QuillmontReport"), &report));
    EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctCSV);
    EXPECT_EQ(report.Destination(), Root + QStringLiteral("/Report.csv"));
    const QString dest = report.Destination();
    // The type and destination passed are those the wizard left, so what is tested is its choice
    // of columns.
    EXPECT_TRUE(Run(report, TPMReportProperties::ctCSV, dest));
    // Three bytes stand ahead of the heading in the file. If they were kept, the first line would
    // not equal "FileName,Subject".
    const QStringList lines = QString::fromUtf8(ReadTestFile(dest).mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The heading and one row each for a.eml, b.eml and notes.txt.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("FileName,Subject"));
    // Rows come in the store's order.
    EXPECT_TRUE(lines.contains(Folder + QStringLiteral("/a.eml,Quarterly figures")));
}

TEST_F(ReportRunTest, TheMainWindowsFilterChoosesTheFiles)
{
    TFilterProperties filter;
    filter.SetExtensions(QStringLiteral("eml;msg"));
    TFilterAnswer answer;
    answer.Filter = &filter;
    MessageBus->Subscribe(QStringLiteral("filter.request"), TMessageBusClientDataEvent(&answer, &TFilterAnswer::OnFilter));
    TPMReportProperties report;
    const QString dest = Root + QStringLiteral("/Report.csv");
    EXPECT_TRUE(Run(report, TPMReportProperties::ctCSV, dest));
    // The bus was given the address of a local object, so the subscription must end before the
    // test returns. An event built from the same object and method identifies it.
    MessageBus->Unsubscribe(TMessageBusClientDataEvent(&answer, &TFilterAnswer::OnFilter));
    const QString csv = QString::fromUtf8(ReadTestFile(dest));
    EXPECT_FALSE(csv.contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(csv.contains(QStringLiteral("a.eml")));
}

TEST_F(ReportRunTest, EmptyFolderAndCancel)
{
    TPMReportProperties report;
    // Run adds the fixture's Folder to the job, so changing the member is what redirects it.
    Folder = Root + QStringLiteral("/empty");
    QDir().mkpath(Folder);
    const QString dest = Root + QStringLiteral("/Report.csv");
    EXPECT_TRUE(Run(report, TPMReportProperties::ctCSV, dest));
    const QStringList lines = QString::fromUtf8(ReadTestFile(dest).mid(3)).split(QStringLiteral("\r\n"),
                                                                                 Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1); // the heading only
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Subject")));

    // Cancel while the rows are read: no report, nothing opened.
    Folder = Root + QStringLiteral("/mail");
    // Drops what the run on the empty folder recorded, so that the check at the end sees the
    // cancelled job alone.
    Opened.clear();
    TReportFileStoreSource source(&report, Folder);
    int calls = 0;
    // The first call lets the work go on and the second cancels it. A source that carried on
    // regardless would push the count past 2. A null result from Data is how the cancel shows.
    source.OnProgress = [&calls](TReportSource *, int, bool &Cancel) { Cancel = ++calls == 2; };
    EXPECT_EQ(source.Data(), nullptr);
    EXPECT_EQ(calls, 2);
    const QString pdf = Root + QStringLiteral("/Report.pdf");
    // From here the converter's progress handler cancels at its first call.
    CancelJob = true;
    EXPECT_FALSE(Run(report, TPMReportProperties::ctPDF, pdf));
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(Opened.isEmpty());
}

} // namespace
