#include "message/FileMailMsg.h"
#include "rows/MailReportRow.h"
#include "mime/MimeParts.h"
#include "outlook/MsgTestWriter.h"
#include "message/SMimeTestMaker.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace {

using MailReportRow::TPath;
using MsgTest::WriteFile;

constexpr qsizetype MaxBody = 32767; // the report store's

QByteArray Head(const char *contentType)
{
    QByteArray head = "Received: from relay.example.net ([198.51.100.7]) by mx.example.com; Tue, 5 Mar 2024 08:30:02 +0100\n"
                      "From: \"Ann Sender\" <ann@example.org>\nTo: bob@example.com, =?utf-8?B?w5xiZXJzaWNodA==?= <u@x.org>\n"
                      "Cc: \"Berg, Anna\" <anna@example.org>\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= report\n"
                      "Date: Tue, 5 Mar 2024 08:30:00 +0100\nMIME-Version: 1.0\n";
    if (contentType)
        head += QByteArray("Content-Type: ") + contentType + '\n';
    return head;
}

QByteArray Part(const char *headers, const QByteArray &body)
{
    return QByteArray(headers) + "\n\n" + body;
}

QByteArray Multipart(const char *boundary, const QList<QByteArray> &parts, bool closed = true)
{
    QByteArray out = "This is a multi-part message in MIME format.\n";
    for (const QByteArray &p : parts)
        out += QByteArray("--") + boundary + '\n' + p + '\n';
    return closed ? out + "--" + boundary + "--\nepilogue\n" : out;
}

QByteArray Mail(const char *contentType, const QByteArray &body, const char *more = "")
{
    return Head(contentType) + more + '\n' + body;
}

QByteArray Base64Lines(const QByteArray &data)
{
    QByteArray out;
    const QByteArray b64 = data.toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + '\n';
    return out;
}

// A body larger than every buffer on the way.
QByteArray LongText()
{
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "Line " + QByteArray::number(i) + " of the quarterly figures, caf\xC3\xA9 and \xF0\x9F\x98\x80 included.\n";
    return text;
}

struct TCase
{
    const char *Name;
    QByteArray Bytes;
    TPath Path;
};

// The row and Body a report reads equal those of the message's parse.
void ExpectSameAsParse(const QString &path, const QByteArray *bytes, TPath expected, const char *name,
                       qsizetype maxBody = MaxBody)
{
    SCOPED_TRACE(name);
    TMailListRow row, whole;
    QString body, wholeBody;
    TPath how = TPath::Parse;
    const bool read = MailReportRow::Read(path, bytes, TMailRowOptions::Report(), maxBody, row, body, &how);
    const bool parsed = MailReportRow::ReadByParse(path, bytes, TMailRowOptions::Report(), maxBody, whole, wholeBody);
    EXPECT_EQ(read, parsed);
    EXPECT_EQ(how, expected);
    EXPECT_TRUE(row == whole) << "sender " << row.Sender.toStdString() << " / " << whole.Sender.toStdString()
                              << ", attachments " << row.Attachments << " / " << whole.Attachments;
    EXPECT_EQ(body, wholeBody);
    EXPECT_LE(body.size(), maxBody);
}

} // namespace

