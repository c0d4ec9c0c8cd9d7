#include "message/FileMailMsg.h"
#include "rows/MailListHead.h"
#include "rows/MailListRow.h"
#include "rows/MailReportRow.h"
#include "outlook/MsgTestWriter.h"
#include "outlook/OutlookMsg2.h"
#include "message/SMimeTestMaker.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <thread>
#include <gtest/gtest.h>

namespace {

using MsgTest::WriteFile;

QByteArray Lines(const char *text, int count, const char *prefix = "")
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray(prefix) + QByteArray::number(i) + ' ' + text + '\n';
    return out;
}

QByteArray Head(const char *contentType)
{
    QByteArray head = "Received: from relay.example.net ([198.51.100.7]) by mx.example.com; Tue, 5 Mar 2024 08:30:02 +0100\n"
                      "From: \"Ann Sender\" <ann@example.org>\nTo: bob@example.com, =?utf-8?B?w5xiZXJzaWNodA==?= <u@x.org>\n"
                      "Cc: \"Berg, Anna\" <anna@example.org>,\n Carl <carl@example.org>\nBcc: hidden@example.org\n"
                      "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= list\n"
                      "Date: Tue, 5 Mar 2024 08:30:00 +0100\nMIME-Version: 1.0\n";
    if (contentType)
        head += QByteArray("Content-Type: ") + contentType + '\n';
    return head + '\n';
}

QByteArray Part(const char *headers, const QByteArray &body)
{
    return QByteArray(headers) + "\n\n" + body;
}

QByteArray Multipart(const char *boundary, const QList<QByteArray> &parts)
{
    QByteArray out = "This is a multi-part message in MIME format.\n";
    for (const QByteArray &p : parts)
        out += QByteArray("--") + boundary + '\n' + p + '\n';
    return out + "--" + boundary + "--\nepilogue\n";
}

QByteArray Base64Lines(int lines)
{
    return Lines("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3", lines);
}

// The row of a file as the list reads it (from its head, where decided
// says it is read from there) equals the row of the whole message's parse,
// as the list shows it and as a report keeps it.
void ExpectSameRows(const QString &path, bool decided, int hasAttach)
{
    for (const TMailRowOptions &options : {TMailRowOptions(), TMailRowOptions::Report()}) {
        TMailListRow whole, head, row;
        const bool read = MailListRow::ReadByRequest(path, options, whole);
        const bool fromHead = MailListHead::ReadFile(path, options, head) == MailListHead::TResult::Read;
        EXPECT_EQ(fromHead, decided);
        if (hasAttach >= 0) {
            EXPECT_TRUE(read);
            EXPECT_EQ(whole.Attachments, hasAttach == 1);
        }
        EXPECT_EQ(MailListRow::ReadFile(path, options, row), read);
        for (const TMailListRow *got : {&row, fromHead ? &head : &row}) {
            EXPECT_EQ(got->Sender, whole.Sender);
            EXPECT_EQ(got->To, whole.To);
            EXPECT_EQ(got->CC, whole.CC);
            EXPECT_EQ(got->BCC, whole.BCC);
            EXPECT_EQ(got->Subject, whole.Subject);
            EXPECT_EQ(got->Date, whole.Date);
            EXPECT_EQ(got->Attachments, whole.Attachments);
            EXPECT_EQ(got->Headers, whole.Headers);
            EXPECT_EQ(got->SenderIP, whole.SenderIP);
        }
    }
}

} // namespace

