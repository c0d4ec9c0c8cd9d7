/*
 * Tests the store behind the mail file list, from address formatting to rows filled from real
 * files. A TFileEnum feeds a folder or an archive into the store between BeginUpdate() and
 * EndUpdate(); the mail columns of a row are then read either on demand with Locate() and
 * EnsureData() or by worker threads, for which a test has to wait. Stores named "files" and
 * "Report" differ in their fields and in how they show addresses. The last test lists huge files
 * in a separate process to measure its memory.
 */
#include "list/EMLFileStore.h"

#include "message/CleverMailHelper.h"

#include "FileEnum.h"
#include "list/FileListTestSupport.h"
#include "message/FileMailMsg.h"
#include "GuiTestSupport.h"
#include "preview/MailTestMessages.h"
#include "MeasuredProcess.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"
#include "ZipTestWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Shared by both address tests. The texts are UTF-8 bytes and are converted when compared.
struct TAddressCase
{
    const char *Name;
    const char *EMail;
    const char *Expected;
};

// Gives each test an empty temporary folder and the GUI services the stores run with.
class EMLFileStoreTest : public ::testing::Test
{
protected:
    // Root ends in a slash, so file names can be appended directly.
    void SetUp() override { Root = Dir.path() + u'/'; }

    // Lists the test folder into a new store. Without Workers all rows are complete on return;
    // with Workers the caller has to wait until the cells it needs are filled.
    std::unique_ptr<TEMLFileStore> ListFolder(const QString &Name, bool Workers = false)
    {
        auto store = MakeStore<TEMLFileStore>(Name);
        store->BeginUpdate();
        auto e = std::make_shared<TFileEnum>(store->AsEnumClient());
        e->EnumItem(Dir.path());
        // The enumeration has to be finished before the update ends, since EndUpdate() is the step
        // that may start the workers on the rows.
        store->EnumComplete();
        store->EndUpdate(Workers);
        if (!Workers) {
            // Record numbers start at 1. EnsureData() works on the current record, so each row is
            // located first.
            for (int r = 1; r <= store->Data()->RecordCount(); ++r) {
                store->Locate(r);
                store->EnsureData();
            }
        }
        return store;
    }

    // Looks a cell up by file name, so tests do not depend on the order of rows. With equal names
    // the first row wins.
    static QVariant Cell(TEMLFileStore &Store, const QString &File, const char *Field)
    {
        TMemData *d = Store.Data();
        for (int r = 1; r <= d->RecordCount(); ++r)
            if (d->Cell(r, Store.fieldName()->Index()).toString() == File)
                return d->Cell(r, d->FieldByName(QString::fromLatin1(Field))->Index());
        // A text and not a null value: a missing row then also fails the checks that expect a null
        // cell.
        return QStringLiteral("<no row>");
    }

    TGuiTestServices Services;
    QTemporaryDir Dir;
    QString Root;
};

const QByteArray Card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Berg\r\nEMAIL:anna@example.org\r\nEND:VCARD\r\n";
// Has no mail headers. The organizer's CN is expected as Sender, the summary as Subject and the
// start as Date.
const QByteArray Calendar = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20240315T103000\r\nSUMMARY:Budget review\r\n"
                            "ORGANIZER;CN=Carl Chair:mailto:carl@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// Builds a TNEF stream whose strings are expected back as the Subject and the Sender "Ann Lee".
// The attachment is there to set the Attachments column.
QByteArray Tnef(const QByteArray &Subject)
{
    TTnefTestWriter w;
    w.Message({TTnefTestWriter::Str8(0x0037001E, Subject), TTnefTestWriter::Str8(0x0042001E, "Ann Lee"),
               TTnefTestWriter::Str8(0x0065001E, "ann@example.org")});
    w.WrittenAttachment("sheet.xlsx", QByteArray(3000, 'x'), QDateTime(QDate(2024, 3, 5), QTime(7, 30), Qt::UTC));
    return w.Data();
}

} // namespace