TEST(MailReportRow, WalkedShapesAndFallbacksGiveTheParsesRowAndBody)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray longText = LongText();
    const QByteArray qp = "Caf=C3=A9 au lait, soft=\nbreak and =E2=82=AC 5.\n";
    const QByteArray html = "<html><head><style>p{}</style></head><body><p>Hello&nbsp;there</p><table><tr><td>A</td>"
                            "<td>B\xC3\xA9</td></tr></table>\xC2\xA0" "end</body></html>\n";
    const QByteArray textPart = Part("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable", qp);
    const QByteArray htmlPart = Part("Content-Type: text/html; charset=\"utf-8\"", html);
    const QByteArray pdf = Part("Content-Type: application/pdf; name=\"q.pdf\"\nContent-Disposition: attachment; "
                                "filename=\"q.pdf\"\nContent-Transfer-Encoding: base64",
                                Base64Lines(QByteArray(200000, 'x')));
    const QByteArray picture = Part("Content-Type: image/png; name=\"p.png\"\nContent-ID: <p1>\n"
                                    "Content-Transfer-Encoding: base64",
                                    Base64Lines(QByteArray(3000, '\x89')));
    const QByteArray alternative = Part("Content-Type: multipart/alternative; boundary=\"alt\"",
                                        Multipart("alt", {textPart, htmlPart}));
    const QByteArray inner = Head("text/plain") + "\nForwarded text.\n";
    const QByteArray innerMultipart = Head("multipart/mixed; boundary=\"fw\"") + "\n" + Multipart("fw", {textPart});
    QByteArray deep = textPart;
    for (int i = 0; i < 20; ++i)
        deep = Part(QByteArray("Content-Type: multipart/mixed; boundary=\"d" + QByteArray::number(i) + "\"").constData(),
                    Multipart(QByteArray("d" + QByteArray::number(i)).constData(), {deep}));
    QByteArray crlf = Mail("multipart/mixed; boundary=\"b\"", Multipart("b", {alternative, pdf}));
    crlf.replace("\n", "\r\n");
    // A file is read in pieces (ending at 32, 160 and 416 KB...) whose line
    // ends are made at once: a CR LF across two pieces, a lone CR at a
    // piece's end, a CR at the file's end.
    constexpr qsizetype second = 160 * 1024, third = 416 * 1024;
    const auto crAt = [](QByteArray bytes, qsizetype at) {
        const qsizetype end = bytes.indexOf("\r\n", at - 200);
        return bytes.insert(end, QByteArray(at - end, 'x'));
    };
    QByteArray crlfText = Mail("text/plain; charset=utf-8", longText + longText + longText);
    crlfText.replace("\n", "\r\n");
    const QByteArray acrossPieces = crAt(crlfText, second - 1);
    QByteArray loneCr = crAt(crlfText, third - 1);
    loneCr[third] = 'y';
    const QByteArray endingCr = crlfText + "last\r";

    const TCase cases[] = {
        // Shapes the walk reads.
        {"plain.eml", Mail(nullptr, "Just text,\nno type at all.\n"), TPath::Walk},
        {"latin1-qp.eml", Mail("text/plain; charset=iso-8859-1", "Caf=E9 cr=E8me=\n br=FBl=E9e\n",
                               "Content-Transfer-Encoding: quoted-printable\n"), TPath::Walk},
        {"utf8-base64.eml", Mail("text/plain; charset=utf-8", Base64Lines(longText), "Content-Transfer-Encoding: base64\n"),
         TPath::Walk},
        {"undeclared-8bit.eml", Mail("text/plain", "Gr\xFC\xDF" "e aus K\xF6ln\n", "Content-Transfer-Encoding: 8bit\n"),
         TPath::Walk},
        {"html-only.eml", Mail("text/html; charset=windows-1252", "<p>Gr\xFC\xDF" "e&nbsp;&amp; more\xA0x</p>\n"), TPath::Walk},
        {"alternative.eml", Mail("multipart/alternative; boundary=\"alt\"", Multipart("alt", {textPart, htmlPart})), TPath::Walk},
        {"empty-text-then-html.eml",
         Mail("multipart/alternative; boundary=\"alt\"", Multipart("alt", {Part("Content-Type: text/plain", ""), htmlPart})),
         TPath::Walk},
        {"mixed-nested.eml",
         Mail("multipart/mixed; boundary=\"mix\"",
              Multipart("mix", {Part("Content-Type: multipart/related; boundary=\"rel\"", Multipart("rel", {alternative, picture})),
                                pdf})),
         TPath::Walk},
        {"crlf.eml", crlf, TPath::Walk},
        {"crlf-across-pieces.eml", acrossPieces, TPath::Walk},
        {"lone-cr-at-piece-end.eml", loneCr, TPath::Walk},
        {"cr-at-end.eml", endingCr, TPath::Walk},
        {"signed.eml",
         Mail("multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; boundary=\"sig\"",
              Multipart("sig", {textPart, Part("Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\n"
                                               "Content-Disposition: attachment; filename=\"smime.p7s\"\n"
                                               "Content-Transfer-Encoding: base64",
                                               Base64Lines("not a real signature"))})),
         TPath::Walk},
        {"lone-enriched.eml", Mail("multipart/mixed; boundary=\"m\"", Multipart("m", {Part("Content-Type: text/enriched", "<bold>Hi</bold>\n")})),
         TPath::Walk},
        {"text-attachment.eml",
         Mail("multipart/mixed; boundary=\"m\"",
              Multipart("m", {htmlPart, Part("Content-Type: text/plain; name=\"a.txt\"\nContent-Disposition: attachment", "attached\n")})),
         TPath::Walk},
        {"untyped-part.eml", Mail("multipart/mixed; boundary=\"m\"", Multipart("m", {Part("X-Note: none", "Untyped\n"), pdf})),
         TPath::Walk},
        {"unclosed.eml", Mail("multipart/mixed; boundary=\"m\"", Multipart("m", {textPart, htmlPart}, false)), TPath::Walk},
        {"encoded-name.eml",
         Mail("multipart/mixed; boundary=\"m\"",
              Multipart("m", {textPart, Part("Content-Type: application/pdf; name=\"=?utf-8?q?Bericht_M=C3=A4rz.pdf?=\"\n"
                                             "Content-Disposition: attachment; filename*=utf-8''Bericht%20M%C3%A4rz.pdf",
                                             "x\n")})),
         TPath::Walk},
        {"forwarded.eml", Mail("multipart/mixed; boundary=\"m\"", Multipart("m", {textPart, Part("Content-Type: message/rfc822", inner)})),
         TPath::Walk},
        {"digest.eml", Mail("multipart/digest; boundary=\"dg\"", Multipart("dg", {Part("", inner), Part("", inner)})), TPath::Walk},
        {"long.eml", Mail("text/plain; charset=utf-8", longText + longText + longText), TPath::Walk},
        {"mail.emlx", QByteArray::number(Mail("text/plain", "EMLX text\n").size()) + "\n" + Mail("text/plain", "EMLX text\n")
                          + "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n",
         TPath::Walk},
        // A walked mail larger than the buffer a reading thread keeps.
        {"large-attachment.eml",
         Mail("multipart/mixed; boundary=\"m\"",
              Multipart("m", {textPart, Part("Content-Type: application/octet-stream; name=\"figures.bin\"\n"
                                             "Content-Transfer-Encoding: base64",
                                             Base64Lines(QByteArray(5 << 20, 'f')))})),
         TPath::Walk},
        // Shapes left to the parse.
        {"smime-name.eml",
         Mail("multipart/mixed; boundary=\"m\"",
              Multipart("m", {Part("Content-Type: application/octet-stream; name=\"smime.p7m\"", "x\n")})),
         TPath::Parse},
        // Larger than the buffer a reading thread keeps: the parse reads
        // the bytes read already.
        {"large-smime-name.eml",
         Mail("multipart/mixed; boundary=\"m\"",
              Multipart("m", {textPart, Part("Content-Type: application/octet-stream; name=\"smime.p7m\"",
                                             Base64Lines(QByteArray(4 << 20, 'k')))})),
         TPath::Parse},
        // Larger than the walk reads: the parse reads it.
        {"over-walk-limit.eml",
         Mail("multipart/mixed; boundary=\"m\"",
              Multipart("m", {textPart, Part("Content-Type: application/octet-stream; name=\"figures.bin\"\n"
                                             "Content-Transfer-Encoding: base64",
                                             Base64Lines(QByteArray(13 << 20, 'f')))})),
         TPath::Parse},
        {"uuencoded.eml", Mail("text/plain", "begin 644 a.txt\n#86)C\n`\nend\n", "Content-Transfer-Encoding: x-uuencode\n"),
         TPath::Parse},
        {"attached-page.eml",
         Mail("multipart/mixed; boundary=\"m\"", Multipart("m", {Part("Content-Type: text/html\nContent-Disposition: attachment", html)})),
         TPath::Parse},
        {"forwarded-multipart.eml",
         Mail("multipart/mixed; boundary=\"m\"", Multipart("m", {textPart, Part("Content-Type: message/rfc822", innerMultipart)})),
         TPath::Parse},
        {"no-boundary.eml", Mail("multipart/mixed", "Just a prologue\n"), TPath::Parse},
        {"type-twice.eml", Mail("text/plain", "Twice\n", "Content-Type: text/html\n"), TPath::Parse},
        {"encoding-twice.eml", Mail("text/plain", "VHdpY2U=\n", "Content-Transfer-Encoding: base64\nContent-Transfer-Encoding: 7bit\n"),
         TPath::Parse},
        {"deep.eml", Mail("multipart/mixed; boundary=\"top\"", Multipart("top", {deep})), TPath::Parse},
        {"lone-attachment.eml", Mail("application/pdf", Base64Lines("%PDF-1.4"), "Content-Transfer-Encoding: base64\n"),
         TPath::Parse},
        {"unsafe-word.eml", Mail("text/plain", "=?ISO-2022-CN-EXT?B?GyQpQQ4hIQ==?= in the text\n"), TPath::Parse},
        {"no-empty-line.eml", Head("text/plain"), TPath::Parse},
        {"compound.msg", QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(2000, '\0'), TPath::Parse},
        {"notes.txt", Mail("text/plain", "Not a mail file's name\n"), TPath::Parse},
    };
    for (const TCase &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFile(path, c.Bytes));
        ExpectSameAsParse(path, nullptr, c.Path, c.Name);
        // A member of an archive is read from its bytes as a file of its name.
        ExpectSameAsParse(path, &c.Bytes, c.Path, c.Name);
    }
    // A mail gone before it was read keeps its row, which says why it is
    // empty.
    TMailListRow row;
    QString body;
    EXPECT_TRUE(MailReportRow::Read(dir.filePath("missing.eml"), nullptr, TMailRowOptions::Report(), MaxBody, row, body));
    EXPECT_TRUE(body.startsWith(QLatin1String("The file could not be read: "))) << body.toStdString();
}