TEST(MailListRow, HeadOfMimeFileGivesTheWholeMessagesRow)
{
    InitializeMailModules();
    InitializeOutlookMsg();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = Part("Content-Type: text/plain; charset=utf-8", "Hello\n");
    const QByteArray html = Part("Content-Type: text/html; charset=utf-8", "<p>Hello</p>\n");
    const QByteArray pdf = Part("Content-Type: application/pdf; name=\"a.pdf\"\nContent-Disposition: attachment; "
                                "filename=\"a.pdf\"\nContent-Transfer-Encoding: base64",
                                Base64Lines(4));
    const QByteArray alternative = Part("Content-Type: multipart/alternative; boundary=\"alt\"",
                                        Multipart("alt", {text, html}));
    // A text part that only its disposition makes an attachment.
    const QByteArray notes = Part("Content-Type: text/plain\nContent-Disposition: attachment; filename=notes.txt", "n\n");
    const QByteArray picture = Part("Content-Type: image/png; name=\"logo.png\"\nContent-ID: <logo>\n"
                                    "Content-Transfer-Encoding: base64",
                                    Base64Lines(2));
    const QByteArray longHtml = Lines("<p>A paragraph of a long newsletter, long enough to make the part larger than the "
                                      "first read of the file.</p>",
                                      1000);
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
    const QByteArray cutInLaterRead = Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {tallPart, pdf});
    // Header blocks of every usual and unusual shape, answered alike.
    auto withHead = [&text, &pdf](const char *fields) {
        return QByteArray(fields) + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"mix\"\n\n"
               + Multipart("mix", {text, pdf});
    };
    const struct
    {
        const char *name;
        QByteArray data;
        bool decided; // answered from the head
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
        // An attachment after the first 2000 lines is found.
        {"late-attachment.eml",
         Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {Part("Content-Type: text/plain", Lines("line", 2500)), pdf}),
         true, true},
        // Further than the first read (larger than every buffer on the way).
        {"far-attachment.eml", farAttachment, true, true},
        {"header-beyond-2000-lines.eml",
         Lines("relay.example.net", 2100, "Received: from r") + Head("multipart/mixed; boundary=\"mix\"")
             + Multipart("mix", {text, pdf}),
         true, true},
        // A property list after the message, removed from a file read whole;
        // a file larger than the first read that may end in one goes to the parse.
        {"apple.emlx",
         "400\n" + Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {Part("Content-Type: text/html", longHtml), pdf})
             + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n",
         false, true},
        {"header-past-first-read.eml",
         headerPastFirstRead + Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {text, pdf}), true, true},
        {"attachment-past-grown-reads.eml", Head("multipart/mixed; boundary=\"mix\"") + Multipart("mix", {widePart, pdf}),
         true, true},
        {"line-2000-in-a-later-read.eml", cutInLaterRead, true, true},
        {"crlf-far-attachment.eml", QByteArray(farAttachment).replace("\n", "\r\n"), true, true},
        {"crlf-line-2000-in-a-later-read.eml", QByteArray(cutInLaterRead).replace("\n", "\r\n"), true, true},
        // Line ends of every kind in one block: the header text read from
        // the block equals the one made of the message's lines.
        {"mixed-line-ends.eml",
         withHead("From: ann@example.org\r\nSubject: one\rX-Note: a\r\r\nX-Fold: b\n c\r\n"
                  "Date: Tue, 5 Mar 2024 08:30:00 +0100\n"),
         true, true},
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
        // Raw 8-bit fields of a multipart are read in the charset of its text part, which the
        // walk finds further on.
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
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(path, c.data));
        ExpectSameRows(path, c.decided, c.hasAttach);
    }
}

