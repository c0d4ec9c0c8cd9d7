/*
 * Runs report jobs over folders of mail and reads the written files back to check their rows,
 * texts, order and failures. The fixture ReportRunTest builds a project and a small mail folder
 * for each test; its Run sets the type and destination, puts Folder into the report's list,
 * executes a converter and empties the list again. A finished report is opened through a hook that
 * records its path, so a test can tell a finished report from a cancelled one. The helpers above
 * the fixture build the mail, and one test sets the report's Body column against the preview's
 * text. Globals set in SetUp are undone in TearDown.
 */
#include "jobs/ReportFileStoreSource.h"
#include "OutsideTools.h"
#include "RawNameFiles.h"

#include "ConvMan.h"
#include "GuiTestSupport.h"
#include "framework/FileFailureTestSupport.h"
#include "main/SubMain.h"
#include "WizardTestSupport.h"
#include "wizards/cmWizard.h"
#include "wizards/frWizardReportColumns.h"
#include "wizards/frWizardReportType.h"
#include "wizards/frWizardFile.h"
#include "wizards/WizardPathEdit.h"
#include "FileEnumIntf.h"
#include "FileList.h"
#include "FilterProp.h"
#include "framework/GuiUtils.h"
#include "MessageBus.h"
#include "ReportLayout.h"
#include "ReportStartUp.h"
#include "tasks/StartUp.h"
#include "TestSupport.h"
#include "tasks/dmEML.h"
#include "tasks/dmMail.h"
#include "pmReportProp.h"
#include "xSQLite.h"
#include "xShell.h"
#include "list/EMLFileStore.h"
#include "FileOpenCounter.h"
#include "preview/MailTestMessages.h"
#include "ReportTask.h"
#include "ZipTestReader.h"
#include "preview/frEMLInfo.h"
#include "TnefTestWriter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Global because the hook is a plain function that can carry no state. SetUp empties it, and a
// test that runs several reports clears it again before it checks that nothing was opened.
QStringList OpenedReportFileStoreSource;
bool RecordOpenReportFileStoreSource(const QUrl &Url)
{
    OpenedReportFileStoreSource << Url.toLocalFile();
    return true;
}

// Answers the filter request as the main window does.
class TFilterAnswer : public QObject
{
public:
    // The bus passes untyped data, so the cast holds only for the request this method is
    // subscribed to.
    void OnFilter(IMessageBusEx *, const QString &, void *Data)
    {
        static_cast<TFilterRequest *>(Data)->Filter = Filter;
    }
    // Not owned: the test's own filter, which has to live until the subscription has ended.
    TFilterProperties *Filter = nullptr;
};

// The sender's quoted name and the subject both begin with "=", which a spreadsheet would take for
// a formula, and the subject carries a script tag for the HTML report.
const QByteArray HostileMail = "From: \"=HYPERLINK(\\\"http://evil\\\")\" <a@example.com>\r\n"
                               "Subject: =cmd|' /C calc'!A0 <script>alert(1)</script>\r\n"
                               "Date: Tue, 05 Mar 2024 10:00:00 +0000\r\n\r\nbody\r\n";

// Body lines of a realistic text: Count lines of words.
QByteArray ProseForReport(int Count, const char *Word)
{
    QByteArray text;
    for (int i = 0; i < Count; ++i)
        text += "Line " + QByteArray::number(i) + " of the " + Word + " text, with caf\xc3\xa9 and figures 12,5 %.\r\n";
    return text;
}

// The header block of a mail as a mail server hands it on.
QByteArray HeadForReport(const QByteArray &Subject)
{
    QByteArray head;
    // Six hops, each folded onto a second line that begins with a tab, as long header fields are.
    for (int hop = 0; hop < 6; ++hop)
        head += "Received: from mx" + QByteArray::number(hop) + ".example.net (mx.example.net [198.51.100." +
                QByteArray::number(hop + 1) + "])\r\n\tby mail.example.com with ESMTPS id 4F" + QByteArray::number(hop) +
                "; Tue, 3 Mar 2026 10:2" + QByteArray::number(hop) + ":00 +0000\r\n";
    // Ends after the MIME-Version line and without the empty line that closes a header, so the
    // caller can add its Content-Type and must then close the header itself.
    return head + "From: \"Berg, Anna\" <anna@example.org>\r\nTo: Bob Lee <bob@example.com>\r\nSubject: " + Subject +
           "\r\nDate: Tue, 3 Mar 2026 10:30:00 +0000\r\nMIME-Version: 1.0\r\n";
}

