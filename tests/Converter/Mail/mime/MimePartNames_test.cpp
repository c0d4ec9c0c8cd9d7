#include "mime/AttachmentNameFixtures.h"
#include "message/FileMailMsg.h"
#include "rows/MailListHead.h"
#include "rows/MailListRow.h"
#include "message/MailPreviewRead.h"
#include "rows/MailReportRow.h"
#include "mime/MimeMessage.h"
#include "xFileUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Attachment names in national charsets, in every spelling mail programs
// write them, are read alike by every reader of the message: the parse
// (Save, Save all, outputs), the preview, the list's head and the report's
// walk, in the charset a value names where it holds its bytes, else in the
// message's charset.

namespace {

using namespace AttachmentNameFixtures;

bool WriteNamesFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The name of the message's one attachment as the message opened whole
// gives it; empty when it has not exactly one.
QString OnlyAttachmentName(const QByteArray &mail)
{
    TMimeMessage msg;
    msg.SetSource(mail);
    const auto parts = msg.AttachmentParts();
    return parts.size() == 1 ? parts.front()->FileName : QString();
}

} // namespace

TEST(MimePartNames, EverySpellingInEveryCharsetReadsAlikeEverywhere)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int file = 0;
    for (const TNamed &n : Charsets()) {
        for (const TSpelling &s : Spellings(n)) {
            for (const TDeclared declared : {TDeclared::TextPart, TDeclared::RawSubject, TDeclared::Undeclared}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3").arg(n.Label, s.Name).arg(int(declared)).toStdString());
                const QString path = dir.filePath(QStringLiteral("%1.eml").arg(++file));
                ASSERT_TRUE(WriteNamesFile(path, Mail(n, s, declared)));
                const QString subject = declared == TDeclared::TextPart ? QStringLiteral("Quotation") : n.SubjectText;

                // The message with its attachment's data, as Save, Save all
                // and the outputs read it.
                const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
                ASSERT_TRUE(msg && msg->Attaches() && msg->Attaches()->Count() == 1);
                const auto attach = msg->Attaches()->GetAttach(0);
                EXPECT_EQ(attach->FileName(), n.Text);
                ASSERT_TRUE(attach->Content());
                EXPECT_TRUE(attach->Content()->readAll().startsWith("%PDF-1.4"));
                EXPECT_EQ(msg->Subject(), subject);

                // The preview's message and its tape.
                const TMailPreviewContent preview = ReadMailPreview(path);
                ASSERT_TRUE(preview.Msg && preview.Msg->Attaches() && preview.Msg->Attaches()->Count() == 1);
                EXPECT_EQ(preview.Msg->Attaches()->GetAttach(0)->FileName(), n.Text);
                EXPECT_EQ(preview.Msg->Subject(), subject);

                // The list's row, by its head where it answers, as the list
                // request gives it.
                TMailListRow row, whole;
                ASSERT_TRUE(MailListRow::ReadFile(path, TMailRowOptions(), row));
                EXPECT_EQ(row.Subject, subject);
                EXPECT_TRUE(row.Attachments);
                ASSERT_TRUE(MailListRow::ReadByRequest(path, TMailRowOptions(), whole));
                EXPECT_EQ(row, whole);
                TMailListRow head;
                if (MailListHead::ReadFile(path, TMailRowOptions(), head) == MailListHead::TResult::Read) {
                    EXPECT_EQ(head, whole);
                }

                // The report's row and Body: the walk's are the parse's.
                TMailListRow walked, parsed;
                QString walkedBody, parsedBody;
                ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 32767, walked, walkedBody));
                ASSERT_TRUE(MailReportRow::ReadByParse(path, nullptr, TMailRowOptions::Report(), 32767, parsed,
                                                       parsedBody));
                EXPECT_EQ(walked, parsed);
                EXPECT_EQ(walkedBody, parsedBody);
                EXPECT_EQ(walked.Subject, subject);
                EXPECT_TRUE(walked.Attachments);
            }
        }
        // An output's header block lists the attachment by its name.
        const QString path = dir.filePath(QStringLiteral("%1-output.eml").arg(n.Label));
        ASSERT_TRUE(WriteNamesFile(path, Mail(n, Spellings(n)[7], TDeclared::TextPart)));
        const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
        ASSERT_TRUE(msg);
        EXPECT_TRUE(OutputHeaderHtml(msg).contains(OutputAttachmentCell(n.Text))) << n.Label;
    }
}