// A multipart whose header fields are raw 8-bit bytes or ISO-2022 escapes,
// as older mail programs and gateways write them: the head reads them in the
// charset of the text part its walk meets (the first text/plain text part,
// else the first text/html one), so its row is the whole message's parse's,
// and the report's.
TEST(MailListRow, RawHeaderFieldsOfAMultipartAreReadInItsTextPartsCharset)
{
    InitializeMailModules();
    InitializeOutlookMsg();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray cp1251 = "From: \xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2 <ivan@example.ru>\nTo: maria@example.ru\n"
                              "Subject: Re: \xD1\xF7\xB8\xF2\n";
    // Alone, this subject reads as Greek to a detector: only the text part's charset reads it.
    const QByteArray koi8 = "From: Ivan <ivan@example.ru>\nTo: maria@example.ru\nSubject: Re: \xF3\xDE\xA3\xD4\n";
    const QByteArray sjis = "From: \x8ER\x93" "c\x91\xBE\x98Y <yamada@example.jp>\nTo: sato@example.jp\nSubject: "
                            "\x96\xBE\x93\xFA\x82\xCC\x89\xEF\x8B" "c\x82\xC9\x82\xC2\x82\xA2\x82\xC4\n";
    const QByteArray jis = "From: \x1B$B;3EDB@O:\x1B(B <yamada@example.jp>\nTo: sato@example.jp\n"
                           "Subject: \x1B$B2q5D$N7o\x1B(B\n";
    auto mail = [](const QByteArray &fields, const char *contentType, const QByteArray &body) {
        return fields + "Date: Tue, 5 Mar 2024 10:00:00 +0300\nMIME-Version: 1.0\nContent-Type: " + contentType + "\n\n"
               + body;
    };
    auto text = [](const char *charset) {
        return Part((QByteArray("Content-Type: text/plain; charset=") + charset).constData(), "text\n");
    };
    const QByteArray pdf = Part("Content-Type: application/pdf; name=\"a.pdf\"\nContent-Disposition: attachment; "
                                "filename=\"a.pdf\"\nContent-Transfer-Encoding: base64",
                                Base64Lines(4));
    // Larger than the first read: the walk reads on past the header block.
    const QByteArray bigPdf = Part("Content-Type: application/pdf; name=\"b.pdf\"\nContent-Transfer-Encoding: base64",
                                   Base64Lines(1000));
    const QByteArray sjisHtml = Part("Content-Type: text/html; charset=\"Shift_JIS\"", "<p>x</p>\n");
    // A text part that only its disposition makes an attachment: its charset is not the text's.
    const QByteArray attachedText =
        Part("Content-Type: text/plain; charset=windows-1251\nContent-Disposition: attachment; filename=n.txt", "n\n");
    const QString ru = QStringLiteral("Re: Счёт"), ja = QStringLiteral("明日の会議について");
    const struct
    {
        const char *name;
        QByteArray data;
        bool hasAttach;
        QString subject; // as the text part's charset reads it; empty: a guess
    } cases[] = {
        {"cp1251.eml", mail(cp1251, "multipart/mixed; boundary=\"b\"", Multipart("b", {text("windows-1251"), pdf})), true, ru},
        {"cp1251-crlf.eml",
         QByteArray(mail(cp1251, "multipart/mixed; boundary=\"b\"", Multipart("b", {text("windows-1251"), pdf}))).replace("\n", "\r\n"),
         true, ru},
        // The text after the attachment, inside an alternative.
        {"koi8-text-after-attachment.eml",
         mail(koi8, "multipart/mixed; boundary=\"b\"",
              Multipart("b", {pdf, Part("Content-Type: multipart/alternative; boundary=\"a\"",
                                        Multipart("a", {text("\"KOI8-R\""), sjisHtml}))})),
         true, ru},
        {"koi8-text-after-large-attachment.eml",
         mail(koi8, "multipart/mixed; boundary=\"b\"", Multipart("b", {bigPdf, text("koi8-r")})), true, ru},
        {"koi8-after-attached-text.eml",
         mail(koi8, "multipart/mixed; boundary=\"b\"", Multipart("b", {attachedText, text("koi8-r")})), true, ru},
        // The first text/plain part decides.
        {"koi8-two-texts.eml",
         mail(koi8, "multipart/mixed; boundary=\"b\"", Multipart("b", {text("koi8-r"), text("windows-1251")})), false, ru},
        // Without a text/plain part the HTML part's charset.
        {"sjis-html-only.eml", mail(sjis, "multipart/alternative; boundary=\"a\"", Multipart("a", {sjisHtml})), false, ja},
        {"sjis-related-html.eml",
         mail(sjis, "multipart/related; boundary=\"r\"",
              Multipart("r", {sjisHtml, Part("Content-Type: image/png; name=\"p.png\"\nContent-ID: <p>", "x\n")})),
         true, ja},
        {"jis.eml", mail(jis, "multipart/mixed; boundary=\"b\"", Multipart("b", {text("iso-2022-jp"), pdf})), true,
         QStringLiteral("会議の件")},
        // A charset that does not read the bytes, none declared, no text part at all:
        // one guess over the raw fields.
        {"koi8-ascii-text.eml", mail(koi8, "multipart/mixed; boundary=\"b\"", Multipart("b", {text("us-ascii"), pdf})), true, {}},
        {"cp1251-text-without-type.eml",
         mail(cp1251, "multipart/mixed; boundary=\"b\"", Multipart("b", {Part("X-Note: none", "text\n"), text("koi8-r")})),
         false, {}},
        {"koi8-no-text.eml", mail(koi8, "multipart/mixed; boundary=\"b\"", Multipart("b", {pdf})), true, {}},
        {"koi8-no-boundary.eml", mail(koi8, "multipart/mixed", Multipart("b", {text("koi8-r"), pdf})), false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(path, c.data));
        ExpectSameRows(path, true, c.hasAttach);
        TMailListRow whole, report;
        QString body;
        ASSERT_TRUE(MailListRow::ReadByRequest(path, TMailRowOptions::Report(), whole));
        if (!c.subject.isEmpty()) {
            EXPECT_EQ(whole.Subject, c.subject);
        }
        ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 1000, report, body));
        EXPECT_EQ(report.Subject, whole.Subject);
        EXPECT_EQ(report.Sender, whole.Sender);
        EXPECT_EQ(report.Headers, whole.Headers);
    }
}