QByteArray Base64LinesForReport(const QByteArray &Data)
{
    QByteArray out;
    const QByteArray b64 = Data.toBase64();
    // 76 characters is the longest line MIME allows for base64, and they hold 57 bytes. The last
    // line may be shorter, and empty data gives no line.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// A newsletter's HTML: a style sheet, a table, paragraphs and entities.
QByteArray NewsletterHtmlForReport(int Paragraphs)
{
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Newsletter</title>"
                      "<style>p{margin:0;font:10pt Arial}</style></head><body><table><tr><td>Issue</td><td>12</td>"
                      "</tr></table>\r\n";
    for (int i = 0; i < Paragraphs; ++i)
        html += "<p>Paragraph " + QByteArray::number(i) + " &ndash; <b>news</b> of the&nbsp;week, caf&eacute;.</p>\r\n";
    // The picture is named by the Content-ID "logo", which related.eml supplies as a part of its
    // own.
    return html + "<img src=\"cid:logo\" alt=\"\"></body></html>\r\n";
}

// The files of every kind the preview reads, at the sizes mail has; the
// attachments reach past the list's first 2000 lines and its 16 KB head.
void WriteBodyFixtures(const QString &Folder)
{
    QDir().mkpath(Folder);
    // 307200 bytes become 409600 characters of base64, about 5390 lines, well past the 2000 named
    // above.
    QByteArray binary(300 * 1024, '\0');
    // A fixed pattern, the same in each run: byte 1 is 7919 >> 3 = 989, cut to 221. The product
    // grows to about 2.4 billion, more than a 32-bit int holds, so the index has a wider type.
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) >> 3);
    // Begins with the delimiter "--M" and leaves the closing "--M--" to the caller, so it fits
    // only into a mail whose boundary is M.
    const QByteArray attachment = "--M\r\nContent-Type: application/pdf; name=\"offer.pdf\"\r\n"
                                  "Content-Disposition: attachment; filename=\"offer.pdf\"\r\n"
                                  "Content-Transfer-Encoding: base64\r\n\r\n" + Base64LinesForReport(binary);
    WriteTestFile(Folder + QStringLiteral("/plain.eml"),
                  HeadForReport("Plain") + "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n--M\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + ProseForReport(150, "plain") +
                  attachment + "--M--\r\n");
    // Two levels of parts: the text and HTML versions sit inside boundary A, which must be closed
    // before the attachment goes on at level M. The text is base64 and the HTML is not.
    WriteTestFile(Folder + QStringLiteral("/alternative.eml"),
                  HeadForReport("Alternative") + "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n--M\r\n"
                  "Content-Type: multipart/alternative; boundary=\"A\"\r\n\r\n--A\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                  Base64LinesForReport(ProseForReport(80, "alternative")) + "--A\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                  NewsletterHtmlForReport(80) + "--A--\r\n" + attachment + "--M--\r\n");
    // 600 paragraphs are numbered 0 to 599; the last one is looked for in the report later.
    WriteTestFile(Folder + QStringLiteral("/html.eml"),
                  HeadForReport("Only HTML") + "Content-Type: text/html; charset=utf-8\r\n\r\n" + NewsletterHtmlForReport(600));
    // The picture's bytes are the first 40000 of the pattern above and no real image; the part is
    // there for its place in the mail.
    WriteTestFile(Folder + QStringLiteral("/related.eml"),
                  HeadForReport("Related HTML") + "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\n"
                  "Content-Type: text/html; charset=utf-8\r\n\r\n" + NewsletterHtmlForReport(40) +
                  "--R\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                  Base64LinesForReport(binary.left(40000)) + "--R--\r\n");
    // S/MIME: signed with the content inside, and signed beside the content.
    const QString key = Folder + QStringLiteral("/../key.pem"), cert = Folder + QStringLiteral("/../cert.pem");
    // The key, certificate and work files lie beside Folder and not in it, so they become no rows
    // of the report and do not appear in the list of files compared with it.
    const QString in = Folder + QStringLiteral("/../in.txt"), out = Folder + QStringLiteral("/../out.bin");
    // True only if the tool ended by itself with exit code 0 within 60 seconds. A missing tool is
    // recorded as a failure with its reason, and the ASSERT around the call then ends the fixture.
    const auto openssl = [](const QStringList &Args) {
        if (const QString missing = MissingTool(QStringLiteral("openssl")); !missing.isEmpty()) {
            ADD_FAILURE() << missing.toStdString();
            return false;
        }
        QProcess p;
        p.start(QStringLiteral("openssl"), Args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // The signed text carries its own Content-Type, as what is signed is a whole MIME part. In
    // clearsigned.eml it therefore follows the delimiter directly.
    const QByteArray signedContent = "Content-Type: text/plain; charset=utf-8\r\n\r\n" + ProseForReport(60, "signed");
    WriteTestFile(in, signedContent);
    // A self-signed certificate valid for one day, its key stored without a passphrase so that the
    // signing step needs no input.
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-subj",
                         "/CN=Throw-away", "-days", "1"}));
    // With -nodetach the content goes into the signature, so the text of signed.eml can be had
    // only by unpacking it. With -binary the line ends are signed as they are.
    ASSERT_TRUE(openssl({"cms", "-sign", "-nodetach", "-binary", "-outform", "DER", "-in", in, "-signer", cert, "-inkey", key,
                         "-out", out}));
    WriteTestFile(Folder + QStringLiteral("/signed.eml"),
                  HeadForReport("Signed") + "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=smime.p7m\r\n"
                  "Content-Disposition: attachment; filename=smime.p7m\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                  Base64LinesForReport(ReadTestFile(out)));
    // Here the text stands in the open as the first part, and the signature follows as the second.
    WriteTestFile(Folder + QStringLiteral("/clearsigned.eml"),
                  HeadForReport("Clear-signed") + "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                  "micalg=sha-256; boundary=\"S\"\r\n\r\n--S\r\n" + signedContent + "--S\r\n"
                  "Content-Type: application/pkcs7-signature; name=smime.p7s\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                  Base64LinesForReport(ReadTestFile(out)) + "--S--\r\n");
    // Outlook items: a text body with an attachment, and an RTF body alone.
    TMapiPropertySet memo;
    // The tags ending in 001F are set as text through SetString; the attachment's data, ending in
    // 0102, is set as raw bytes.
    memo.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    memo.SetString(0x0037001F, QStringLiteral("Memo"));
    memo.SetString(0x0C1A001F, QStringLiteral("Rita Rich"));
    memo.SetString(0x0C1F001F, QStringLiteral("rita@example.org"));
    memo.SetString(0x1000001F, QString::fromUtf8(ProseForReport(200, "memo")));
    // An attachment is a property set of its own, shared with the message's list; its 300 KB must
    // not find their way into the body.
    auto attach = std::make_shared<TMapiPropertySet>();
    attach->SetString(0x3707001F, QStringLiteral("figures.bin"));
    attach->Set(0x37010102, binary);
    memo.Attachments.push_back(attach);
    WriteTestFile(Folder + QStringLiteral("/memo.msg"), WriteMsgFile(memo, {}));
    // No plain-text body is given, so the words have to be won from the RTF: "Some {\b bold}
    // words" must be reported as "Some bold words".
    WriteTestFile(Folder + QStringLiteral("/rich.msg"), RtfOnlyMsg(QStringLiteral("Rich"), "Some {\\b bold} words"));
    // A TNEF stream of its own.
    using W = TTnefTestWriter;
    // Written as a file by itself and not wrapped in a mail, so it has to be recognised without a
    // mail header around it.
    W tnef;
    tnef.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "Wrapped topic"),
                  W::Str8(0x1000001E, ProseForReport(40, "wrapped"))});
    WriteTestFile(Folder + QStringLiteral("/winmail.dat"), tnef.Data());
    // A calendar of one event shows as that event.
    WriteTestFile(Folder + QStringLiteral("/meeting.ics"),
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Calendar//EN\r\nBEGIN:VEVENT\r\nUID:42@example.org\r\n"
                  "DTSTART:20260310T140000\r\nDTEND:20260310T153000\r\nSUMMARY:Project review\r\n"
                  "DESCRIPTION:Agenda: figures and plans.\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

// A converter that hands the task's progress to a handler.
class TProgressConverter : public TCustomConverter
{
public:
    TProgressConverter(TCustomProperties *Properties, std::function<void(int, bool &)> Progress)
        : TCustomConverter(Properties), FProgress(std::move(Progress))
    {
    }
    // Takes the place of the converter's own set-up and routes the progress to FProgress. Cancel
    // goes through by reference, so the handler can stop the task. The lambda holds this, so the
    // converter has to outlive the task.
    void InitTask(TCustomTask &Task) override
    {
        Task.OnProgress = [this](QObject *, int Percent, bool &Cancel) { FProgress(Percent, Cancel); };
    }

private:
    std::function<void(int, bool &)> FProgress;
};

class ReportRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a folder nothing below makes sense; a failed ASSERT in SetUp also keeps the
        // test's body from running.
        ASSERT_TRUE(FDir.isValid());
        // The real path without symbolic links, because the tests compare paths as text, for
        // instance the one a report was opened with.
        Root = QDir(FDir.path()).canonicalPath();
        XMLFolderOverride = Root + QStringLiteral("/XML");
        // The modules, the names and the store class are all set before the project is created, so
        // that it is created with them in force.
        RegisterModules();
        RegisterReportModules();
        ProductName = QStringLiteral("Quillmont");
        SchemeCheckHook = [](TxmlNode *) {};
        FileStoreClass = DataStoreClassOf<TEMLFileStore>();
        FProject = TProjectData::Create<TEMLProjectData>();
        OpenedReportFileStoreSource.clear();
        SetOpenUrlHook(&RecordOpenReportFileStoreSource);
        Folder = Root + QStringLiteral("/mail");
        // Three files at the top, a normal mail, a hostile one and a text file, plus one mail in a
        // sub-folder that must not be reported. A whole report thus has three rows.
        WriteTestFile(Folder + QStringLiteral("/a.eml"),
                      "From: Ann <ann@example.com>\r\nSubject: Quarterly figures\r\n"
                      "Date: Mon, 04 Mar 2024 09:30:00 +0000\r\n\r\nhello\r\n");
        WriteTestFile(Folder + QStringLiteral("/b.eml"), HostileMail);
        WriteTestFile(Folder + QStringLiteral("/notes.txt"), "not a mail");
        QDir().mkpath(Folder + QStringLiteral("/sub"));
        WriteTestFile(Folder + QStringLiteral("/sub/c.eml"), "Subject: below\r\n\r\n");
    }
    void TearDown() override
    {
        SetOpenUrlHook(nullptr);
        // The project goes before the data store manager is finalized and before the classes
        // chosen in SetUp are cleared.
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
        // Uses the folder that Folder names at the time of the call, so a test points the job
        // elsewhere by changing that field first.
        Report.SetConvertType(Type);
        Report.SetDestination(Dest);
        Report.List()->Add(Folder);
        TCustomConverter converter(&Report);
        // Answers each progress call with the current value of CancelJob: false lets the job go
        // on, true stops it at the next call.
        converter.OnProgress = [this](TCustomConverter *, int, bool &Cancel, int) { Cancel = CancelJob; };
        const bool done = converter.Execute();
        // Emptied so that the same report object can run again; otherwise the folder would stand
        // in the list twice.
        Report.List()->Clear();
        return done;
    }

    QTemporaryDir FDir;
    QString Root;
    QString Folder;
    // Once set it cancels each later Run in the same test; the next test gets a new fixture with
    // false.
    bool CancelJob = false;
    std::unique_ptr<TProjectData> FProject;
};