TEST(MailReportRow, BodyIsTheTextTabsText)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        QString Body;
    } cases[] = {
        {"qp.eml", Mail("text/plain; charset=iso-8859-1", "Caf=E9 cr=E8me=\n br=FBl=E9e\nend", "Content-Transfer-Encoding: quoted-printable\n"),
         QString::fromUtf8("Café crème brûlée\r\nend\r\n")},
        {"html.eml", Mail("text/html; charset=utf-8", "<p>One&amp;two</p><p>Caf\xC3\xA9<br>three</p>"),
         QString::fromUtf8("One&two\r\nCafé\r\nthree")},
        // The text part's boundary line end is the boundary's.
        {"parts.eml", Mail("multipart/mixed; boundary=\"m\"", Multipart("m", {Part("Content-Type: text/plain", "A\n\nB")})),
         QStringLiteral("A\r\n\r\nB\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFile(path, c.Bytes));
        TMailListRow row;
        QString body;
        TPath how = TPath::Parse;
        ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), MaxBody, row, body, &how));
        EXPECT_EQ(how, TPath::Walk);
        EXPECT_EQ(body, c.Body);
        EXPECT_EQ(row.Sender, QStringLiteral("\"Ann Sender\" <ann@example.org>"));
    }
    // Cut at the limit, never between the halves of a character.
    const QString path = dir.filePath("cut.eml");
    ASSERT_TRUE(WriteFile(path, Mail("text/plain; charset=utf-8", "ab" + QByteArray("\xF0\x9F\x98\x80").repeated(100))));
    TMailListRow row;
    QString body;
    ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 5, row, body));
    EXPECT_EQ(body, QString::fromUtf8("ab\xF0\x9F\x98\x80"));
}

// S/MIME data in a message's place as a mail program sends it: the part's
// header and its base64 lines.
QByteArray SMimePart(const char *type, const QByteArray &data, const char *name = "smime.p7m")
{
    return QByteArray("MIME-Version: 1.0\r\nContent-Type: ") + type + "; name=\"" + name
           + "\"\r\nContent-Disposition: attachment; filename=\"" + name
           + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(data).replace("\n", "\r\n");
}