// Shapes where the list once read another mail than the preview, the row
// and the report: a subject and a date after a header block of thousands of
// lines (a list of recipients of 135 KB), and a file that ends inside its
// header naming an S/MIME attachment. Every route gives the same row: the
// list from the head, the list request of a file too large to parse whole,
// the whole parse, the report and the preview.
TEST(MailListRow, LongHeadersAndCutWrappersReadAlikeOnEveryRoute)
{
    InitializeMailModules();
    InitializeOutlookMsg();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray folded = "To: ", oneLine = "To: ";
    for (int i = 0; i < 3000; ++i) {
        const QByteArray address = "\"Person " + QByteArray::number(i) + "\" <p" + QByteArray::number(i) + "@example.com>,";
        folded += address + "\n ";
        oneLine += address + ' ';
    }
    folded += "last@example.com\n";
    oneLine += "last@example.com\n";
    ASSERT_GT(folded.size(), 100 * 1024);
    const QByteArray tail = "Subject: Message Subject\nDate: Tue, 5 Mar 2024 08:30:00 +0100\nMIME-Version: 1.0\n";
    const QByteArray mixed = "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
                             + Multipart("b", {Part("Content-Type: text/plain; charset=utf-8", "Hello\n"),
                                               Part("Content-Type: application/pdf; name=a.pdf\n"
                                                    "Content-Disposition: attachment",
                                                    Base64Lines(2))});
    const QByteArray from = "From: Ann <ann@example.org>\n";
    const QByteArray wrapper = "Content-Disposition:attachment;filename=\"smime.p7m\"";
    const QByteArray wrapperHead = from + "Content-Type: application/pkcs7-mime; name=smime.p7m\n"
                                          "Content-Disposition: attachment; filename=smime.p7m\n"
                                          "Content-Transfer-Encoding: base64\n";
    const struct
    {
        const char *name;
        QByteArray data;
        bool subject; // the row has "Message Subject"
        bool hasAttach;
    } cases[] = {
        {"long-folded-header.eml", from + folded + tail + "\nbody\n", true, false},
        {"long-folded-header-multipart.eml", from + folded + tail + mixed, true, true},
        {"long-folded-header-crlf.eml", QByteArray(from + folded + tail + mixed).replace("\n", "\r\n"), true, true},
        {"long-one-line-header.eml", from + oneLine + tail + mixed, true, true},
        {"long-header-raw-subject.eml",
         QByteArray(from + folded + tail + mixed).replace("Message Subject", "\xD0\x9F\xD1\x80\xD0\xB8"), false, true},
        // A file that ends inside its header: the wrapper is no whole S/MIME
        // message and stays the attachment it names.
        {"wrapper-header-cut.eml", wrapper, false, true},
        {"wrapper-header-cut-line-end.eml", wrapper + "\n", false, true},
        {"wrapper-header-cut-longer.eml", wrapperHead, false, true},
        // Its data ends inside a base64 group.
        {"wrapper-data-cut.eml", wrapperHead + "\nMIAGCSqGSIb3DQEHAqCAMIACAQExDzANBglghkgBZQMEAgEF\nMIAG", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(path, c.data));
        ExpectSameRows(path, true, c.hasAttach ? 1 : 0);
        TMailListRow whole, listed, preview, report;
        ASSERT_TRUE(MailListRow::ReadByRequest(path, TMailRowOptions(), whole));
        if (c.subject) {
            EXPECT_EQ(whole.Subject, QStringLiteral("Message Subject"));
            EXPECT_NE(whole.Date, 0);
        }
        // The list request reads a file too large to parse whole: up to a
        // number of lines, but never less than its header block.
        listed = MailListRow::RowOf(TFileMailMsgRequest::CreateListRequest(path)->OpenMessage(), TMailRowOptions());
        preview = MailListRow::RowOf(TFileMailMsgRequest::CreatePreviewRequest(path, false)->OpenMessage(),
                                     TMailRowOptions());
        QString body;
        ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 1000, report, body));
        for (const TMailListRow *got : {&listed, &preview, &report}) {
            EXPECT_EQ(got->Subject, whole.Subject);
            EXPECT_EQ(got->Date, whole.Date);
            EXPECT_EQ(got->Attachments, whole.Attachments);
        }
        EXPECT_EQ(listed.To, whole.To);
        EXPECT_EQ(preview.To, whole.To);
    }
}