TEST_F(ReportRunTest, EveryTypeFromAFolderOfMail)
{
    TPMReportProperties report;
    // Counts through the type constants, which therefore have to be consecutive from ctText to
    // ctHTML.
    for (int type = TPMReportProperties::ctText; type <= TPMReportProperties::ctHTML; ++type) {
        const QString dest = Root + QStringLiteral("/out/Report.") + TPMReportProperties::ReportTypeExt(type);
        // The report does not create its folder; a missing one makes the job fail, as the last
        // test shows.
        QDir().mkpath(Root + QStringLiteral("/out"));
        EXPECT_TRUE(Run(report, type, dest)) << type;
        EXPECT_GT(QFileInfo(dest).size(), 10) << type;
        // Each run opens one file, so run number type - ctText has its path at that index. value()
        // gives an empty string if nothing was opened, which fails the check without reading past
        // the end.
        EXPECT_EQ(OpenedReportFileStoreSource.value(type - TPMReportProperties::ctText), dest);
    }
    // The runs must not leave a database open behind them.
    EXPECT_EQ(SQLiteDatabase(), nullptr);

    const QString csv = QString::fromUtf8(ReadTestFile(Root + QStringLiteral("/out/Report.csv")));
    // The folder's files only (no sub-folder rows), details read.
    EXPECT_TRUE(csv.contains(QStringLiteral("Quarterly figures"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("notes.txt")));
    EXPECT_FALSE(csv.contains(QStringLiteral("c.eml")));
    // The hostile mail is inert: no cell starts a formula.
    EXPECT_TRUE(csv.contains(QStringLiteral(",'=cmd|' /C calc'!A0 <script>alert(1)</script>,")));
    // The sender's full address begins with its quoted name: no formula.
    EXPECT_TRUE(csv.contains(QStringLiteral(",\"\"\"=HYPERLINK"))) << csv.toStdString();
    // Splits at every comma, also inside quotes, so it checks more places than there are cells.
    // The sender's cell passes because it begins with three quotes: one opens the cell and two
    // stand for the quote in the name.
    for (const QString &line : csv.split(QStringLiteral("\r\n")))
        for (const QString &cell : line.split(u','))
            EXPECT_FALSE(cell.startsWith(u'=') || cell.startsWith(QLatin1String("\"="))) << line.toStdString();

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(Root + QStringLiteral("/out/Report.pdf")), QPdfDocument::Error::None);
    // Page 0 is the first page; a report of three rows has its title and rows there.
    const QString text = pdf.getAllText(0).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Quarterly figures"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("=cmd|' /C calc'!A0")));
    EXPECT_TRUE(text.contains(Folder)); // the page title's folder
}