TEST(MailReportRow, SignedAndEncryptedMessages)
{
    InitializeMailModules();
    ASSERT_TRUE(Maker().Ok);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray head = "From: \"Signer, Sam\" <sam@example.org>\r\nTo: Bob <bob@example.org>\r\n"
                            "Subject: Signed\r\nDate: Tue, 5 Mar 2024 08:30:00 +0100\r\n";
    const QByteArray text = "Content-Type: text/plain; charset=utf-8\r\n\r\nThe figures are attached.\r\n";
    const QByteArray qpText = "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable"
                              "\r\n\r\nCaf=E9 cr=E8me=\r\n br=FBl=E9e\r\nend\r\n";
    const QByteArray html = "Content-Type: text/html; charset=utf-8\r\n\r\n<p>One&amp;two</p><p>Caf\xC3\xA9<br>three</p>\r\n";
    const auto mixed = [](const QByteArray &first, const QByteArray &second) {
        return "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n--in\r\n" + first + "--in\r\n" + second
               + "--in--\r\n";
    };
    const QByteArray pdf = "Content-Type: application/pdf; name=\"q.pdf\"\r\nContent-Disposition: attachment; "
                           "filename=\"q.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                           + Base64Lines(QByteArray(20000, 'p')).replace("\n", "\r\n");
    // Larger than the buffer a reading thread keeps from row to row.
    const QByteArray large = "Content-Type: application/octet-stream; name=\"big.bin\"\r\nContent-Transfer-Encoding: "
                             "base64\r\n\r\n" + Base64Lines(QByteArray(5 << 20, 'b')).replace("\n", "\r\n");
    QByteArray lf = head + Maker().SignOpaqueMime(mixed(qpText, pdf));
    lf.replace("\r\n", "\n");
    QByteArray registered = head + Maker().EncryptMime(text);
    registered.replace("application/x-pkcs7-mime", "application/pkcs7-mime");
    const TCase cases[] = {
        // Walked: the signed part of a multipart/signed like any part, the
        // content of opaque signed data, and what an encrypted payload shows.
        {"detached.eml", head + Maker().SignDetachedMime(text), TPath::Walk},
        {"detached-mixed.eml", head + Maker().SignDetachedMime(mixed(qpText, pdf)), TPath::Walk},
        {"opaque.eml", head + Maker().SignOpaqueMime(text), TPath::Walk},
        {"opaque-mixed.eml", head + Maker().SignOpaqueMime(mixed(qpText, pdf)), TPath::Walk},
        {"opaque-html.eml", head + Maker().SignOpaqueMime(mixed(html, pdf)), TPath::Walk},
        {"opaque-empty-text.eml",
         head + Maker().SignOpaqueMime(mixed("Content-Type: text/plain\r\n\r\n", html)), TPath::Walk},
        {"opaque-large.eml", head + Maker().SignOpaqueMime(mixed(qpText, large)), TPath::Walk},
        {"opaque-lf.eml", lf, TPath::Walk},
        {"opaque-der.eml", head + SMimePart("application/pkcs7-mime; smime-type=signed-data",
                                            Maker().SignOpaque(mixed(text, pdf))), TPath::Walk},
        {"encrypted.eml", head + Maker().EncryptMime(text), TPath::Walk},
        {"encrypted-registered-type.eml", registered, TPath::Walk},
        // Signed data whose content is no message stays a file; data that
        // is no CMS structure is read as it is.
        {"signed-document.eml",
         head + SMimePart("application/pkcs7-mime", Maker().SignOpaque(QByteArray("%PDF-1.4\n") + QByteArray(3000, '\x01'))),
         TPath::Walk},
        {"not-cms.eml", head + SMimePart("application/pkcs7-mime", QByteArray(400, '\x02')), TPath::Walk},
        {"plain-mime-data.eml", head + SMimePart("application/octet-stream", mixed(text, pdf)), TPath::Walk},
        // Left to the parse: a part the message lists by its content id, a
        // text body that is an attachment, data without content, a lone
        // part of another name.
        {"opaque-content-id.eml",
         head + Maker().SignOpaqueMime(mixed(text, "Content-Type: image/png\r\nContent-ID: <p1>\r\n\r\npng\r\n")),
         TPath::Parse},
        {"opaque-text-attachment.eml",
         head + Maker().SignOpaqueMime(mixed(html, "Content-Type: text/plain; name=\"a.txt\"\r\nContent-Disposition: "
                                                   "attachment\r\n\r\nattached\r\n")),
         TPath::Parse},
        {"empty-data.eml", head + SMimePart("application/pkcs7-mime", QByteArray()), TPath::Parse},
        {"other-name.eml", head + SMimePart("application/pkcs7-mime", Maker().SignOpaque(text), "signed.bin"),
         TPath::Parse},
    };
    for (const TCase &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFile(path, c.Bytes));
        ExpectSameAsParse(path, nullptr, c.Path, c.Name);
        ExpectSameAsParse(path, &c.Bytes, c.Path, c.Name);
    }
    // What the rows hold.
    const struct
    {
        const char *Name;
        QString Body;
        bool Attachments;
    } expected[] = {
        {"opaque-mixed.eml", QString::fromUtf8("Café crème brûlée\r\nend"), true},
        {"opaque-html.eml", QString::fromUtf8("One&two\r\nCafé\r\nthree"), true},
        {"encrypted.eml", QStringLiteral("This message is encrypted"), true},
        {"signed-document.eml", QString(), true},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.Name);
        TMailListRow row;
        QString body;
        ASSERT_TRUE(MailReportRow::Read(dir.filePath(QString::fromLatin1(e.Name)), nullptr, TMailRowOptions::Report(),
                                        MaxBody, row, body));
        EXPECT_EQ(body, e.Body);
        EXPECT_EQ(row.Attachments, e.Attachments);
        EXPECT_EQ(row.Sender, QStringLiteral("\"Signer, Sam\" <sam@example.org>"));
    }
}