// Signed and encrypted messages as mail programs send them: the head gives
// their rows as the S/MIME reader makes them (a detached signature is an
// attachment of the message; an opaque signature shows the parts it signs;
// an encrypted payload is the attachment it came as).
TEST(MailListRow, SignedAndEncryptedMessagesAreReadFromTheirHead)
{
    InitializeMailModules();
    ASSERT_TRUE(Maker().Ok);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray head = "From: \"Signer, Sam\" <sam@example.org>\r\nTo: Bob <bob@example.org>\r\n"
                            "Subject: =?utf-8?q?Gepr=C3=BCft?=\r\nDate: Tue, 5 Mar 2024 08:30:00 +0100\r\n";
    const QByteArray text = "Content-Type: text/plain; charset=utf-8\r\n\r\nThe figures are attached.\r\n";
    QByteArray withAttachment = "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n--in\r\n" + text
                                + "--in\r\nContent-Type: application/pdf; name=\"q.pdf\"\r\n"
                                  "Content-Disposition: attachment; filename=\"q.pdf\"\r\n"
                                  "Content-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < 3000; ++i) // larger than every read of the head
        withAttachment += "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURlY29kZT4+\r\n";
    withAttachment += "--in--\r\n";
    const struct
    {
        const char *Name;
        QByteArray Body;
        bool Decided;
        bool HasAttach;
    } cases[] = {
        {"detached.eml", Maker().SignDetachedMime(text), true, true},
        {"detached-attachment.eml", Maker().SignDetachedMime(withAttachment), true, true},
        {"opaque.eml", Maker().SignOpaqueMime(text), true, false},
        {"opaque-attachment.eml", Maker().SignOpaqueMime(withAttachment), true, true},
        {"encrypted.eml", Maker().EncryptMime(withAttachment), true, true},
        {"registered-types.eml", Maker().SignOpaqueMime(text).replace("application/x-pkcs7", "application/pkcs7"), true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Body.isEmpty());
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFile(path, head + c.Body));
        ExpectSameRows(path, c.Decided, c.HasAttach);
    }
}

namespace {

QByteArray TnefMessage()
{
    TTnefTestWriter w;
    const QDateTime sent(QDate(2024, 3, 5), QTime(7, 30), Qt::UTC);
    w.Message({TTnefTestWriter::Str8(0x001A001E, "IPM.Note"), TTnefTestWriter::Str8(0x0037001E, "Quarterly figures"),
               TTnefTestWriter::Str8(0x0042001E, "Ann Lee"), TTnefTestWriter::Str8(0x0065001E, "ann@example.org"),
               TTnefTestWriter::Str8(0x0064001E, "SMTP"), TTnefTestWriter::Date(0x00390040, sent)});
    w.WrittenAttachment("figures.xlsx", QByteArray(70000, 'x'), sent);
    return w.Data();
}

TDateTime Days(const QDateTime &local)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return double(epoch.msecsTo(local)) / 86400000.0;
}

} // namespace