TEST_F(ReportRunTest, TheBuiltInReportWizardChoosesTypeAndColumns)
{
    TPMReportProperties report;
    // Given with the PDF extension, to see the wizard change it along with the type.
    report.SetDestination(Root + QStringLiteral("/Report.pdf"));
    // The callback gets the open wizard and walks it page by page. CurrentFrame changes with each
    // Next, so the page has to be fetched again after the click.
    TWizardDriver driver([](TCustomWizard &w) {
        auto *type = qobject_cast<TWizardReportTypeFrame *>(w.CurrentFrame());
        ASSERT_TRUE(type);
        EXPECT_EQ(type->ItemIndex(), 3);
        // Button 2 is CSV, as the check on ConvertType after the wizard shows.
        type->Buttons()->button(2)->click();
        w.Button(wbNext)->click();
        auto *columns = qobject_cast<TWizardReportColumnsFrame *>(w.CurrentFrame());
        ASSERT_TRUE(columns);
        QStringList captions;
        for (QCheckBox *box : columns->CheckBoxes()) {
            captions << box->text();
            // Leaves exactly two columns ticked, whatever was ticked before, so the heading below
            // can be compared as a whole.
            box->setChecked(box->text() == u"File name" || box->text() == u"Subject");
        }
        // The columns of the program's list.
        EXPECT_EQ(captions, (QStringList{"FilePath", "File name", "File type", "Modify date", "File size", "Subject",
                                         "Sender", "To", "CC", "BCC", "Date", "Attachments", "Body"}));
        Snapshot(&w, QStringLiteral("MailColumns"));
        w.Button(wbStart)->click();
    });
    ASSERT_TRUE(RunWizardByName(QStringLiteral("QuillmontReport"), &report));
    EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctCSV);
    // The name was kept and the extension followed the chosen type.
    EXPECT_EQ(report.Destination(), Root + QStringLiteral("/Report.csv"));
    const QString dest = report.Destination();
    EXPECT_TRUE(Run(report, TPMReportProperties::ctCSV, dest));
    // The first three bytes, the length of a UTF-8 byte order mark, are cut off so that the first
    // line begins with the heading's first letter.
    const QStringList lines = QString::fromUtf8(ReadTestFile(dest).mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The heading and one row for each of the three files; the mail in the sub-folder would make
    // it five.
    ASSERT_EQ(lines.size(), 4) << lines.join("\n").toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("File name,Subject"));
    // Rows come in the store's order.
    EXPECT_TRUE(lines.contains(QStringLiteral("a.eml,Quarterly figures")));
}

// A destination the user typed stays over << Back and Next >>, also when
// that file exists (the question comes when the report runs); a change of
// the format changes only its extension.
TEST_F(ReportRunTest, TheWizardKeepsATypedDestination)
{
    TPMReportProperties report;
    report.List()->Add(Folder);
    // A bare name without folder or extension; the file page has to complete it to Report.pdf in
    // the default folder.
    report.SetDestination(QStringLiteral("Report"));
    const QString typed = Root + QStringLiteral("/March mail.pdf");
    // The typed name already exists on disk, which must not make the wizard choose another while
    // the user pages through it.
    WriteTestFile(typed, "an earlier report");
    // Gives an empty string on any other page, so a wizard that stands on the wrong page fails the
    // comparison and does not crash.
    const auto fileName = [](TCustomWizard &w) {
        auto *page = qobject_cast<TWizardFileFrame *>(w.CurrentFrame());
        return page ? page->edFileName()->text() : QString();
    };
    TWizardDriver driver([&](TCustomWizard &w) {
        // Two steps lead from the type page over the columns to the file page.
        w.Button(wbNext)->click();
        w.Button(wbNext)->click();
        ASSERT_TRUE(qobject_cast<TWizardFileFrame *>(w.CurrentFrame()));
        EXPECT_EQ(fileName(w), Root + QStringLiteral("/Report.pdf"));
        qobject_cast<TWizardFileFrame *>(w.CurrentFrame())->edFileName()->setText(typed);
        w.Button(wbBack)->click();
        w.Button(wbNext)->click();
        EXPECT_EQ(fileName(w), typed);
        // Two steps back to the type page, this time to change the format and not just to return.
        w.Button(wbBack)->click();
        w.Button(wbBack)->click();
        auto *type = qobject_cast<TWizardReportTypeFrame *>(w.CurrentFrame());
        ASSERT_TRUE(type);
        type->Buttons()->button(2)->click(); // CSV
        w.Button(wbNext)->click();
        w.Button(wbNext)->click();
        EXPECT_EQ(fileName(w), Root + QStringLiteral("/March mail.csv"));
        w.Button(wbStart)->click();
    });
    // Set before the wizard runs and cleared right after it, as it is a global that other tests
    // would see.
    DefaultFolder = Root;
    ASSERT_TRUE(RunWizardByName(QStringLiteral("QuillmontReport"), &report));
    DefaultFolder.clear();
    EXPECT_EQ(report.ConvertType(), TPMReportProperties::ctCSV);
    EXPECT_EQ(report.Destination(), Root + QStringLiteral("/March mail.csv"));
}