// Every cut of a Body around the end of its text, its line ends and a
// character of two halves gives the parse's Body cut, for a text part and
// for signed text, whose last line end is dropped.
TEST(MailReportRow, ACutBodyIsThePartsTextCut)
{
    InitializeMailModules();
    ASSERT_TRUE(Maker().Ok);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = "ab\r\n\xF0\x9F\x98\x80\r\nc\r\n\r\n";
    const QByteArray part = "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
    const QByteArray head = "From: Sam <sam@example.org>\r\nSubject: Cut\r\nDate: Tue, 5 Mar 2024 08:30:00 +0100\r\n";
    const TCase cases[] = {
        {"plain.eml", Mail("text/plain; charset=utf-8", text), TPath::Walk},
        {"lf.eml", Mail("text/plain; charset=utf-8", QByteArray(text).replace("\r\n", "\n")), TPath::Walk},
        {"parts.eml", Mail("multipart/mixed; boundary=\"m\"", Multipart("m", {part, Part("Content-Type: image/png", "png")})),
         TPath::Walk},
        {"detached.eml", head + Maker().SignDetachedMime(part), TPath::Walk},
        {"opaque.eml", head + Maker().SignOpaqueMime(part), TPath::Walk},
    };
    for (const TCase &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFile(path, c.Bytes));
        for (qsizetype cut = 0; cut <= 14; ++cut) {
            SCOPED_TRACE(cut);
            ExpectSameAsParse(path, nullptr, c.Path, c.Name, cut);
        }
    }
}

// A reading thread keeps its buffers from file to file: a small file read
// after a large one (plain and S/MIME, up to the largest the walk reads)
// gives its own row and Body, never bytes of the file before, on that
// thread and on another.
TEST(MailReportRow, KeptBuffersHoldOnlyTheFileRead)
{
    InitializeMailModules();
    ASSERT_TRUE(Maker().Ok);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray head = "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: Kept\r\n"
                            "Date: Tue, 5 Mar 2024 08:30:00 +0100\r\n";
    QByteArray largeText;
    for (int i = 0; largeText.size() < (2 << 20); ++i)
        largeText += "Large line " + QByteArray::number(i) + " of a long message body.\r\n";
    const QByteArray plain = "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    // The largest file the walk reads: its buffers at the room they keep.
    QByteArray limitText = largeText;
    while (limitText.size() < MailReportRow::WalkMaxBytes - 8192)
        limitText += largeText.left(std::min<qsizetype>(largeText.size(), MailReportRow::WalkMaxBytes - 8192 - limitText.size()));
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        QString Body; // empty: only the same as the parse
    } files[] = {
        {"large.eml", head + plain + largeText, QString()},
        {"at-the-walks-limit.eml", head + plain + limitText, QString()},
        {"small.eml", head + plain + "Short.\r\n", QStringLiteral("Short.\r\n")},
        {"large-signed.eml", head + Maker().SignOpaqueMime(plain + largeText), QString()},
        {"small-signed.eml", head + Maker().SignOpaqueMime(plain + "Signed.\r\n"), QStringLiteral("Signed.")},
        {"small-after-signed.eml", head + plain + "Last.\r\n", QStringLiteral("Last.\r\n")},
    };
    for (const auto &f : files)
        ASSERT_TRUE(WriteFile(dir.filePath(QString::fromLatin1(f.Name)), f.Bytes));
    const auto readAll = [&] {
        for (const auto &f : files) {
            const QString path = dir.filePath(QString::fromLatin1(f.Name));
            ExpectSameAsParse(path, nullptr, TPath::Walk, f.Name);
            if (f.Body.isEmpty())
                continue;
            TMailListRow row;
            QString body;
            ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), MaxBody, row, body));
            EXPECT_EQ(body, f.Body) << f.Name;
            EXPECT_EQ(row.Subject, QStringLiteral("Kept"));
        }
    };
    readAll();
    std::thread other(readAll);
    other.join();
    readAll();
}

