/*
 * Checks how the mail list gets sender, subject, date and attachment flag for each file. The first
 * test queues files in a TMailDetailsStore, waits for its background workers and compares the
 * finished table row by row. The second needs no store: it writes one file per message shape and
 * takes the row from the full list request as the reference, which both the quick read of the
 * file's head and the combined ReadDetails must match. The small builders between the tests put
 * the messages together from header blocks, parts and boundaries, and can be nested.
 */
#include "MailDetailsStore.h"
#include "MailListHead.h"
#include "MsgTestWriter.h"
#include "OutlookMsg2.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace MsgTest;

namespace {

// Builds the bytes of a small Outlook message. The date is a day count as returned by Days, and
// the attachment is added last, so the same item can be made with and without one to test the
// HasAttach column.
QByteArray MsgItem(const QString &subject, const QString &sender, TDateTime date, bool withAttachment)
{
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, subject);
    msg->SetString(0x0042001F, sender);
    msg->SetString(0x5D01001F, QStringLiteral("sender@example.org"));
    msg->SetString(0x1000001F, QStringLiteral("body"));
    msg->SetDate(0x00390040, date);
    if (withAttachment)
        AddAttachment(*msg, QStringLiteral("notes.txt"), "attached text");
    return Write(*msg);
}

// Turns a UTC time into days since 30 December 1899, with the time of day as the fraction. 5 March
// 2024 08:30 gives 45356 whole days plus 8.5 / 24, about 45356.354.
TDateTime Days(const QDateTime &utc)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Dividing as double keeps the time of day; 86400000 is the number of milliseconds in a day.
    return double(epoch.msecsTo(utc)) / 86400000.0;
}

} // namespace