// The rows follow the names in natural order, as the list shows the folder
// at first, not the order in which the file system hands out the entries.
TEST_F(ReportRunTest, RowsComeInTheOrderOfTheNames)
{
    // A folder of its own, so the mail from SetUp does not mix with the rows compared here.
    Folder = Root + QStringLiteral("/ordered");
    QStringList names;
    for (int i = 1; i <= 40; ++i)
        names << QStringLiteral("m%1.eml").arg(i);
    // Capitals and small letters are mixed on purpose: in plain byte order Zulu would come before
    // beta and m1.
    names << QStringLiteral("Alpha.eml") << QStringLiteral("beta.eml") << QStringLiteral("Zulu.eml");
    // Written in reverse, so neither the creation order nor the names' hash
    // order can pass for the expected one.
    for (auto it = names.crbegin(); it != names.crend(); ++it)
        WriteTestFile(Folder + u'/' + *it, "Subject: ordered\r\n\r\n");
    TPMReportProperties report;
    const QString dest = Root + QStringLiteral("/Ordered.csv");
    ASSERT_TRUE(Run(report, TPMReportProperties::ctCSV, dest));
    const QString csv = QString::fromUtf8(ReadTestFile(dest));
    // Alpha, beta, then m1 to m40 by their number, so m2 comes before m10, and Zulu last: case
    // does not count.
    QStringList expected{QStringLiteral("Alpha.eml"), QStringLiteral("beta.eml")};
    for (int i = 1; i <= 40; ++i)
        expected << QStringLiteral("m%1.eml").arg(i);
    expected << QStringLiteral("Zulu.eml");
    // Starts below any position, so the first name passes even if it were found at 0.
    qsizetype last = -1;
    for (const QString &name : expected) {
        // The whole path with its extension is searched, so "m1.eml" cannot be found inside
        // "m10.eml". The position in the text then stands for the row's place.
        const qsizetype at = csv.indexOf(Folder + u'/' + name);
        ASSERT_GE(at, 0) << name.toStdString();
        EXPECT_GT(at, last) << name.toStdString() << " out of order in\n" << csv.toStdString();
        last = at;
    }
}

// A file whose name is no UTF-8 is reported by its own bytes, spelt as the
// list spells them, in every type; not as its U+FFFD look-alike, which is
// another file here.
TEST_F(ReportRunTest, ANameThatIsNoUtf8IsReportedByItsBytes)
{
    Folder = Root + QStringLiteral("/latin1");
    QDir().mkpath(Folder);
    // The single byte E9 is no valid UTF-8, so a QString cannot hold this name as it is; the file
    // is written through a path of raw bytes.
    ASSERT_TRUE(WriteRawFile(RawPath(Folder, "caf\xE9.eml"), "Subject: by its bytes\r\n\r\nhello\r\n"));
    // EF BF BD is the valid UTF-8 of U+FFFD, the character a decoder puts in for a bad byte. A
    // report that decoded the first name carelessly would give both files this one name.
    ASSERT_TRUE(WriteRawFile(RawPath(Folder, "caf\xEF\xBF\xBD.eml"), "Subject: the look-alike\r\n\r\nhello\r\n"));
    TPMReportProperties report;
    for (const int type : {TPMReportProperties::ctText, TPMReportProperties::ctCSV, TPMReportProperties::ctHTML}) {
        const QString dest = Root + QStringLiteral("/Named.") + TPMReportProperties::ReportTypeExt(type);
        ASSERT_TRUE(Run(report, type, dest)) << type;
        const QString text = QString::fromUtf8(ReadTestFile(dest));
        EXPECT_TRUE(text.contains(QStringLiteral("caf\\xE9.eml"))) << text.toStdString();
        // Each U+FFFD in the report has to belong to the file that really has it in its name. If
        // the counts differ, one came from the other file.
        EXPECT_EQ(text.count(QChar(0xFFFD)), text.count(QStringLiteral("caf\uFFFD.eml"))) << text.toStdString();
        EXPECT_GE(text.count(QStringLiteral("caf\uFFFD.eml")), 1) << text.toStdString();
    }
    // Checked apart from the loop, because its text has to be extracted from the pages first.
    const QString pdfFile = Root + QStringLiteral("/Named.pdf");
    ASSERT_TRUE(Run(report, TPMReportProperties::ctPDF, pdfFile));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(pdfFile), QPdfDocument::Error::None);
    EXPECT_TRUE(pdf.getAllText(0).text().contains(QStringLiteral("caf\\xE9.eml"))) << pdf.getAllText(0).text().toStdString();
}