// Every readable kind gets the row its preview shows: the card's name and
// address, the first event's start, organizer, attendees and summary, a
// TNEF stream by its signature whatever its name; inside an archive as in a
// file. A file of another name and content gets none.
TEST(MailListRow, RowsOfCardsCalendarsAndTnefStreams)
{
    InitializeMailModules();
    InitializeOutlookMsg();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\n"
                            "EMAIL;TYPE=INTERNET:anna@example.org\r\nTEL;WORK;VOICE:+1 555\r\nEND:VCARD\r\n";
    QByteArray calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART:20240315T103000\r\n"
                          "DTEND:20240315T113000\r\nSUMMARY:Budget review\r\n"
                          "ORGANIZER;CN=\"Carl Chair\":mailto:carl@example.org\r\n"
                          "ATTENDEE;CN=Ann:mailto:ann@example.org\r\nATTENDEE:mailto:bob@example.org\r\n"
                          "DESCRIPTION:";
    calendar += QByteArray(200000, 'd') + "\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nSUMMARY:Second\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const QByteArray tnef = TnefMessage();
    const QDateTime start(QDate(2024, 3, 15), QTime(10, 30));
    const QDateTime sent = QDateTime(QDate(2024, 3, 5), QTime(7, 30), Qt::UTC).toLocalTime();
    const struct
    {
        const char *Name;
        QByteArray Data;
        const char *Sender, *ReportSender, *To, *Subject;
        TDateTime Date;
        bool Attachments;
    } cases[] = {
        {"contact.vcf", card, "Anna Berg", "\"Anna Berg\" <anna@example.org>", "", "Anna Berg", 0, false},
        {"meeting.ics", calendar, "Carl Chair", "\"Carl Chair\" <carl@example.org>", "Ann, bob@example.org",
         "Budget review", Days(start), true},
        {"winmail.dat", tnef, "Ann Lee", "\"Ann Lee\" <ann@example.org>", "", "Quarterly figures", Days(sent), true},
        {"forwarded.bin", tnef, "Ann Lee", "\"Ann Lee\" <ann@example.org>", "", "Quarterly figures", Days(sent), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFile(path, c.Data));
        for (const bool report : {false, true}) {
            TMailRowOptions options;
            options.FullAddresses = report;
            TMailListRow fromFile, fromBytes;
            ASSERT_TRUE(MailListRow::ReadFile(path, options, fromFile));
            ASSERT_TRUE(MailListRow::ReadBytes(QStringLiteral("/a.zip/box/") + QString::fromLatin1(c.Name), c.Data,
                                               options, fromBytes));
            for (const TMailListRow &row : {fromFile, fromBytes}) {
                EXPECT_EQ(row.Sender, QString::fromUtf8(report ? c.ReportSender : c.Sender));
                if (!report) {
                    EXPECT_EQ(row.To, QString::fromUtf8(c.To));
                }
                EXPECT_EQ(row.Subject, QString::fromUtf8(c.Subject));
                EXPECT_NEAR(row.Date, c.Date, 1e-6);
                EXPECT_EQ(row.Attachments, c.Attachments);
            }
        }
    }
    // The start of a calendar far larger than a row reads gives its row.
    QByteArray huge = calendar;
    huge.insert(huge.indexOf("END:VEVENT"), QByteArray(int(MailListRow::HeadBytes), 'd'));
    ASSERT_TRUE(WriteFile(dir.filePath("huge.ics"), huge));
    TMailListRow row;
    ASSERT_TRUE(MailListRow::ReadFile(dir.filePath("huge.ics"), TMailRowOptions(), row));
    EXPECT_EQ(row.Subject, "Budget review");
    EXPECT_EQ(row.Sender, "Carl Chair");
    // No mail file: no row.
    ASSERT_TRUE(WriteFile(dir.filePath("notes.bin"), QByteArray(5000, 'n')));
    EXPECT_FALSE(MailListRow::ReadFile(dir.filePath("notes.bin"), TMailRowOptions(), row));
    EXPECT_FALSE(MailListRow::ReadBytes(QStringLiteral("/a.zip/notes.bin"), QByteArray(5000, 'n'), TMailRowOptions(), row));
}