// Which spelling of a parameter a name is taken from, and how values that
// name a charset are read.
TEST(MimePartNames, SpellingsTakenAndCharsetsNamed)
{
    InitializeMailModules();
    const auto mail = [](const QByteArray &textCharset, const QByteArray &disposition) {
        return "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset="
               + textCharset + "\r\n\r\ntext\r\n--b\r\nContent-Type: application/pdf; name=\"type.pdf\"\r\n"
               "Content-Disposition: attachment" + disposition + "\r\n\r\nxx\r\n--b--\r\n";
    };
    const struct
    {
        const char *Name;
        QByteArray TextCharset, Disposition;
        QString Expected;
    } cases[] = {
        // The extended value before the plain one a program writes beside
        // it for readers that know no RFC 2231, wherever each stands.
        {"extended after plain", "us-ascii", "; filename=\"Euro.pdf\"; filename*=utf-8''%E2%82%AC.pdf",
         QStringLiteral("€.pdf")},
        {"extended before plain", "us-ascii", "; filename*=utf-8''%E2%82%AC.pdf; filename=\"Euro.pdf\"",
         QStringLiteral("€.pdf")},
        {"continuations before plain", "us-ascii",
         "; filename=\"short.pdf\"; filename*1=\"-name.pdf\"; filename*0=\"the-whole\"",
         QStringLiteral("the-whole-name.pdf")},
        // Numbers run from 0 without a gap: the rest is left out.
        {"a gap in the numbers", "us-ascii", "; filename*0=\"first\"; filename*2=\"third.pdf\"", QStringLiteral("first")},
        // A language between the apostrophes is no part of the charset.
        {"with a language", "us-ascii", "; filename*=windows-1251'ru'%D1%F7%B8%F2.pdf", QStringLiteral("Счёт.pdf")},
        {"quoted extended value", "us-ascii", "; filename*=\"utf-8''%C3%A9t%C3%A9.pdf\"", QStringLiteral("été.pdf")},
        // A charset that does not hold the bytes is not theirs: they are
        // read as the message's raw names are.
        {"UTF-8 named for windows-1251 bytes", "windows-1251", "; filename*=utf-8''%D1%F7%B8%F2.pdf",
         QStringLiteral("Счёт.pdf")},
        // GB2312 is read as the GBK its programs write (镕 is GBK's alone).
        {"GB2312 named for GBK bytes", "us-ascii", "; filename*=gb2312''%E9%46.pdf", QStringLiteral("镕.pdf")},
        // An encoded word that a program split between continuations is
        // whole once they are joined.
        {"encoded word split between continuations", "us-ascii",
         "; filename*0=\"=?ISO-2022-JP?B?GyRCOCtAUT1x\"; filename*1=\"GyhCLnBkZg==?=\"", QStringLiteral("見積書.pdf")},
        // ISO-2022-JP written raw: "、" is the bytes '!' and '"', which end no
        // quoted string inside its double-byte set.
        {"raw ISO-2022-JP with a quote byte", "iso-2022-jp",
         "; filename=\"\x1B$B8+@Q=q!\"@A5a=q\x1B(B.pdf\"; size=12", QStringLiteral("見積書、請求書.pdf")},
        // Without a Content-Disposition name, the type's.
        {"the type's name", "us-ascii", "", QStringLiteral("type.pdf")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(OnlyAttachmentName(mail(c.TextCharset, c.Disposition)), c.Expected);
    }
}

// Raw names in a message that declares no charset anywhere and whose header
// is ASCII are read in one guess over them all: a name alone may be too
// short for one.
TEST(MimePartNames, UndeclaredNamesAreGuessedTogether)
{
    InitializeMailModules();
    const QByteArray mail = "From: a@example.org\r\nSubject: Documents\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                            "See attached.\r\n--b\r\nContent-Type: application/pdf\r\n"
                            "Content-Disposition: attachment; filename=\"\xF3\xDE\xA3\xD4.pdf\"\r\n\r\nxx\r\n--b\r\n"
                            "Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                            "filename=\"\xE4\xCF\xC7\xCF\xD7\xCF\xD2 \xD0\xCF\xD3\xD4\xC1\xD7\xCB\xC9 \xCF\xC2\xCF\xD2\xD5\xC4"
                            "\xCF\xD7\xC1\xCE\xC9\xD1.pdf\"\r\n\r\nxx\r\n--b--\r\n";
    TMimeMessage msg;
    msg.SetSource(mail);
    const auto parts = msg.AttachmentParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->FileName, QStringLiteral("Счёт.pdf"));
    EXPECT_EQ(parts[1]->FileName, QStringLiteral("Договор поставки оборудования.pdf"));
}

// A name holding bidirectional controls is given without them on every
// reader's attachment, so that it never shows another extension than it has
// ("invoice" U+202E "gpj.exe" would show as "invoiceexe.jpg").
TEST(MimePartNames, BidirectionalControlsLeaveTheName)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray spellings[] = {
        "filename=\"=?utf-8?B?aW52b2ljZeKArmdwai5leGU=?=\"",
        "filename*=utf-8''invoice%E2%80%AEgpj.exe",
        "filename=\"invoice\xE2\x80\xAEgpj.exe\"",
        "filename*=utf-8''%E2%81%A7invoice%E2%80%8F%D8%9Cgpj.exe",
    };
    int file = 0;
    for (const QByteArray &spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        const QByteArray mail = "From: a@example.com\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n"
                                "--b\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Disposition: attachment; " + spelling + "\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\nAAAA\r\n--b--\r\n";
        const QString path = dir.filePath(QStringLiteral("%1.eml").arg(++file));
        ASSERT_TRUE(WriteNamesFile(path, mail));
        const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
        ASSERT_TRUE(msg && msg->Attaches() && msg->Attaches()->Count() == 1);
        EXPECT_EQ(msg->Attaches()->GetAttach(0)->FileName(), QStringLiteral("invoicegpj.exe"));
    }
}