TEST_F(ReportRunTest, TheMainWindowsFilterChoosesTheFiles)
{
    TFilterProperties filter;
    filter.SetExtensions(QStringLiteral("eml;msg"));
    TFilterAnswer answer;
    answer.Filter = &filter;
    // Subscribed before the run, since the job asks for the filter while it gathers the files.
    MessageBus->Subscribe(QStringLiteral("filter.request"), TMessageBusClientDataEvent(&answer, &TFilterAnswer::OnFilter));
    TPMReportProperties report;
    const QString dest = Root + QStringLiteral("/Report.csv");
    // An EXPECT and not an ASSERT, so that a failure here still reaches the Unsubscribe below; the
    // bus would otherwise keep a handler whose object is gone.
    EXPECT_TRUE(Run(report, TPMReportProperties::ctCSV, dest));
    MessageBus->Unsubscribe(TMessageBusClientDataEvent(&answer, &TFilterAnswer::OnFilter));
    const QString csv = QString::fromUtf8(ReadTestFile(dest));
    EXPECT_FALSE(csv.contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(csv.contains(QStringLiteral("a.eml")));
}

TEST_F(ReportRunTest, EmptyFolderAndCancel)
{
    TPMReportProperties report;
    Folder = Root + QStringLiteral("/empty");
    QDir().mkpath(Folder);
    const QString dest = Root + QStringLiteral("/Report.csv");
    // An empty folder is no error: the job succeeds and writes a report without rows.
    EXPECT_TRUE(Run(report, TPMReportProperties::ctCSV, dest));
    const QStringList lines = QString::fromUtf8(ReadTestFile(dest).mid(3)).split(QStringLiteral("\r\n"),
                                                                                 Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1); // the heading only
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Subject")));

    // Cancel while the rows are read: no report, nothing opened.
    Folder = Root + QStringLiteral("/mail");
    // The report of the empty folder was opened and recorded; it has to go before the check that
    // the cancelled ones open nothing.
    OpenedReportFileStoreSource.clear();
    TReportFileStoreSource source(&report, Folder);
    int calls = 0;
    // Lets the first call pass and cancels at the second. Data() must then give null, and calls
    // staying at 2 shows that no further file was reported after the cancel.
    source.OnProgress = [&calls](TReportSource *, int, bool &Cancel) { Cancel = ++calls == 2; };
    EXPECT_EQ(source.Data(), nullptr);
    EXPECT_EQ(calls, 2);
    const QString pdf = Root + QStringLiteral("/Report.pdf");
    // From here on Run cancels through the converter, where the case above called the source
    // directly.
    CancelJob = true;
    EXPECT_FALSE(Run(report, TPMReportProperties::ctPDF, pdf));
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(OpenedReportFileStoreSource.isEmpty());
}

// The Body column holds the start of each message's plain-text body, in
// every format: at most the longest text a spreadsheet cell takes.
TEST_F(ReportRunTest, TheBodyColumnShowsTheStartOfTheTextBody)
{
    RegisterEMLFileStore();
    QByteArray longBody;
    // Grows line by line until it has at least 40000 characters, more than the 32767 a cell may
    // hold, so the cut has to take place.
    for (int i = 0; longBody.size() < 40000; ++i)
        longBody += "line " + QByteArray::number(i) + " of a long body\r\n";
    WriteTestFile(Folder + QStringLiteral("/long.eml"),
                  "From: Bo <bo@example.com>\r\nSubject: long\r\nContent-Type: text/plain\r\n\r\n" + longBody);
    TPMReportProperties report;
    // Two columns only, to leave the long text enough room and the CSV easy to compare.
    report.Layout()->Clear();
    ASSERT_TRUE(report.Layout()->Add(QStringLiteral("FileName")));
    ASSERT_TRUE(report.Layout()->Add(QStringLiteral("Body")));
    QDir().mkpath(Root + QStringLiteral("/out"));
    for (int type = TPMReportProperties::ctText; type <= TPMReportProperties::ctHTML; ++type) {
        SCOPED_TRACE(type);
        const QString dest = Root + QStringLiteral("/out/Report.") + TPMReportProperties::ReportTypeExt(type);
        ASSERT_TRUE(Run(report, type, dest));
        QString text;
        if (type == TPMReportProperties::ctExcel) {
            // An Excel report is a zip file whose cell texts are kept in this member, so it is
            // searched in place of the whole file.
            text = QString::fromUtf8(ReadZipMembers(dest).value(QStringLiteral("xl/sharedStrings.xml")));
        } else if (type == TPMReportProperties::ctPDF) {
            QPdfDocument pdf;
            ASSERT_EQ(pdf.load(dest), QPdfDocument::Error::None);
            // The long body may run over several pages, so the text of all of them is put
            // together.
            for (int page = 0; page < pdf.pageCount(); ++page)
                text += pdf.getAllText(page).text();
            // The PDF library reads a page holding one row taller than the
            // rest in an odd order, with breaks between letters: compare the
            // letters alone.
            text.remove(QRegularExpression(QStringLiteral("\\s+")));
        } else {
            text = QString::fromUtf8(ReadTestFile(dest));
        }
        const auto letters = [type](QString Text) {
            return type == TPMReportProperties::ctPDF ? Text.remove(u' ') : Text;
        };
        EXPECT_TRUE(text.contains(QStringLiteral("hello"))) << text.left(2000).toStdString();
        EXPECT_TRUE(text.contains(letters(QStringLiteral("line 0 of a long body")))) << text.left(2000).toStdString();
    }
    // The cell holds exactly the body's first 32767 characters.
    const QString csv = QString::fromUtf8(ReadTestFile(Root + QStringLiteral("/out/Report.csv")));
    // The body is plain ASCII, so one byte is one character and the cut falls at the same place in
    // both.
    const QString body = QString::fromLatin1(longBody);
    // The quote after the text is the end of the cell, which shows that nothing follows the cut.
    // The cell is quoted because it holds line breaks.
    EXPECT_TRUE(csv.contains(body.left(TEMLFileStore::MaxBodyChars) + u'"'));
    // One character more must not be there, which pins the limit from the other side.
    EXPECT_FALSE(csv.contains(body.left(TEMLFileStore::MaxBodyChars + 1)));
}

// The Body of every row is the text the preview's Text tab shows for the
// file, for every kind of mail file, and the report reads each file once
// although the PDF report asks every row's texts three times.
TEST_F(ReportRunTest, TheBodyIsTheTextTabsTextAndEachMailIsReadOnce)
{
    RegisterEMLFileStore();
    Folder = Root + QStringLiteral("/kinds");
    // The ASSERTs in the helper end only the helper; this wrapper makes them end the test too.
    ASSERT_NO_FATAL_FAILURE(WriteBodyFixtures(Folder));
    const QStringList files = QDir(Folder).entryList(QDir::Files, QDir::Name);
    TPMReportProperties report;
    // The layout is left as it comes, so this makes sure that it includes the column the test is
    // about.
    ASSERT_TRUE(ReportLayoutOf(report)->Find(QStringLiteral("Body")));

    // The PDF report: every file opened once.
    {
        // The counters are made before the run and live in this block alone, since the CSV report
        // and the preview below open the same files again.
        std::vector<std::unique_ptr<TFileOpenCounter>> opens;
        for (const QString &file : files)
            opens.push_back(std::make_unique<TFileOpenCounter>(Folder + u'/' + file));
        const QString pdf = Root + QStringLiteral("/Report.pdf");
        ASSERT_TRUE(Run(report, TPMReportProperties::ctPDF, pdf));
        ASSERT_GT(QFileInfo(pdf).size(), 1000);
        for (size_t i = 0; i < opens.size(); ++i) {
            // Where opens cannot be counted the check is left out and the rest of the test still
            // runs.
            if (opens[i]->Available()) {
                EXPECT_EQ(opens[i]->Opens(), 1) << files[int(i)].toStdString();
            }
        }
    }

    // The CSV report's Body cells, by file.
    const QString csv = Root + QStringLiteral("/Report.csv");
    ASSERT_TRUE(Run(report, TPMReportProperties::ctCSV, csv));
    // Starts with one empty row to fill. The bodies hold commas, quotes and line breaks, so
    // splitting the text would not do, and the loop below reads it character by character.
    QList<QStringList> rows{{}};
    {
        const QString text = QString::fromUtf8(ReadTestFile(csv)).mid(1);
        QString cell;
        bool quoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (quoted) {
                // Two quotes inside a quoted cell stand for one, and the second is skipped: "a""b"
                // in quotes gives a"b. A single quote ends the quoted part.
                if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"')
                    cell += text.at(++i);
                else if (c == u'"')
                    quoted = false;
                else
                    cell += c;
            } else if (c == u'"') {
                quoted = true;
            } else if (c == u',' || c == u'\r') {
                // A text that would start a formula was given a "'".
                if (cell.size() > 1 && cell.front() == u'\'' && QStringLiteral("=+-@\t\r").contains(cell.at(1)))
                    cell.remove(0, 1);
                rows.last() << cell;
                cell.clear();
                // A CR outside quotes ends the row, and the step past it skips the LF. After the
                // last line this leaves an empty row, which the size check further down drops.
                if (c == u'\r') {
                    rows << QStringList();
                    ++i;
                }
            } else {
                cell += c;
            }
        }
    }
    // The columns are found by their captions, so the test does not depend on their order.
    const int nameAt = rows.first().indexOf(QStringLiteral("File name"));
    const int bodyAt = rows.first().indexOf(QStringLiteral("Body"));
    ASSERT_GE(nameAt, 0) << rows.first().join(u',').toStdString();
    ASSERT_GE(bodyAt, 0);
    QHash<QString, QString> bodies;
    for (const QStringList &row : rows.mid(1))
        if (row.size() > std::max(nameAt, bodyAt))
            bodies.insert(row.at(nameAt), row.at(bodyAt));
    // The names serve as keys, so equal counts show that each file has a row of its own and that
    // the reader above split the text rightly.
    ASSERT_EQ(bodies.size(), files.size()) << bodies.keys().join(u',').toStdString();

    TEMLInfoFrame frame;
    frame.resize(800, 600);
    frame.show();
    // Brings both texts to the same form: the report keeps CR LF while the text view gives LF, and
    // line breaks at the end do not count.
    const auto lines = [](QString Text) {
        Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        while (Text.endsWith(u'\n'))
            Text.chop(1);
        return Text;
    };
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        // Read before the file is changed, so the wait ends with the load of this file and not
        // with that of the one before.
        const int loads = frame.BodyLoads();
        frame.FileChanged(Folder + u'/' + file);
        ASSERT_TRUE(WaitUntil([&] { return frame.BodyLoads() > loads; }, 60000));
        const QString shown = lines(frame.BodyTextView()->toPlainText());
        // Two empty texts would be equal too, so the comparison below means something only if the
        // preview shows a text.
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(lines(bodies.value(file)), shown);
        // None of the fixtures' texts holds a "<", so one here would be HTML that was not turned
        // into text.
        EXPECT_FALSE(shown.contains(u'<')) << shown.left(300).toStdString();
    }
    // What the readers hold, in the texts.
    EXPECT_TRUE(bodies.value(QStringLiteral("html.eml")).contains(QStringLiteral("Paragraph 599 \u2013 news of the week, caf\u00e9.")));
    EXPECT_TRUE(bodies.value(QStringLiteral("signed.eml")).contains(QStringLiteral("Line 59 of the signed text")));
    EXPECT_TRUE(bodies.value(QStringLiteral("winmail.dat")).contains(QStringLiteral("Line 39 of the wrapped text")));
    EXPECT_TRUE(bodies.value(QStringLiteral("meeting.ics")).contains(QStringLiteral("Agenda: figures and plans.")));
    EXPECT_TRUE(bodies.value(QStringLiteral("rich.msg")).contains(QStringLiteral("Some bold words")));
    EXPECT_TRUE(bodies.value(QStringLiteral("memo.msg")).startsWith(QStringLiteral("Line 0 of the memo text")));
}