// A file is read in pieces (32 KB, then 128 KB, then 256 KB each), each
// made LF as it comes, the last piece asking for one byte more to find the
// end: files of sizes around the pieces' bounds, with a CR LF across a
// piece's end, a lone CR at the end, LF only and mixed line ends, give the
// row and whole Body of their bytes read at once and of the message's parse.
TEST(MailReportRow, FilesAroundThePiecesBoundsAreReadWhole)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Where MailReportRow.cpp's pieces end.
    const std::vector<qsizetype> bounds{32 * 1024, 160 * 1024, 416 * 1024, 672 * 1024};
    // A text mail of exactly size bytes, its lines ended by the ends given
    // in turn; its last line is cut where the size ends.
    const auto sized = [](qsizetype size, const QList<QByteArray> &ends) {
        QByteArray bytes;
        int line = 0;
        const auto eol = [&] { return ends[line++ % ends.size()]; };
        for (const char *field : {"From: Ann <ann@example.org>", "To: Bob <bob@example.org>", "Subject: Sized",
                                  "Date: Tue, 5 Mar 2024 08:30:00 +0100",
                                  "Content-Type: text/plain; charset=us-ascii", ""})
            bytes += field + QByteArray("\r\n");
        while (bytes.size() < size)
            bytes += "Line " + QByteArray::number(line) + " of a body of a given size." + eol();
        bytes.truncate(size);
        return bytes;
    };
    const QList<QByteArray> crlf{"\r\n"}, lf{"\n"}, mixed{"\r\n", "\n", "\r", "\r\n", "\n\r"};
    struct TFile
    {
        std::string Name;
        QByteArray Bytes;
    };
    std::vector<TFile> files;
    for (const qsizetype size : {qsizetype(1000), bounds[0] - 1, bounds[0], bounds[0] + 1, bounds[1] - 1, bounds[1],
                                 bounds[1] + 1, bounds[2] + 777}) {
        const std::string at = std::to_string(size);
        files.push_back({"crlf-" + at, sized(size, crlf)});
        files.push_back({"lf-" + at, sized(size, lf)});
        files.push_back({"mixed-" + at, sized(size, mixed)});
        QByteArray lone = sized(size, crlf);
        lone[size - 1] = '\r';
        files.push_back({"lone-cr-at-the-end-" + at, lone});
        QByteArray crlfEnd = sized(size, lf);
        crlfEnd[size - 2] = '\r';
        crlfEnd[size - 1] = '\n';
        files.push_back({"crlf-at-the-end-" + at, crlfEnd});
        if (size > bounds[0]) {
            // A CR LF across each piece's end, and a lone CR ending a piece.
            QByteArray across = sized(size, crlf), loneAtPiece = sized(size, lf);
            for (const qsizetype end : bounds) {
                if (end >= size)
                    break;
                across[end - 1] = '\r';
                across[end] = '\n';
                loneAtPiece[end - 1] = '\r';
                loneAtPiece[end] = 'x';
            }
            files.push_back({"crlf-across-pieces-" + at, across});
            files.push_back({"lone-cr-ending-a-piece-" + at, loneAtPiece});
        }
    }
    constexpr qsizetype wholeBody = 4 << 20;
    for (const TFile &f : files) {
        SCOPED_TRACE(f.Name);
        const QString path = dir.filePath(QString::fromStdString(f.Name) + QStringLiteral(".eml"));
        ASSERT_TRUE(WriteFile(path, f.Bytes));
        TMailListRow fromFile, fromBytes, parsed;
        QString fileBody, bytesBody, parsedBody;
        TPath how = TPath::Parse;
        ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), wholeBody, fromFile, fileBody, &how));
        EXPECT_EQ(how, TPath::Walk);
        ASSERT_TRUE(MailReportRow::Read(path, &f.Bytes, TMailRowOptions::Report(), wholeBody, fromBytes, bytesBody));
        ASSERT_TRUE(
            MailReportRow::ReadByParse(path, nullptr, TMailRowOptions::Report(), wholeBody, parsed, parsedBody));
        EXPECT_TRUE(fromFile == fromBytes);
        EXPECT_TRUE(fromFile == parsed);
        EXPECT_EQ(fileBody, bytesBody);
        EXPECT_EQ(fileBody, parsedBody);
        EXPECT_EQ(fromFile.Subject, QStringLiteral("Sized"));
        // The Body holds the text to the file's last line.
        QByteArray text = f.Bytes;
        while (text.endsWith('\r') || text.endsWith('\n'))
            text.chop(1);
        const qsizetype lineStart = std::max(text.lastIndexOf('\r'), text.lastIndexOf('\n')) + 1;
        const QByteArray tail = text.mid(std::max(lineStart, text.size() - 12));
        ASSERT_FALSE(tail.isEmpty());
        EXPECT_TRUE(fileBody.contains(QString::fromLatin1(tail))) << tail.toStdString();
    }
    // An empty file: as the parse reads it.
    const QString empty = dir.filePath(QStringLiteral("empty.eml"));
    ASSERT_TRUE(WriteFile(empty, QByteArray()));
    TMailListRow row, parsed;
    QString body, parsedBody;
    EXPECT_EQ(MailReportRow::Read(empty, nullptr, TMailRowOptions::Report(), MaxBody, row, body),
              MailReportRow::ReadByParse(empty, nullptr, TMailRowOptions::Report(), MaxBody, parsed, parsedBody));
    EXPECT_TRUE(row == parsed);
    EXPECT_EQ(body, parsedBody);
}