// Every row gets its details from the worker; files that cannot be read are
// marked failed in their own row and the rows after them still load.
TEST(MailDetailsStore, WorkersFillRowsAndMarkUnreadableFilesFailed)
{
    InitializeMailModules();
    InitializeOutlookMsg(); // other tests of this program replace the reader hook
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Works on a copy in the temporary directory, so the fixture itself is not touched. EXPECT is
    // used because ASSERT returns without a value and cannot stand in a lambda that returns the
    // path.
    auto copy = [&](const char *name) {
        const QString to = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QFile::copy(FixturePath(QStringLiteral("mail/") + QString::fromLatin1(name)), to));
        return to;
    };
    auto write = [&](const char *name, const QByteArray &data) {
        const QString to = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(WriteFile(to, data));
        return to;
    };
    const TDateTime msgDate = Days(QDateTime(QDate(2024, 3, 5), QTime(8, 30), Qt::UTC));
    // Failing files stand between good ones on purpose: a failure must not stop or shift the rows
    // after it. gone.eml is never created, so it tests a missing file. A failed row expects empty
    // texts and date 0, and a message without a date also has 0. Where a sender has no display
    // name, the address is expected instead. The literal "\xC3\x9C" "bersicht" is split because
    // the hex escape would otherwise take in the letters b and e.
    const struct
    {
        QString file;
        bool failed;
        const char *from;
        const char *subject;
        TDateTime date;
        bool hasAttach;
    } cases[] = {
        {copy("mixed.eml"), false, "Alice", "Mixed", Days(QDateTime(QDate(2019, 1, 3), QTime(14, 0), Qt::UTC)), true},
        {copy("unknown.xyz"), true, "", "", 0, false},
        {write("with.msg", MsgItem(QStringLiteral("Quarterly figures"), QStringLiteral("Ann Sender"), msgDate, true)),
         false, "Ann Sender", "Quarterly figures", msgDate, true},
        {dir.filePath(QStringLiteral("gone.eml")), true, "", "", 0, false},
        {write("plain.msg", MsgItem(QString::fromUtf8("\xC3\x9C" "bersicht"), QStringLiteral("Bob"), msgDate, false)),
         false, "Bob", "\xC3\x9C" "bersicht", msgDate, false},
        {copy("nodate.eml"), false, "a@example.org", "no date", 0, false},
        {copy("alternative.eml"), false, "Alice Example", "Alternative test",
         Days(QDateTime(QDate(2019, 1, 1), QTime(11, 34, 56), Qt::UTC)), false},
    };

    TDataStore *requested = DataStoreManager().RequestStore(QStringLiteral("MailDetails"),
                                                            DataStoreClassOf<TMailDetailsStore>());
    // The manager returns the base type; the cast also proves that the requested class was
    // created.
    auto *store = dynamic_cast<TMailDetailsStore *>(requested);
    ASSERT_TRUE(store);
    // All files are added inside one update, so the wait below covers the whole batch.
    store->BeginUpdate();
    for (const auto &c : cases)
        store->AddFile(c.file);
    store->EndUpdate(true);
    // The rows are filled on other threads, so nothing may be read from the table until the store
    // has stopped updating. The wait gives up after 20 seconds, and ASSERT then ends the test
    // before half-filled rows are compared.
    ASSERT_TRUE(WaitUntil([&] { return !store->IsUpdating(); }, 20000));

    TMemData *data = store->Data();
    // Finds the column by name, so the test does not depend on the order of the fields.
    auto cell = [&](int recNo, const char *field) {
        return data->Cell(recNo, data->FieldByName(QString::fromLatin1(field))->Index());
    };
    // Must hold before the loop, which reads one record for each case.
    ASSERT_EQ(data->RecordCount(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        // Records count from 1, the cases from 0; the row order has to be the order in which the
        // files were added.
        const int recNo = i + 1;
        SCOPED_TRACE(c.file.toStdString());
        // Failed rows count as loaded too: the flag says that the worker is done with the row, and
        // Failed says how it ended.
        EXPECT_TRUE(cell(recNo, "IsLoaded").toBool());
        EXPECT_EQ(cell(recNo, "Failed").toBool(), c.failed);
        // An error text is there exactly when the row failed.
        EXPECT_EQ(cell(recNo, "Error").toString().isEmpty(), !c.failed);
        EXPECT_EQ(cell(recNo, "From").toString(), QString::fromUtf8(c.from));
        EXPECT_EQ(cell(recNo, "Subject").toString(), QString::fromUtf8(c.subject));
        // The tolerance is in days: 1e-6 is just under a tenth of a second, enough for rounding in
        // the day fraction.
        EXPECT_NEAR(cell(recNo, "Date").toDouble(), c.date, 1e-6);
        EXPECT_EQ(cell(recNo, "HasAttach").toBool(), c.hasAttach);
    }
    DataStoreManager().ReleaseStore(requested);
}

namespace {

// Makes count lines that each hold the prefix, a running number from 0, a blank and the text. With
// the prefix "Received: from r" the first line starts "Received: from r0 relay", so the same
// helper makes long bodies and long runs of header fields.
QByteArray Lines(const char *text, int count, const char *prefix = "")
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray(prefix) + QByteArray::number(i) + ' ' + text + '\n';
    return out;
}

// Gives a complete header block with the empty line that ends it, so a body can be appended
// directly. A null contentType leaves that field out, for messages that do not name their type.
QByteArray Head(const char *contentType)
{
    // The subject holds an encoded word followed by plain text, so each message built from this
    // block also checks that both readers decode it alike.
    QByteArray head = "From: \"Ann Sender\" <ann@example.org>\nTo: bob@example.com\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= list\n"
                      "Date: Tue, 5 Mar 2024 08:30:00 +0100\nMIME-Version: 1.0\n";
    if (contentType)
        head += QByteArray("Content-Type: ") + contentType + '\n';
    return head + '\n';
}

// The headers must come without a final line break: the first one added here ends the last header
// line, and the second makes the empty line before the body.
QByteArray Part(const char *headers, const QByteArray &body)
{
    return QByteArray(headers) + "\n\n" + body;
}