// A name of one plain word stays bare, while one with a blank is quoted, and parentheses and
// backslashes are escaped inside the quotes. A name already in quotes is not quoted again. With an
// empty name, or one equal to the address, only the address is left; without an address, only the
// quoted name.
TEST(MailFullAddress, QuotesAndEscapesNames)
{
    const TAddressCase cases[] = {
        {"Anna Berg", "anna@example.org", "\"Anna Berg\" <anna@example.org>"},
        {"Anna (home)", "a@x.org", "\"Anna \\(home\\)\" <a@x.org>"},
        {"back\\slash", "b@x.org", "\"back\\\\slash\" <b@x.org>"},
        {"Single", "s@x.org", "Single <s@x.org>"},
        {"", "only@x.org", "only@x.org"},
        {"same@x.org", "same@x.org", "same@x.org"},
        {"\"Already quoted\"", "q@x.org", "\"Already quoted\" <q@x.org>"},
        {"Name only", "", "\"Name only\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailFullAddress(QString::fromUtf8(c.Name), QString::fromUtf8(c.EMail)), QString::fromUtf8(c.Expected))
            << c.Name;
}

// What the list and the preview show for an address: the name without the
// header's quoting, the address when there is no name.
TEST(MailFullAddress, DisplayNamesWithoutHeaderQuoting)
{
    // Outer quotes are removed and backslash escapes undone, so "Say \"hi\" (home)" reads as it
    // was meant. Single quotes and commas belong to the name and stay. A name of blanks or of an
    // empty pair of quotes counts as missing and gives way to the address.
    const TAddressCase cases[] = {
        {"Dr. M\xC3\xBCller, 'Angelika'", "a@x.org", "Dr. M\xC3\xBCller, 'Angelika'"},
        {"\"Dr. M\xC3\xBCller, 'Angelika'\"", "a@x.org", "Dr. M\xC3\xBCller, 'Angelika'"},
        {"\"Say \\\"hi\\\" (home)\"", "h@x.org", "Say \"hi\" (home)"},
        {"  ", "blank@x.org", "blank@x.org"},
        {"", "only@x.org", "only@x.org"},
        {"\"\"", "q@x.org", "q@x.org"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddressDisplayName(QString::fromUtf8(c.Name), QString::fromUtf8(c.EMail)), QString::fromUtf8(c.Expected))
            << c.Name;
    // The comma does not bring the quotes back, because this text is for reading and not for a
    // header.
    EXPECT_EQ(AddressDisplayText(QStringLiteral("\"Berg, Anna\""), QStringLiteral("anna@x.org")),
              QStringLiteral("Berg, Anna <anna@x.org>"));
    EXPECT_EQ(AddressDisplayText(QString(), QStringLiteral("anna@x.org")), QStringLiteral("anna@x.org"));
}

TEST_F(EMLFileStoreTest, FieldsCaptionsAndMailOrder)
{
    auto store = MakeStore<TEMLFileStore>(QStringLiteral("files"));
    QStringList captions;
    for (const QString &name : store->ColumnOrder()) {
        const TMemField *field = store->Data()->FieldByName(name);
        // ColumnOrder() also names hidden fields, so only visible ones go into the compared
        // captions.
        if (field->Visible)
            captions << field->DisplayLabel();
    }
    EXPECT_EQ(captions, QStringList({"File name", "Date", "Sender", "To", "Subject", "File type", "Modify date",
                                     "File size", "CC", "BCC", "Attachments"}));
    EXPECT_EQ(store->fieldSenderIP()->DisplayLabel(), "Sender IP");
    EXPECT_FALSE(store->fieldSenderIP()->Visible);
    // Hidden by default but still offered to the user, unlike Headers, which is not offered at
    // all.
    EXPECT_TRUE(TDataStore::IsFieldShown(store->fieldSenderIP()));
    EXPECT_FALSE(TDataStore::IsFieldShown(store->fieldHeaders()));
    // The files store has no Body field, so callers get null here; the report store below has one.
    EXPECT_EQ(store->fieldBody(), nullptr);

    auto report = MakeStore<TEMLFileStore>(QStringLiteral("Report"));
    EXPECT_TRUE(report->IsReport());
    EXPECT_TRUE(report->fieldFilePath()->Visible);
    ASSERT_NE(report->fieldBody(), nullptr);
    EXPECT_EQ(report->ColumnOrder().first(), "FilePath");
}

TEST_F(EMLFileStoreTest, DetailsOfEveryKindOfFile)
{
    // The sender's name has a comma inside quotes, and the last recipient has no name. Together
    // they cover the display rules checked below.
    WriteTestFile(Root + "a.eml", MimeMail("From: \"Berg, Anna\" <anna@example.org>\r\n"
                                           "To: One <1@x.org>, Two Words <2@x.org>, three@x.org\r\n"
                                           "Cc: Copy <c@x.org>\r\nBcc: hidden@x.org\r\nSubject: First\r\n"
                                           "Date: Tue, 3 Mar 2026 10:20:30 +0000\r\n"
                                           "Received: from a by b; Tue, 3 Mar 2026 10:20:31 +0000\r\n"
                                           "X-Originating-IP: [192.0.2.7]",
                                           "plain body\r\n"));
    // No date anywhere: the Date column stays empty, never the reading time.
    WriteTestFile(Root + "nodate.eml", MimeMail("From: x@example.org\r\nSubject: Undated", "text\r\n"));
    // A MIME text named .msg is read as MIME.
    WriteTestFile(Root + "mime.msg", MimeMail("From: m@example.org\r\nSubject: MIME in msg\r\n"
                                              "Date: Mon, 2 Feb 2026 08:00:00 +0000",
                                              "x\r\n"));
    // A compound file named .eml is read as an Outlook item.
    InitializeMailModules();
    // The content decides and not the extension: this is a compound file under the name of a MIME
    // mail.
    WriteTestFile(Root + "outlook.eml", RtfOnlyMsg(QStringLiteral("Rich one"), "Some {\\b bold} text"));
    WriteTestFile(Root + "parts.eml", HtmlMailWithParts());
    // Attachments after the first 2000 lines are still found.
    QByteArray longBody;
    for (int i = 0; i < 2500; ++i)
        longBody += "line " + QByteArray::number(i) + "\r\n";
    WriteTestFile(Root + "late.eml", "From: l@example.org\r\nSubject: Late\r\nMIME-Version: 1.0\r\n"
                                     "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                                     "Content-Type: text/plain\r\n\r\n" + longBody + "--B\r\n"
                                     "Content-Type: application/octet-stream; name=\"late.bin\"\r\n"
                                     "Content-Disposition: attachment; filename=\"late.bin\"\r\n\r\nxyz\r\n--B--\r\n");
    // Starts like a mail, but neither its name nor its content marks it as one, so it must get no
    // mail columns.
    WriteTestFile(Root + "notes.txt", "From: t@example.org\r\nSubject: not mail\r\n\r\nx\r\n");
    // The length is given because the data starts with zero bytes, which would otherwise end the
    // string at once.
    WriteTestFile(Root + "broken.eml", QByteArray("\0\0\0\xFF", 4));
    // Cards and calendars show what their preview shows; a TNEF stream is
    // read by its signature whatever its name.
    WriteTestFile(Root + "contact.vcf", Card);
    WriteTestFile(Root + "meeting.ics", Calendar);
    // The extension says nothing about the content, so only the signature can give this row its
    // columns.
    WriteTestFile(Root + "forwarded.bin", Tnef("From Outlook"));

    auto store = ListFolder(QStringLiteral("files"));
    EXPECT_EQ(Cell(*store, "contact.vcf", "Sender").toString(), "Anna Berg");
    // A contact card has no subject of its own; the name fills both columns.
    EXPECT_EQ(Cell(*store, "contact.vcf", "Subject").toString(), "Anna Berg");
    EXPECT_EQ(Cell(*store, "meeting.ics", "Sender").toString(), "Carl Chair");
    EXPECT_EQ(Cell(*store, "meeting.ics", "Subject").toString(), "Budget review");
    EXPECT_FALSE(Cell(*store, "meeting.ics", "Date").isNull());
    EXPECT_EQ(Cell(*store, "forwarded.bin", "Subject").toString(), "From Outlook");
    EXPECT_EQ(Cell(*store, "forwarded.bin", "Sender").toString(), "Ann Lee");
    EXPECT_TRUE(Cell(*store, "forwarded.bin", "Attachments").toBool());
    EXPECT_EQ(Cell(*store, "a.eml", "Subject").toString(), "First");
    // The names a person reads, without the quoting of the header.
    EXPECT_EQ(Cell(*store, "a.eml", "Sender").toString(), "Berg, Anna");
    // A recipient without a name is shown by address, in the order of the header.
    EXPECT_EQ(Cell(*store, "a.eml", "RecipientTo").toString(), "One, Two Words, three@x.org");
    EXPECT_EQ(Cell(*store, "a.eml", "RecipientCC").toString(), "Copy");
    EXPECT_EQ(Cell(*store, "a.eml", "RecipientBCC").toString(), "hidden@x.org");
    EXPECT_FALSE(Cell(*store, "a.eml", "Date").isNull());
    EXPECT_FALSE(Cell(*store, "a.eml", "Attachments").toBool());
    // Hidden Sender IP column: not resolved; the files store keeps no headers.
    EXPECT_EQ(Cell(*store, "a.eml", "SenderIP").toString(), "");
    EXPECT_TRUE(Cell(*store, "a.eml", "Headers").isNull());

    EXPECT_TRUE(Cell(*store, "nodate.eml", "Date").isNull());
    EXPECT_EQ(Cell(*store, "mime.msg", "Subject").toString(), "MIME in msg");
    EXPECT_EQ(Cell(*store, "outlook.eml", "Subject").toString(), "Rich one");
    EXPECT_EQ(Cell(*store, "outlook.eml", "Sender").toString(), "Rita Rich");
    EXPECT_TRUE(Cell(*store, "parts.eml", "Attachments").toBool());
    EXPECT_TRUE(Cell(*store, "late.eml", "Attachments").toBool());
    // Listed, but without mail columns.
    EXPECT_TRUE(Cell(*store, "notes.txt", "Subject").isNull());
    EXPECT_FALSE(Cell(*store, "notes.txt", "FileSize").isNull());
    // Accepts null and empty alike; a damaged mail only has to yield no subject.
    EXPECT_TRUE(Cell(*store, "broken.eml", "Subject").toString().isEmpty());
}

TEST_F(EMLFileStoreTest, ReportStoreKeepsWholeUnicodeHeadersAndSenderIPWhenShown)
{
    // Long enough to show that a header value is kept whole.
    QByteArray longValue(6000, 'v');
    WriteTestFile(Root + "r.eml", MimeMail("From: r@example.org\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n"
                                           "X-Long: " + longValue + "\r\n"
                                           "X-Note: Grüße\r\n"
                                           "Received: from a ([198.51.100.9]) by b; Tue, 3 Mar 2026 10:20:31 +0000",
                                           "the body text\r\n"));
    // Spelled in capitals on purpose of the check: the store has to act as a report in this
    // spelling as in "Report".
    auto report = MakeStore<TEMLFileStore>(QStringLiteral("REPORT"));
    // Set before the row is read, because the address is only worked out for a shown column.
    report->fieldSenderIP()->Visible = true;
    report->BeginUpdate();
    auto e = std::make_shared<TFileEnum>(report->AsEnumClient());
    e->EnumItem(Dir.path());
    report->EnumComplete();
    report->EndUpdate(false);
    report->Locate(1);
    report->EnsureData();
    const QString headers = report->fieldHeaders()->AsString();
    // This header holds raw UTF-8 and the subject an encoded word. Both have to arrive as the same
    // readable letters.
    EXPECT_TRUE(headers.contains(QString::fromUtf8("X-Note: Grüße\r\n"))) << headers.toStdString();
    EXPECT_TRUE(headers.contains(QString::fromLatin1(longValue)));
    EXPECT_TRUE(headers.endsWith("\r\n"));
    EXPECT_EQ(report->fieldSubject()->AsString(), QString::fromUtf8("Grüße"));
    // There is no X-Originating-IP here, so the address comes from the brackets of the Received
    // line.
    EXPECT_EQ(report->fieldSenderIP()->AsString(), "198.51.100.9");
    // Trimmed because the body ends in a line break.
    EXPECT_EQ(report->BodyText().trimmed(), "the body text");
}

TEST_F(EMLFileStoreTest, WorkersFillTheRows)
{
    for (int i = 0; i < 20; ++i)
        WriteTestFile(Root + QStringLiteral("m%1.eml").arg(i),
                      MimeMail("From: w@example.org\r\nSubject: S" + QByteArray::number(i), "x\r\n"));
    auto store = ListFolder(QStringLiteral("files"), true);
    // Every core reads rows.
    EXPECT_EQ(store->InfoThreads(0), qMax(1, QThread::idealThreadCount()));
    // The end of the update and the filled cells are waited for separately: a row can exist before
    // its subject has been read.
    ASSERT_TRUE(WaitUntil([&] { return !store->IsUpdating(); }, 30000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(WaitUntil([&] { return Cell(*store, "m19.eml", "Subject").toString() == "S19"; }, 30000));
    EXPECT_EQ(Cell(*store, "m7.eml", "Subject").toString(), "S7");
}

// The mails inside a ZIP archive list with their columns like any others:
// a large deflated one read whole (an attachment at its end is seen), an
// Outlook item, many small ones through the workers; a damaged member and
// a member that is no mail keep their file columns only.
TEST_F(EMLFileStoreTest, MailsInsideAZipArchiveGetTheirColumns)
{
    InitializeMailModules();
    QByteArray bigWithAttachment = LargeTestMail("Large one", 5 * 1024 * 1024);
    // Turns the single text part into the first part of a multipart mail. The text stays as it is,
    // and the attachment appended below is the last thing in 5 MiB of data, so it is seen only
    // when the member is read to its end.
    bigWithAttachment.replace("Content-Type: text/plain; charset=us-ascii\r\n\r\n",
                              "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                              "Content-Type: text/plain\r\n\r\n");
    bigWithAttachment += "--B\r\nContent-Type: application/octet-stream; name=\"end.bin\"\r\n"
                         "Content-Disposition: attachment; filename=\"end.bin\"\r\n\r\nxyz\r\n--B--\r\n";
    QList<TZipTestEntry> entries = {
        {"box/big.eml", bigWithAttachment},
        {"box/outlook.msg", RtfOnlyMsg(QStringLiteral("Rich in zip"), "Some {\\b bold} text")},
        {"box/notes.txt", "From: t@example.org\r\nSubject: not mail\r\n\r\nx\r\n"},
        {"box/broken.eml", QByteArray("\0\0\0\xFF", 4)},
        {"box/winmail.dat", Tnef("TNEF in zip")},
        {"box/attachment.bin", Tnef("TNEF by signature")},
        {"box/contact.vcf", Card},
        {"box/meeting.ics", Calendar},
    };
    // Enough small members to keep several workers busy at once.
    for (int i = 0; i < 150; ++i)
        entries.append(TZipTestEntry{QStringLiteral("box/m%1.eml").arg(i),
                        MimeMail("From: \"Mail Sender\" <w@example.org>\r\nSubject: S" + QByteArray::number(i)
                                     + "\r\nDate: Tue, 3 Mar 2026 10:20:30 +0000",
                                 "x\r\n")});
    ASSERT_TRUE(WriteTestZip(Root + "mail.zip", entries));

    // Does for a folder inside the archive what ListFolder() does for one on disk, including
    // reading every row at once when no workers are used.
    const auto list = [&](bool Workers) {
        auto store = MakeStore<TEMLFileStore>(QStringLiteral("files"));
        store->BeginUpdate();
        auto e = std::make_shared<TFileEnum>(store->AsEnumClient());
        // Added to the flags already set, not put in their place. The path below leads into the
        // archive as if it were a folder.
        e->SetFlags(e->GetFlags() | feProcessZip | feZipAsFolders);
        e->EnumItem(Root + "mail.zip/box/");
        store->EnumComplete();
        store->EndUpdate(Workers);
        if (!Workers)
            for (int r = 1; r <= store->Data()->RecordCount(); ++r) {
                store->Locate(r);
                store->EnsureData();
            }
        return store;
    };
    auto store = list(false);
    // The 8 members listed by hand and the 150 small mails; notes.txt and broken.eml count too.
    ASSERT_EQ(store->Data()->RecordCount(), 158);
    EXPECT_EQ(Cell(*store, "winmail.dat", "Subject").toString(), "TNEF in zip");
    // Recognised by content, while winmail.dat above also has the usual name of such a stream.
    EXPECT_EQ(Cell(*store, "attachment.bin", "Subject").toString(), "TNEF by signature");
    EXPECT_EQ(Cell(*store, "contact.vcf", "Sender").toString(), "Anna Berg");
    EXPECT_EQ(Cell(*store, "meeting.ics", "Subject").toString(), "Budget review");
    EXPECT_EQ(Cell(*store, "big.eml", "Subject").toString(), "Large one");
    EXPECT_EQ(Cell(*store, "big.eml", "Sender").toString(), "Ada Quill");
    EXPECT_FALSE(Cell(*store, "big.eml", "Date").isNull());
    EXPECT_TRUE(Cell(*store, "big.eml", "Attachments").toBool());
    EXPECT_EQ(Cell(*store, "big.eml", "ZipFile"), QVariant(true));
    EXPECT_EQ(Cell(*store, "outlook.msg", "Subject").toString(), "Rich in zip");
    EXPECT_EQ(Cell(*store, "m42.eml", "Sender").toString(), "Mail Sender");
    EXPECT_TRUE(Cell(*store, "notes.txt", "Subject").isNull());
    EXPECT_TRUE(Cell(*store, "broken.eml", "Subject").toString().isEmpty());

    // The same archive once more, now filled by workers; the first store stays untouched.
    auto workers = list(true);
    ASSERT_TRUE(WaitUntil([&] { return !workers->IsUpdating(); }, 30000));
    ASSERT_TRUE(WaitUntil([&] {
        // Events are handled in each poll, so anything posted to this thread is carried out during
        // the wait.
        QCoreApplication::processEvents();
        // Waits for the last small mail and for the large one, as the workers need not finish in
        // the order of the rows.
        return Cell(*workers, "m149.eml", "Subject").toString() == "S149"
               && Cell(*workers, "big.eml", "Subject").toString() == "Large one";
    }, 60000));
    EXPECT_EQ(Cell(*workers, "m7.eml", "Subject").toString(), "S7");
}

// A report reads a mail inside a ZIP archive from the member's bytes, with
// the report's fields and its Body; a member of another name gets a row only
// when it is a TNEF stream.
TEST_F(EMLFileStoreTest, AReportReadsTheMailsInsideAZipArchiveWithTheirBody)
{
    InitializeMailModules();
    ASSERT_TRUE(WriteTestZip(
        Root + "mail.zip",
        {{"box/a.eml", MimeMail("From: \"Mail Sender\" <w@example.org>\r\nSubject: In zip", "the zipped body text\r\n")},
         {"box/attachment.bin", Tnef("TNEF by signature")},
         {"box/notes.txt", "From: t@example.org\r\nSubject: not mail\r\n\r\nx\r\n"}}));
    auto report = MakeStore<TEMLFileStore>(QStringLiteral("Report"));
    report->BeginUpdate();
    auto e = std::make_shared<TFileEnum>(report->AsEnumClient());
    e->SetFlags(e->GetFlags() | feProcessZip | feZipAsFolders);
    e->EnumItem(Root + "mail.zip/box/");
    report->EnumComplete();
    report->EndUpdate(false);
    // EndUpdate(false) starts no workers, so the rows are read here one after the other.
    for (int r = 1; r <= report->Data()->RecordCount(); ++r) {
        report->Locate(r);
        report->EnsureData();
    }
    // All three members have a row, notes.txt included; its mail columns simply stay null.
    ASSERT_EQ(report->Data()->RecordCount(), 3);
    EXPECT_EQ(Cell(*report, "a.eml", "Subject").toString(), "In zip");
    // A report keeps the full address with its quotes, where the files store shows just the name.
    EXPECT_EQ(Cell(*report, "a.eml", "Sender").toString(), "\"Mail Sender\" <w@example.org>");
    EXPECT_EQ(Cell(*report, "a.eml", "Body").toString().trimmed(), "the zipped body text");
    EXPECT_TRUE(Cell(*report, "a.eml", "Headers").toString().contains("Subject: In zip\r\n"));
    EXPECT_EQ(Cell(*report, "attachment.bin", "Subject").toString(), "TNEF by signature");
    EXPECT_TRUE(Cell(*report, "notes.txt", "Subject").isNull());
    EXPECT_TRUE(Cell(*report, "notes.txt", "Body").isNull());
}

namespace {

// Figures of one listing. The -1 defaults stay when the process gave no usable output, so they
// cannot be mistaken for an empty folder.
struct TListing
{
    int Rows = -1, Details = -1;
    QString Subjects;
    qint64 PeakKB = -1;
};

// The folder listed by a process of its own, as the window lists it.
TListing ListInProcess(const QString &Folder)
{
    // A process of its own keeps memory used by earlier tests out of the measured peak.
    TListing result;
    const QStringList words = RunMeasuredProcess(QStringLiteral(TARROWIND_FOLDER_LISTER), {Folder});
    // The values stand at the odd positions up to 7, so at least 8 words are needed. With fewer
    // the result keeps its defaults and the row check of the caller fails.
    if (words.size() >= 8) {
        result.Rows = words[1].toInt();
        result.Details = words[3].toInt();
        result.Subjects = words[5];
        result.PeakKB = words[7].toLongLong();
    }
    return result;
}

} // namespace

// A folder holding a mail of several gigabytes costs a list of it bounded
// memory: a row reads a bounded head of its file, whatever its size.
TEST_F(EMLFileStoreTest, ListingAHugeMailCostsBoundedMemory)
{
    // Holds the headers, a short text and the start of an attachment, so everything a row shows
    // lies at the very beginning of the file.
    const QByteArray head = "From: Ann <ann@example.org>\r\nSubject: Huge\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                            "Content-Type: text/plain\r\n\r\nThe data follows.\r\n--b\r\n"
                            "Content-Type: application/octet-stream; name=\"dump.bin\"\r\n\r\n";
    QDir().mkpath(Root + "small");
    WriteTestFile(Root + "small/a.eml", MimeMail("From: s@example.org\r\nSubject: Small", "x\r\n"));
    // The baseline: what the process needs for one small mail. Later peaks are compared with it,
    // so the fixed cost of the program cancels out.
    const TListing small = ListInProcess(Root + "small");
    ASSERT_EQ(small.Rows, 1);
    ASSERT_EQ(small.Details, 1);

    // 3 GB, but for its start and its end a hole of the file system.
    QDir().mkpath(Root + "huge");
    WriteTestFile(Root + "huge/a.eml", MimeMail("From: s@example.org\r\nSubject: Small", "x\r\n"));
    QFile huge(Root + "huge/huge.eml");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_EQ(huge.write(head), head.size());
    // Computed in 64 bits, as 3 << 30 is 3221225472 and does not fit into an int.
    const qint64 size = qint64(3) << 30;
    // Extending the file writes no data where sparse files are supported. Where it fails, the test
    // is skipped and not failed.
    if (!huge.resize(size))
        GTEST_SKIP() << "the file system keeps no sparse file of 3 GB";
    ASSERT_TRUE(huge.seek(size - 8));
    ASSERT_EQ(huge.write("\r\n--b--\r\n"), 9);
    // Closed before the listing, so that buffered data is on disk when the other process reads it.
    huge.close();
    const TListing listing = ListInProcess(Root + "huge");
    // The small mail and the huge one. Both also need their details, or a low peak could simply
    // mean that the huge file was not read.
    ASSERT_EQ(listing.Rows, 2);
    EXPECT_EQ(listing.Details, 2);
    EXPECT_TRUE(listing.Subjects.contains("Huge")) << listing.Subjects.toStdString();
    // The extra memory may be at most 102400 KB, or 100 MiB, against a file of 3 GiB. Loading the
    // file whole would exceed this many times over.
    EXPECT_LT(listing.PeakKB - small.PeakKB, 100 * 1024) << listing.PeakKB << " KB against " << small.PeakKB;

    // 4 GiB of zeros without a line break, which reads as UTF-16 text by
    // its second byte: its row is read from a bounded head as well.
    QFile::remove(Root + "huge/huge.eml");
    QFile zeros(Root + "huge/zeros.eml");
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    if (!zeros.resize(qint64(4) << 30))
        GTEST_SKIP() << "the file system keeps no sparse file of 4 GiB";
    zeros.close();
    const TListing zero = ListInProcess(Root + "huge");
    QFile::remove(Root + "huge/zeros.eml");
    ASSERT_EQ(zero.Rows, 2);
    EXPECT_EQ(zero.Details, 2);
    // Same limit and same baseline as above, although this file offers no line end at which
    // reading could stop.
    EXPECT_LT(zero.PeakKB - small.PeakKB, 100 * 1024) << zero.PeakKB << " KB against " << small.PeakKB;
}