// A mail's text and the first attachment after it settle its row: what
// follows is not read. Parts after that attachment that a walk of the whole
// mail leaves to the parse (a header block it does not read, a
// "smime.p7m", a forwarded multipart) leave the row walked, with the row
// and Body of the mail read whole. A mail whose text is empty or comes
// after the attachment is read on to it; a boundary line across the end of
// the first piece is found; a mail that may end in a property list is read
// whole, as the list is cut away from a mail read whole.
TEST(MailReportRow, AMailIsReadUpToTheFirstAttachmentAfterItsText)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = Part("Content-Type: text/plain; charset=utf-8", "The figures are attached.\n");
    const QByteArray html = Part("Content-Type: text/html; charset=utf-8", "<p>The <b>HTML</b> text</p>\n");
    const QByteArray pdf = Part("Content-Type: application/pdf; name=\"q.pdf\"\nContent-Disposition: attachment; "
                                "filename=\"q.pdf\"\nContent-Transfer-Encoding: base64",
                                Base64Lines(QByteArray(300000, 'p')));
    const QByteArray typeTwice = Part("Content-Type: application/zip\nContent-Type: text/plain", "PK\n");
    const QByteArray smime = Part("Content-Type: application/octet-stream; name=\"smime.p7m\"", "x\n");
    const QByteArray forwarded =
        Part("Content-Type: message/rfc822",
             Head("multipart/mixed; boundary=\"fw\"") + "\n" + Multipart("fw", {text}));
    const QByteArray alternative = Part("Content-Type: multipart/alternative; boundary=\"alt\"",
                                        Multipart("alt", {text, html}));
    QByteArray longText;
    while (longText.size() < 100000)
        longText += "A line of a text longer than the first piece read.\n";
    const auto mixed = [](const QList<QByteArray> &parts) {
        return Mail("multipart/mixed; boundary=\"m\"", Multipart("m", parts));
    };
    // How the file is read, and how its bytes read whole are (as an
    // archive's member): a walk of the whole mail leaves to the parse what
    // the file's walk never reads. Body, when given, is the Text tab's.
    struct TReadOnCase
    {
        std::string Name;
        QByteArray Bytes;
        TPath File, Whole;
        QString Body;
    };
    const QString textBody = QStringLiteral("The figures are attached.\r\n");
    std::vector<TReadOnCase> cases = {
        {"then-a-part-the-walk-does-not-read.eml", mixed({text, pdf, typeTwice}), TPath::Walk, TPath::Parse, textBody},
        {"then-smime.eml", mixed({text, pdf, smime}), TPath::Walk, TPath::Parse, textBody},
        {"then-a-forwarded-multipart.eml", mixed({text, pdf, forwarded}), TPath::Walk, TPath::Parse, textBody},
        {"alternative-first.eml", mixed({alternative, pdf, typeTwice}), TPath::Walk, TPath::Parse, textBody},
        {"long-text.eml", mixed({Part("Content-Type: text/plain", longText), pdf, typeTwice}), TPath::Walk, TPath::Parse, {}},
        {"empty-text.eml", mixed({Part("Content-Type: text/plain", ""), pdf, html}), TPath::Walk, TPath::Walk,
         QStringLiteral("The HTML text")},
        {"text-after-the-attachment.eml", mixed({html, pdf, text}), TPath::Walk, TPath::Walk, textBody},
        {"smime-first.eml", mixed({text, smime, pdf}), TPath::Parse, TPath::Parse, textBody},
        // Cut from two lines before "<plist " to the end.
        {"property-list-around-the-attachment.eml",
         mixed({Part("Content-Type: text/plain", "Text\nmore\n<?xml version=\"1.0\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n"),
                pdf}) + "</plist>\n",
         TPath::Walk, TPath::Walk, QStringLiteral("Text\r\nmore\r\n")},
    };
    // The boundary line before the attachment across the end of the first
    // piece (32 KB), with CR LF line ends.
    QByteArray crlf = mixed({Part("Content-Type: text/plain", longText.left(28000)), pdf, typeTwice});
    crlf.replace("\n", "\r\n");
    const QByteArray before = "\r\n--m\r\nContent-Type: application/pdf";
    const qsizetype line = crlf.indexOf(before) + 2;
    for (qsizetype at = 32 * 1024 - 4; at <= 32 * 1024 + 1; ++at) {
        QByteArray shifted = crlf;
        shifted.insert(line - 2, QByteArray(at - line, 'x'));
        ASSERT_EQ(shifted.indexOf(before) + 2, at);
        cases.push_back({"boundary-at-" + std::to_string(at) + ".eml", shifted, TPath::Walk, TPath::Parse, {}});
    }
    for (const TReadOnCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromStdString(c.Name));
        ASSERT_TRUE(WriteFile(path, c.Bytes));
        TMailListRow row, whole;
        QString body, wholeBody;
        TPath how = TPath::Parse, wholeHow = TPath::Walk;
        ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), MaxBody, row, body, &how));
        ASSERT_TRUE(MailReportRow::Read(path, &c.Bytes, TMailRowOptions::Report(), MaxBody, whole, wholeBody, &wholeHow));
        EXPECT_EQ(how, c.File);
        EXPECT_EQ(wholeHow, c.Whole);
        EXPECT_TRUE(row == whole);
        EXPECT_EQ(body, wholeBody);
        // The property list's cut takes the attachment with it.
        EXPECT_EQ(row.Attachments, !c.Name.starts_with("property-list"));
        if (!c.Body.isNull())
            EXPECT_EQ(body, c.Body);
        else
            EXPECT_TRUE(body.startsWith(QStringLiteral("A line of a text longer"))) << body.left(40).toStdString();
    }
}

// A report's parse reads a large mail's head first and stops there when a
// listed attachment follows the bodies in it. A delivery notification after
// the text is never listed: the attachment after it, past the head, is
// still found, as the walk and the preview find it.
TEST(MailReportRow, ADeliveryNotificationDoesNotEndTheParsesHead)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray notification = "Reporting-UA: mx.example.com\nFinal-Recipient: rfc822;bob@example.com\n";
    for (int i = 0; i < 600; ++i)
        notification += "X-Trace-" + QByteArray::number(i) + ": relay " + QByteArray::number(i) + "\n";
    notification += "Disposition: manual-action/MDN-sent-manually; displayed\n";
    const QByteArray mail =
        Mail("multipart/report; report-type=disposition-notification; boundary=\"d1\"",
             Multipart("d1", {Part("Content-Type: text/plain", "Your message was displayed.\n"),
                              Part("Content-Type: message/disposition-notification", notification),
                              Part("Content-Type: text/rfc822-headers\nContent-Disposition: attachment",
                                   "Subject: original\n")}));
    ASSERT_GT(mail.count('\n'), TFileMailMsgRequest::ReportHeadLines);
    const QString path = dir.filePath(QStringLiteral("notification.eml"));
    ASSERT_TRUE(WriteFile(path, mail));
    TMailListRow parsed;
    QString parsedBody;
    ASSERT_TRUE(MailReportRow::ReadByParse(path, nullptr, TMailRowOptions::Report(), MaxBody, parsed, parsedBody));
    EXPECT_TRUE(parsed.Attachments);
    EXPECT_EQ(parsedBody, QStringLiteral("Your message was displayed.\r\n"));
    ExpectSameAsParse(path, nullptr, TPath::Walk, "notification.eml");
}