// Puts a delimiter line before each part, then the closing delimiter, with text before and after
// that belongs to no part. The result is a body only; the boundary must also be named in the
// Content-Type of the Head or Part around it. Passing the result to Part nests one multipart in
// another.
QByteArray Multipart(const char *boundary, const QList<QByteArray> &parts)
{
    QByteArray out = "This is a multi-part message in MIME format.\n";
    for (const QByteArray &p : parts)
        out += QByteArray("--") + boundary + '\n' + p + '\n';
    return out + "--" + boundary + "--\nepilogue\n";
}

// Gives bulk that looks like encoded content. Each line also starts with the number and blank from
// Lines, so the decoded bytes mean nothing; only the part's headers matter to these tests.
QByteArray Base64Lines(int lines)
{
    return Lines("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3", lines);
}

} // namespace

// The row read from a file's head (the header block and the part headers up
// to the first attachment) is the row the list request gives, for every
// shape of message; what the head cannot tell is left to the list request.
TEST(MailDetailsStore, HeadOfMimeFileGivesTheListRequestsRow)
{
    InitializeMailModules();
    InitializeOutlookMsg();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = Part("Content-Type: text/plain; charset=utf-8", "Hello\n");
    const QByteArray html = Part("Content-Type: text/html; charset=utf-8", "<p>Hello</p>\n");
    // The usual attachment, marked by its type, its name and its disposition. Most cases put it
    // after a text part, so it is found only if the reader gets past that part.
    const QByteArray pdf = Part("Content-Type: application/pdf; name=\"a.pdf\"\nContent-Disposition: attachment; "
                                "filename=\"a.pdf\"\nContent-Transfer-Encoding: base64",
                                Base64Lines(4));
    const QByteArray alternative = Part("Content-Type: multipart/alternative; boundary=\"alt\"",
                                        Multipart("alt", {text, html}));
    // A text part that only its disposition makes an attachment.
    const QByteArray notes = Part("Content-Type: text/plain\nContent-Disposition: attachment; filename=notes.txt", "n\n");
    // Has no Content-Disposition, yet inline-picture.eml expects it to count as an attachment.
    const QByteArray picture = Part("Content-Type: image/png; name=\"logo.png\"\nContent-ID: <logo>\n"
                                    "Content-Transfer-Encoding: base64",
                                    Base64Lines(2));
    // About 114,000 bytes in 1000 lines: long in bytes, but well below the 2000 lines the list
    // request reads, so an attachment after it must still be found.
    const QByteArray longHtml = Lines("<p>A paragraph of a long newsletter, long enough to make the part larger than the "
                                      "first read of the file.</p>",
                                      1000);
    // 1500 header lines, about 105,000 bytes. The block stays under the 2000-line limit, so the
    // message behind it is still read in full.
    const QByteArray bigHeader = Lines("relay.example.net; Tue, 5 Mar 2024 08:00:00 +0100", 1500, "Received: from r");
    // Sizes around the reads of a file: the first read, the reads grown
    // from it, and beyond the largest of them.
    const QByteArray headerPastFirstRead =
        Lines("relay.example.net; Tue, 5 Mar 2024 08:00:00 +0100", 300, "Received: from r");
    const QByteArray widePart =
        Part("Content-Type: text/html", Lines(QByteArray(1000, 'w').constData(), 1200));
    const QByteArray tallPart = Part("Content-Type: text/plain", Lines("a line of text long enough to fill a read", 2500));
    const QByteArray farAttachment =
        Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {Part("Content-Type: text/html", longHtml), pdf});
    // The pdf comes only after the 2500 lines of tallPart, so the expected answer is no
    // attachment. The head reader has to stop at the same line as the list request, even when that
    // line arrives in a later read.
    const QByteArray cutInLaterRead = Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {tallPart, pdf});
    // Header blocks of every usual and unusual shape, answered alike.
    auto withHead = [&text, &pdf](const char *fields) {
        // The fields passed in must end with a line break, since MIME-Version follows them
        // directly. The body is the same each time and has an attachment, so only the header
        // fields differ between these cases.
        return QByteArray(fields) + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"mix\"\n\n"
               + Multipart("mix", {text, pdf});
    };
    // Some shapes worth knowing before changing a reader. In prefix-boundary.eml the line
    // --b-inner begins with the outer delimiter --b but must not be taken for it. In
    // no-boundary.eml the parts cannot be told apart, so the pdf is not counted. In
    // type-repeated.eml a second Content-Type, text/plain, follows the multipart one and no
    // attachment is expected. In header-beyond-2000-lines.eml the Received fields alone use up the
    // line limit.
    const struct
    {
        const char *name;
        QByteArray data;
        // False means that the head reader must decline, not that the file is unreadable:
        // odd-part-header.eml still has an attachment, which the list request finds.
        bool decided; // answered from the head
        // Checked against the list request's row, so a wrong expectation in the table shows up
        // even when both readers agree.
        bool hasAttach;
    } cases[] = {
        {"single.eml", Head("text/plain; charset=utf-8") + "Body\n", true, false},
        {"mixed.eml", Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {alternative, pdf}), true, true},
        {"alternative.eml", Head("multipart/alternative; boundary=\"alt\"") + Multipart("alt", {text, html}), true,
         false},
        {"nested.eml",
         Head("multipart/mixed; boundary=\"mix\"")
             + Multipart("mix", {Part("Content-Type: multipart/related; boundary=\"rel\"",
                                      Multipart("rel", {alternative, notes}))}),
         true, true},
        {"inline-picture.eml",
         Head("multipart/related; boundary=\"rel\"") + Multipart("rel", {alternative, picture}), true, true},
        {"no-content-type.eml", Head(nullptr) + "Just text.\n--mix\n", true, false},
        {"folded.eml",
         "From: Ann\n Sender <ann@example.org>\nSubject: folded\n\tsubject line\nContent-type:\n multipart/MIXED;\n"
         "\tboundary=\n \"f-1\"\n\n--f-1  \n"
             + text + "\n--f-1\t\nContent-Type: application/octet-stream;\n name=\"d.bin\"\n\nxx\n--f-1--\n",
         true, true},
        {"big-header.eml", bigHeader + Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {text, pdf}),
         true, true},
        {"crlf.eml", QByteArray(Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {text, pdf})).replace("\n", "\r\n"),
         true, true},
        {"read-receipt.eml",
         Head("multipart/report; report-type=disposition-notification; boundary=\"r\"")
             + Multipart("r", {text, Part("Content-Type: message/disposition-notification", "Disposition: x\n")}),
         true, false},
        {"forwarded.eml",
         Head("multipart/mixed; boundary=\"mix\"")
             + Multipart("mix", {text, Part("Content-Type: message/rfc822", Head("text/plain") + "inner\n")}),
         true, true},
        {"digest.eml",
         Head("multipart/digest; boundary=\"d\"") + Multipart("d", {Part("From: x@example.org\nSubject: item", "i\n")}),
         true, true},
        {"attachment-only.eml", Head("application/pdf; name=\"scan.pdf\"") + Base64Lines(3), true, true},
        {"prefix-boundary.eml",
         Head("multipart/mixed; boundary=\"b\"")
             + Multipart("b", {Part("Content-Type: multipart/alternative; boundary=\"b-inner\"",
                                    Multipart("b-inner", {text, html})),
                               text}),
         true, false},
        {"no-boundary.eml", Head("multipart/mixed") + Multipart("mix", {text, pdf}), true, false},
        // A part's name in encoded words or raw 8-bit bytes: its type is read all the same.
        {"encoded-name.eml",
         Head("multipart/mixed; boundary=\"mix\"")
             + Multipart("mix", {text, Part("Content-Type: application/pdf; name=\"=?utf-8?B?w5xiZXJzaWNodC5wZGY=?=\"",
                                           "x\n")}),
         true, true},
        {"raw-8bit-name.eml",
         Head("multipart/mixed; boundary=\"mix\"")
             + Multipart("mix", {text, Part("Content-Type: application/pdf; name*=utf-8''\xC5\x81\xC3\xB3" "d\xC5\xBA.pdf\n"
                                           "Content-Disposition: attachment; filename*=utf-8''\xC5\x81\xC3\xB3" "d\xC5\xBA.pdf",
                                           "x\n")}),
         true, true},
        {"raw-8bit-name-smime.eml",
         Head("multipart/mixed; boundary=\"mix\"")
             + Multipart("mix", {Part("Content-Type: application/pkcs7-mime; name=smime.p7m; x=\xC3\xBC\n"
                                      "Content-Disposition: attachment; filename=smime.p7m",
                                      "AAAA\n")}),
         false, true},
        // The list request reads 2000 lines: an attachment after them is not seen.
        {"late-attachment.eml",
         Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {Part("Content-Type: text/plain", Lines("line", 2500)), pdf}),
         true, false},
        // Further than the first read (larger than every buffer on the way).
        {"far-attachment.eml", farAttachment, true, true},
        {"header-beyond-2000-lines.eml",
         Lines("relay.example.net", 2100, "Received: from r") + Head("multipart/mixed; boundary=\"mix\"")
             + Multipart("mix", {text, pdf}),
         true, false},
        // A property list after the message, removed from a file read whole.
        {"apple.emlx",
         "400\n" + Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {Part("Content-Type: text/html", longHtml), pdf})
             + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n",
         true, true},
        {"header-past-first-read.eml",
         headerPastFirstRead + Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {text, pdf}), true, true},
        {"attachment-past-grown-reads.eml", Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {widePart, pdf}),
         true, true},
        {"line-2000-in-a-later-read.eml", cutInLaterRead, true, false},
        {"crlf-far-attachment.eml", QByteArray(farAttachment).replace("\n", "\r\n"), true, true},
        {"crlf-line-2000-in-a-later-read.eml", QByteArray(cutInLaterRead).replace("\n", "\r\n"), true, false},
        {"sender-address-only.eml", withHead("From: ann@example.org\nSubject: plain\nDate: Tue, 5 Mar 2024 08:30:00 +0100\n"),
         true, true},
        {"sender-missing.eml",
         withHead("Return-Path: <bounce@example.org>\nSubject: no sender\nDate: Tue, 5 Mar 2024 08:30:00 +0100\n"), true,
         true},
        {"sender-name-only.eml", withHead("From: Ann Sender\nReturn-Path: <ann@example.org>\nSubject: name\n"), true, true},
        {"sender-group.eml", withHead("From: Team: a@example.org, b@example.org;\nSubject: group\n"), true, true},
        {"sender-quoted.eml", withHead("From: \"Doe, \\\"J\\\"\" <j@example.org>\nSubject: quoted\n"), true, true},
        {"fields-repeated.eml",
         withHead("From: First <first@example.org>\nSubject: first\nDate: Tue, 5 Mar 2024 08:30:00 +0100\n"
                  "From: Second <second@example.org>\nSubject: second\nDate: Wed, 6 Mar 2024 08:30:00 +0100\n"),
         true, true},
        {"fields-folded.eml",
         withHead("From: =?utf-8?q?Ann_S=C3=A9nder?=\n <ann@example.org>\nSubject: folded\n\tover =?iso-8859-1?q?caf=E9?=\n"
                  " lines\nDate: Tue, 5 Mar 2024\n 08:30:00 +0100\n"),
         true, true},
        {"fields-empty.eml", withHead("From:\nSubject:\nDate:\n"), true, true},
        {"fields-raw-8bit.eml", withHead("From: \xDC" "ber Latin <raw@example.org>\nSubject: Gr\xC3\xBC\xC3\x9F raw\n"), true, true},
        {"date-from-received.eml",
         withHead("Received: from a by b; Wed, 6 Mar 2024 09:00:00 +0000\nFrom: ann@example.org\nSubject: received\n"), true,
         true},
        {"field-name-blank.eml", withHead("From: ann@example.org\nSubject : spaced name\n"), true, true},
        {"field-name-odd.eml", withHead("From: ann@example.org\nX(odd)[name]: v\nSubject: odd\n"), true, true},
        {"type-repeated.eml",
         "From: ann@example.org\nContent-Type: multipart/mixed; boundary=\"mix\"\nContent-Type: text/plain\n\n"
             + Multipart("mix", {text, pdf}),
         true, false},
        {"type-with-comment.eml",
         "From: ann@example.org\nContent-Type: multipart/mixed (mixed); boundary=\"mix\"\n\n" + Multipart("mix", {text, pdf}),
         true, true},
        {"forwarded-alone.eml", "From: ann@example.org\nContent-Type: message/rfc822\n\n" + Head("text/plain") + "inner\n",
         true, true},
        {"text-marked-attachment.eml",
         "From: ann@example.org\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\nx\n", true,
         true},
        {"mime-text.msg", Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {text, pdf}), true, true},
        {"empty.eml", QByteArray(), true, false},
        {"not-a-header.eml", "This is not a header\n\nBody\n", true, false},
        // Left to the list request: a header line that is no field, an S/MIME wrapper, UTF-16 text,
        // another format by name.
        {"odd-part-header.eml",
         Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {Part("Content-Type: text/plain\nno field here", "x\n"), pdf}),
         false, true},
        {"smime.eml",
         Head("multipart/mixed; boundary=\"mix\"")
             + Multipart("mix", {Part("Content-Type: application/pkcs7-mime; name=smime.p7m\nContent-Disposition: "
                                      "attachment; filename=smime.p7m\nContent-Transfer-Encoding: base64",
                                      "AAAA\n")}),
         false, true},
        {"utf16.eml", QByteArray("\xFF\xFE" "F\0r\0o\0m\0:\0 \0a\0\n\0", 18), false, false},
        {"calendar.ics", Head("text/plain") + "x\n", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name because its extension takes part in the choice of
        // reader: calendar.ics holds an ordinary mail text and is still left to the list request.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(path, c.data));
        // The reference row. Every comparison below is against it, so the head reader has to
        // follow its limits too, such as the 2000 lines.
        const auto whole = TMailDetailsStore::ReadDetailsByListRequest(path);
        TMailDetails head;
        // Only the result Read means that head was filled; any other result leaves the file to the
        // list request.
        const bool decided = MailListHead::ReadFile(path, head) == MailListHead::TResult::Read;
        EXPECT_EQ(decided, c.decided);
        // A file the list request cannot read has no meaningful flag to compare with the table.
        // The rows are still compared with each other below.
        if (!whole->Failed)
            EXPECT_EQ(whole->HasAttach, c.hasAttach);
        // The combined way to a row, which has to give the same answer whether or not the head was
        // enough.
        const auto row = TMailDetailsStore::ReadDetails(path);
        // Compares the combined row and, if the head reader decided, its own result as well.
        // Otherwise row simply takes the second place again, so an unfilled head is never
        // compared.
        for (const TMailDetails *got : {row.get(), decided ? &head : row.get()}) {
            EXPECT_EQ(got->Failed, whole->Failed);
            EXPECT_EQ(got->Error, whole->Error);
            EXPECT_EQ(got->From, whole->From);
            EXPECT_EQ(got->Subject, whole->Subject);
            // Compared exactly, unlike in the store test: both ways must arrive at the same
            // number, not just a close one.
            EXPECT_EQ(got->Date, whole->Date);
            EXPECT_EQ(got->HasAttach, whole->HasAttach);
        }
    }
}