TEST(MailListRow, HeaderLinesEndEachLineWithCrLf)
{
    const struct
    {
        const char *Raw, *Lines;
    } cases[] = {
        {"", ""},
        {"\r\n\n\r", ""},
        {"A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n"},
        {"A: 1\nB: 2", "A: 1\r\nB: 2\r\n"},
        // A lone CR ends a line; a CR before CR LF too.
        {"A: 1\rB: 2\r\r\nC: 3\n\n\r\n", "A: 1\r\nB: 2\r\n\r\nC: 3\r\n"},
        {"\nA: 1\r\n\r\n folded\r\n", "\r\nA: 1\r\n\r\n folded\r\n"},
        // Longer than the eight units looked at at once, a CR LF across
        // each place of such a group: taken as it is, or line by line.
        {"Subject: s\r\nTo: t@example.org\r\nFrom: f\r\n\r\n", "Subject: s\r\nTo: t@example.org\r\nFrom: f\r\n"},
        {"Subject: 1\r\nX: 12345\r\nY: 123456\r\nZ: 1234567\r\n", "Subject: 1\r\nX: 12345\r\nY: 123456\r\nZ: 1234567\r\n"},
        {"Subject: sixteen!\nTo: t\r\n", "Subject: sixteen!\r\nTo: t\r\n"},
        {"Subject: sixteen\r\nTo: t\nCc: c", "Subject: sixteen\r\nTo: t\r\nCc: c\r\n"},
        {"Subject: fifteen\rTo: t\r\n", "Subject: fifteen\r\nTo: t\r\n"},
        {"Subject: twelve\r\r\nTo: t\r\n", "Subject: twelve\r\n\r\nTo: t\r\n"},
        {"Subject: seventeen\r", "Subject: seventeen\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailHeaderLines(QString::fromLatin1(c.Raw)), QString::fromLatin1(c.Lines)) << c.Raw;
    // Short lines with lone line ends make a text longer than the room
    // first guessed for it.
    QString raw, lines;
    for (int i = 0; i < 200; ++i) {
        raw += QStringLiteral("x%1").arg(i % 10) + (i % 3 ? u'\n' : u'\r');
        lines += QStringLiteral("x%1\r\n").arg(i % 10);
    }
    EXPECT_EQ(MailHeaderLines(raw), lines);
}

// The library's answers about a part's name are kept per block and question
// for blocks no charset reads; others are asked each time. A table that
// fills is emptied, and answers stay right.
TEST(MailListHead, NameAnswersAreKeptForPlainBlocksOnly)
{
    // A thread of its own: the answers kept are the thread's.
    std::thread([] {
        int asked = 0;
        const auto answer = [&asked](bool value) {
            return [&asked, value] {
                ++asked;
                return value;
            };
        };
        const QByteArray plain = "Content-Type: application/pkcs7-mime; name=\"smime.p7m\"\n";
        EXPECT_TRUE(MailListHead::KeptNameAnswer(plain, 'm', answer(true)));
        EXPECT_TRUE(MailListHead::KeptNameAnswer(plain, 'm', answer(false)));
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(MailListHead::KeptNameAnswer(plain, 'd', answer(false)));
        EXPECT_EQ(asked, 2);
        const QByteArray charsetTakesPart[] = {
            "Content-Type: application/octet-stream; name=\"=?utf-8?q?smime.p7m?=\"\n",
            "Content-Disposition: attachment; filename*=utf-8''smime.p7m\n",
            "Content-Type: application/octet-stream; name=\"caf\xE9.p7m\"\n",
            "Content-Type: application/octet-stream; name=\"\x1B$B\x1B(B.p7m\"\n",
        };
        for (const QByteArray &block : charsetTakesPart) {
            asked = 0;
            EXPECT_TRUE(MailListHead::KeptNameAnswer(block, 'm', answer(true)));
            EXPECT_FALSE(MailListHead::KeptNameAnswer(block, 'm', answer(false)));
            EXPECT_EQ(asked, 2) << block.toStdString();
        }
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 300; ++i) {
                const QByteArray block = "Content-Type: application/x-" + QByteArray::number(i) + "\n";
                EXPECT_EQ(MailListHead::KeptNameAnswer(block, 'm', answer(i % 3 == 0)), i % 3 == 0);
            }
    }).join();
}