// Base64 is decoded by the rule of mail's base64 (groups of four alphabet
// characters, other bytes skipped, "=" or the end closing an open group into
// its whole bytes), written here a byte at a time: the quick ways of the
// decoder give the same bytes for clean lines and for padding, stray bytes
// and line ends anywhere (every byte value at every place of the wide
// blocks too).
TEST(MailReportRow, Base64DecodingFollowsTheRuleAtEveryPlace)
{
    const auto rule = [](const QByteArray &in) {
        static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        QByteArray out;
        int values[4] = {};
        int held = 0;
        const auto close = [&] {
            if (held >= 2)
                out += char(values[0] << 2 | values[1] >> 4);
            if (held >= 3)
                out += char((values[1] & 15) << 4 | values[2] >> 2);
            if (held == 4)
                out += char((values[2] & 3) << 6 | values[3]);
            held = 0;
        };
        for (const char c : in) {
            if (const int v = int(alphabet.indexOf(c)); v >= 0) {
                values[held++] = v;
                if (held == 4)
                    close();
            } else if (c == '=') {
                close();
            }
        }
        close();
        return out;
    };
    QByteArray data(3000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 13);
    const QByteArray lines = Base64Lines(data);
    QByteArray crlf = lines;
    crlf.replace("\n", "\r\n");
    QList<QByteArray> cases = {QByteArray(), lines, crlf, Base64Lines(data.left(2999)), Base64Lines(data.left(2998)),
                               lines + QByteArray(200, '\n'), Base64Lines(data.left(1000)) + "====\n" + lines,
                               lines.left(1500) + " \t!-" + lines.mid(1500), lines.left(777) + lines.mid(779),
                               Base64Lines(data.left(95)) + QByteArray(100, '\n') + "QQ==\n"};
    // Clean text is decoded 32 characters at a time: every byte value at
    // each place of two such blocks, in lines as mail programs write them
    // and without line ends.
    for (int byte = 0; byte < 256; ++byte) {
        for (int at = 0; at < 70; at += byte % 7 == 0 ? 1 : 13) {
            QByteArray bytes = lines.left(400);
            bytes[at] = char(byte);
            QByteArray flat = QByteArray(lines.left(400)).replace("\n", "");
            flat[at] = char(byte);
            cases << bytes << flat;
        }
    }
    // Random text of alphabet characters, padding, blanks and line ends.
    const char pool[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/AAAA====\r\n\n\n !";
    quint32 seed = 12345;
    for (int c = 0; c < 400; ++c) {
        QByteArray text;
        const int size = int((seed = seed * 1103515245 + 12345) >> 20) % 600;
        for (int i = 0; i < size; ++i) {
            seed = seed * 1103515245 + 12345;
            // Mostly clean runs, now and then another byte.
            text += (seed >> 16) % 8 ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(seed >> 8) % 64]
                                     : pool[(seed >> 8) % (sizeof pool - 1)];
        }
        cases << text;
    }
    for (const QByteArray &text : cases) {
        QByteArray ours;
        ASSERT_TRUE(MimeTransferDecode(text, "base64", ours));
        EXPECT_EQ(ours, rule(text)) << text.left(200).toStdString();
    }
}

// Quoted-printable comes out as the library alone makes it, for every
// escape, stray "=", soft line break and blank, wherever it stands (the end
// too); only a "=" followed by blanks differs, where RFC 2045 drops the
// blanks first and the "=" before a line end is a soft break
// (MimeQuotedPrintable's tests).
TEST(MailReportRow, QuotedPrintableDecodingIsTheLibrarys)
{
    const auto library = [](const QByteArray &in) {
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
        QByteArray out(qsizetype(g_mime_encoding_outlen(&state, size_t(in.size()))) + 16, Qt::Uninitialized);
        out.resize(qsizetype(g_mime_encoding_step(&state, in.constData(), size_t(in.size()), out.data())));
        return out;
    };
    QList<QByteArray> cases = {QByteArray(), "plain text\n", "Caf=E9 cr=e8me=\n br=FBl=E9e\n", "soft=\r\nbreak",
                               "trailing  \t\nblanks \n", "=3D=3d==41=G1x=\n=", "end=4", "end=", "=\rX", "= \n",
                               "=0A=0D=00=FF=ff", QByteArray("nul=00\0byte", 12)};
    // Random text: mostly letters, now and then "=", hex digits of both
    // cases, other letters, blanks and line ends.
    const char pool[] = "=====0123456789ABCDEFabcdefGgZz \t\r\n\n";
    quint32 seed = 4242;
    for (int c = 0; c < 3000; ++c) {
        QByteArray text;
        const int size = int((seed = seed * 1103515245 + 12345) >> 20) % 80;
        for (int i = 0; i < size; ++i) {
            seed = seed * 1103515245 + 12345;
            text += (seed >> 16) % 4 ? "The quick brown fox jumps"[(seed >> 8) % 25] : pool[(seed >> 8) % (sizeof pool - 1)];
        }
        cases << text;
    }
    const auto blankAfterEquals = [](const QByteArray &text) {
        return text.contains("= ") || text.contains("=\t");
    };
    for (const QByteArray &text : cases) {
        if (blankAfterEquals(text))
            continue;
        QByteArray ours;
        ASSERT_TRUE(MimeTransferDecode(text, "quoted-printable", ours));
        EXPECT_EQ(ours, library(text)) << text.toStdString();
    }
}

// A mail file that cannot be read keeps its row in a report, which says why
// in its Body rather than standing as a mail without text.
TEST(MailReportRow, AMailThatCannotBeReadSaysWhyInItsBody)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cut.msg"));
    WriteTestFile(file, QByteArray("\xD0\xCF\x11", 3));
    TMailListRow row;
    QString body;
    ASSERT_TRUE(MailReportRow::Read(file, nullptr, TMailRowOptions::Report(), 1000, row, body));
    EXPECT_TRUE(body.startsWith(QLatin1String("The file could not be read: "))) << body.toStdString();
    EXPECT_TRUE(row.Subject.isEmpty());
}