// A report reads and writes in the background: the calling thread keeps
// serving its events, progress reaches it there, and a cancel leaves no
// file at all.
TEST_F(ReportRunTest, RunsInTheBackgroundAndCancelLeavesNoFile)
{
    // Numbered with three digits, m000 to m299; enough files for the job to take a while and
    // report its progress in steps.
    for (int i = 0; i < 300; ++i)
        WriteTestFile(Folder + QStringLiteral("/m%1.eml").arg(i, 3, 10, QLatin1Char('0')),
                      "Subject: message " + QByteArray::number(i) + "\r\n\r\ntext\r\n");
    TPMReportProperties report;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // With an interval of 0 the timer fires whenever the event loop is free, so any tick during
    // the run shows that this thread was still serving events.
    timer.start(0);
    const QThread *gui = QThread::currentThread();
    QList<int> seen;
    bool offThread = false;
    // Runs the job like the fixture's Run, but through TProgressConverter, which sees the task's
    // own percentages. A CancelAt of -1 never cancels; otherwise the first value at or above it
    // does.
    const auto run = [&](int Type, const QString &Dest, int CancelAt) {
        report.SetConvertType(Type);
        report.SetDestination(Dest);
        report.List()->Add(Folder);
        // The task's progress, as the main window's progress window gets it.
        TProgressConverter converter(&report, [&](int Percent, bool &Cancel) {
            // Stays true once a single call has come from another thread, so one stray call is
            // enough to fail the check.
            offThread = offThread || QThread::currentThread() != gui;
            seen << Percent;
            Cancel = CancelAt >= 0 && Percent >= CancelAt;
        });
        const bool done = converter.Execute();
        report.List()->Clear();
        return done;
    };
    const QString csv = Root + QStringLiteral("/out/Report.csv");
    QDir().mkpath(Root + QStringLiteral("/out"));
    ASSERT_TRUE(run(TPMReportProperties::ctCSV, csv, -1));
    EXPECT_FALSE(offThread);
    EXPECT_GT(ticks, 0);
    ASSERT_FALSE(seen.isEmpty());
    // The handler must hear of the end as well, even if steps before it were left out.
    EXPECT_EQ(seen.last(), 100);
    // Each generated subject holds "message " once, so at least 300 of them have to be found.
    EXPECT_GE(QString::fromUtf8(ReadTestFile(csv)).count(QStringLiteral("message ")), 300);

    // Cancelled halfway through the rows, and while a PDF is written: no
    // report, no temporary file, nothing opened.
    OpenedReportFileStoreSource.clear();
    for (const int cancelAt : {50, 100}) {
        SCOPED_TRACE(cancelAt);
        const QString pdf = Root + QStringLiteral("/out/Cancelled.pdf");
        EXPECT_FALSE(run(TPMReportProperties::ctPDF, pdf, cancelAt));
        // Hidden files are listed too, so a temporary file with a leading dot would show up.
        // Report.csv is there from the finished run above.
        EXPECT_EQ(QDir(Root + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Report.csv")});
    }
    EXPECT_TRUE(OpenedReportFileStoreSource.isEmpty());
}

// The main window's start of a job, with nothing of its own to show.
class TJobWindow : public TSubMainForm
{
public:
    void GoToFavorite(const IXMLNodePtr &) override {}
    // An empty source: the folder of the job comes from the report's own list and not from this
    // window.
    void ReportSource(QString &Source) override { Source.clear(); }
    TBrowseFrame *BrowseFrame() override { return nullptr; }
    TInfoFrame *InfoFrame() override { return nullptr; }
};

// A report of every format onto a disk with no room left, run as the main
// window runs it: each is told in the one form of failed writes (what
// failed, which file, why, the error icon, OK alone), and nothing is left.
TEST_F(ReportRunTest, AReportOntoAFullDiskIsToldInTheOneFormOfFailedWrites)
{
    WITH_PRIVATE_MOUNTS();
    // 256 KB, which FillDisk then uses up, so that the write itself fails although the folder
    // exists.
    TSmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.Mounted()) << disk.Error().toStdString();
    ASSERT_NO_FATAL_FAILURE(FillDisk(disk.Path()));
    TJobWindow window;
    for (int type = TPMReportProperties::ctText; type <= TPMReportProperties::ctHTML; ++type) {
        SCOPED_TRACE(type);
        // A new report for each type, so nothing of a failed job, its list included, is carried
        // into the next.
        TPMReportProperties report;
        report.SetConvertType(type);
        const QString dest = disk.Path() + QStringLiteral("Report.") + TPMReportProperties::ReportTypeExt(type);
        report.SetDestination(dest);
        report.List()->Add(Folder);
        // Set up before the job, because it has to be there when the failure is told.
        TToldFailures told;
        GuardedCall([&] { window.ExecuteConverter(nullptr, &report); });
        ASSERT_EQ(told.Told.size(), 1);
        // The text names the report, the path is that of the destination and not of a temporary
        // file, and ENOSPC is the system's code for a full disk.
        ExpectFailureForm(told.Told[0], QStringLiteral("Cannot write the report"), dest, ENOSPC);
        // The file that filled the disk is the only one left; a half-written report, hidden or
        // not, would be listed here.
        EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler")});
    }
    EXPECT_TRUE(OpenedReportFileStoreSource.isEmpty());
}

// A report that cannot be written says why and leaves nothing.
TEST_F(ReportRunTest, AFailedReportIsAFailure)
{
    TPMReportProperties report;
    // The folder in this path is never created, so the file cannot be opened for writing.
    const QString dest = Root + QStringLiteral("/no such folder/Report.csv");
    report.SetConvertType(TPMReportProperties::ctCSV);
    report.SetDestination(dest);
    report.List()->Add(Folder);
    TCustomConverter converter(&report);
    QString logged;
    // Collects errors alone; other log entries could contain the words searched for below without
    // being the failure.
    report.OnLog = [&logged](TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) {
        if (Info == liError)
            logged += Msg;
    };
    bool done = true;
    // The failure may come as a false result with a log entry or as an exception; both end with
    // done false and the reason in logged, so the checks hold for either.
    try {
        done = converter.Execute();
    } catch (const std::exception &e) {
        done = false;
        logged += QString::fromUtf8(e.what());
    }
    EXPECT_FALSE(done);
    EXPECT_TRUE(logged.contains(QStringLiteral("Cannot write"))) << logged.toStdString();
    // The system's own wording for a missing path has to reach the user, not just the fact that
    // writing failed.
    EXPECT_TRUE(logged.contains(QStringLiteral("No such file or directory"))) << logged.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_TRUE(OpenedReportFileStoreSource.isEmpty());
}

} // namespace
