#include "message/FileMailMsg.h"
#include "model/MailAttachRef.h"
#include "message/MailPreviewRead.h"
#include "MeasuredProcess.h"
#include "TestSupport.h"
#include "mime/PayloadTestData.h"
#include "message/SMimeTestMaker.h"
#include "../../../fuzz/MimeCutCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A message whose body is Size bytes of text lines of the given type and
// transfer encoding, followed by a small attachment.
QByteArray HugeBodyMail(const char *Type, const char *Encoding, qint64 Size)
{
    QByteArray text;
    text.reserve(Size + 64);
    for (int line = 0; text.size() < Size; ++line)
        text += "Line " + QByteArray::number(line) + " of the long report from the northern office.\r\n";
    QByteArray body = text;
    if (qstrcmp(Encoding, "base64") == 0) {
        const QByteArray encoded = text.toBase64();
        body.clear();
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            body += encoded.mid(i, 76) + "\r\n";
    }
    return QByteArray("From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Long report\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                      "Content-Type: ") + Type + "; charset=utf-8\r\nContent-Transfer-Encoding: " + Encoding
           + "\r\n\r\n" + body + "\r\n--b\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b--\r\n";
}

} // namespace

// The preview makes a huge body from its start only and says so; the same
// file opened for an output gives the body whole. The attachment after the
// body is still listed, and a body within the limit is not cut.
TEST(MailPreviewRead, AHugeBodyIsShownFromItsStart)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const qint64 huge = TFileMailMsgRequest::PreviewBodyBytes * 5 / 2;
    const struct
    {
        const char *Name, *Type, *Encoding;
        qint64 Size;
        bool Cut;
    } cases[] = {
        {"plain.eml", "text/plain", "8bit", huge, true},
        {"base64.eml", "text/plain", "base64", huge, true},
        {"html.eml", "text/html", "8bit", huge, true},
        {"small.eml", "text/plain", "base64", 100000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(dir.filePath(QLatin1String(c.Name)), HugeBodyMail(c.Type, c.Encoding, c.Size));
        const bool html = qstrcmp(c.Type, "text/html") == 0;
        const TMailBodyType kind = html ? mbtHTML : mbtText;

        const TMailPreviewContent preview = ReadMailPreview(file);
        ASSERT_TRUE(preview.Msg);
        const QString shown = html ? preview.Html : preview.Text;
        EXPECT_EQ(html ? preview.HtmlCut : preview.TextCut, c.Cut);
        // An HTML-only mail's text is made from the HTML shown.
        EXPECT_EQ(preview.TextCut, c.Cut);
        // The lines are joined with CR LF, whatever ended them in the file.
        EXPECT_LE(shown.size() - shown.count(u'\r'), TFileMailMsgRequest::PreviewBodyBytes + 1);
        EXPECT_TRUE(shown.startsWith(QLatin1String("Line 0 of the long report"))) << qPrintable(shown.left(40));
        EXPECT_EQ(preview.Msg->Subject(), QLatin1String("Long report"));
        EXPECT_EQ(preview.Msg->Attaches()->Count(), 1);

        const auto whole = TFileMailMsgRequest::Create(file, false)->OpenMessage();
        const QString all = whole->Body(kind);
        EXPECT_GE(all.size(), c.Size);
        EXPECT_TRUE(all.startsWith(shown.left(shown.size() - 100)));
        if (!c.Cut) {
            EXPECT_EQ(shown, all);
        }
    }
}

namespace {

struct TPreviewRead
{
    QString Subject;
    qint64 Text = -1;
    bool Cut = false;
    qint64 PeakKB = -1;
};

// The file read as the preview reads it, by a process of its own.
TPreviewRead ReadInProcess(const QString &File)
{
    TPreviewRead result;
    const QStringList words = RunMeasuredProcess(QStringLiteral(TARROWIND_PREVIEW_READER), {File});
    if (words.size() >= 10) {
        result.Subject = words[1];
        result.Text = words[5].toLongLong();
        result.Cut = words[7] == QLatin1String("1");
        result.PeakKB = words[9].toLongLong();
    }
    return result;
}

} // namespace

// A mail of several gigabytes whose text body is huge costs the preview
// bounded memory: it reads a bounded start of the file and decodes a
// bounded start of the body, whatever the file's size.
TEST(MailPreviewRead, AHugeMailCostsBoundedMemory)
{
    QTemporaryDir dir;
    const QString small = WriteTestFile(dir.filePath(QStringLiteral("small.eml")), HugeBodyMail("text/plain", "8bit", 1000));
    const TPreviewRead base = ReadInProcess(small);
    ASSERT_EQ(base.Subject, QLatin1String("Long_report"));
    ASSERT_FALSE(base.Cut);

    // 3 GB, a hole of the file system but for its start and its end.
    const QString hugeFile = dir.filePath(QStringLiteral("huge.eml"));
    QFile huge(hugeFile);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    const QByteArray head = "From: Ann <ann@example.org>\r\nSubject: Huge body\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n\r\nThe text starts here.\r\n";
    ASSERT_EQ(huge.write(head), head.size());
    const qint64 size = qint64(3) << 30;
    if (!huge.resize(size))
        GTEST_SKIP() << "the file system keeps no sparse file of 3 GB";
    ASSERT_TRUE(huge.seek(size - 10));
    ASSERT_EQ(huge.write("\r\nthe end\r\n", 10), 10);
    huge.close();
    const TPreviewRead read = ReadInProcess(hugeFile);
    QFile::remove(hugeFile);
    EXPECT_EQ(read.Subject, QLatin1String("Huge_body"));
    EXPECT_TRUE(read.Cut);
    EXPECT_GT(read.Text, 0);
    EXPECT_LE(read.Text, TFileMailMsgRequest::PreviewBodyBytes + 2);
    // The file's start, the body's start as bytes and as text, and the
    // parser's copies of them: well below what a gigabyte would cost.
    EXPECT_LT(read.PeakKB - base.PeakKB, 400 * 1024) << read.PeakKB << " KB against " << base.PeakKB;

    // 4 GiB of zeros without a line break (UTF-16 text by its second
    // byte): read as far as the preview reads any file, and no further.
    const QString zerosFile = dir.filePath(QStringLiteral("zeros.eml"));
    QFile zeros(zerosFile);
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    if (!zeros.resize(qint64(4) << 30))
        GTEST_SKIP() << "the file system keeps no sparse file of 4 GiB";
    zeros.close();
    const TPreviewRead zero = ReadInProcess(zerosFile);
    QFile::remove(zerosFile);
    ASSERT_GT(zero.PeakKB, 0) << "the file was not read";
    EXPECT_LT(zero.PeakKB - base.PeakKB, 400 * 1024) << zero.PeakKB << " KB against " << base.PeakKB;
}

// A header the Headers page cannot show usefully is cut at a line end (a
// long one) or at the bound (a file without line breaks, read no further
// than a list reads it); the mark at its end says so. A header within the
// bound is shown whole.
TEST(MailPreviewRead, AHeaderBeyondItsBoundIsCut)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const QByteArray field = "X-Note: " + QByteArray(1000, 'n') + "\r\n";
    const struct
    {
        const char *Name;
        QByteArray Mail;
        bool Cut;
    } cases[] = {
        {"short.eml", "From: a@example.org\r\nSubject: Short\r\n\r\nBody\r\n", false},
        {"long.eml", "From: a@example.org\r\nSubject: Long\r\n" + field.repeated(400) + "\r\nBody\r\n", true},
        {"endless.eml", "Subject: Endless " + QByteArray(TFileMailMsgRequest::ListMaxBytes + 4096, 'e'), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TMailPreviewContent preview = ReadMailPreview(WriteTestFile(dir.filePath(QLatin1String(c.Name)), c.Mail));
        ASSERT_TRUE(preview.Msg);
        EXPECT_EQ(preview.Headers.endsWith(QChar(0x2026)), c.Cut);
        EXPECT_LE(preview.Headers.size(), PreviewHeaderChars + 1);
        if (qstrcmp(c.Name, "long.eml") == 0) {
            EXPECT_TRUE(preview.Headers.chopped(1).endsWith(u'\n'));
        }
        if (!c.Cut) {
            EXPECT_TRUE(preview.Headers.contains(QLatin1String("Subject: Short")));
        }
    }
}

// A message whose only part is a picture, as a phone's mail program sends
// a photo (the picture alone, or alone in a multipart): the preview shows
// the picture as its body, referenced as the message names it.
TEST(MailPreviewRead, APictureAloneIsTheBody)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                                               "0000000d49444154789c6360f8cfc0f01f0005000201a2d1e5f30000000049454e44ae426082")
                               .toBase64();
    const QByteArray head = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Photo\r\n"
                            "Date: Tue, 5 Mar 2024 10:00:00 +0100\r\nMIME-Version: 1.0\r\n";
    const QByteArray picture = "Content-Type: image/png; name=\"IMG 0001.png\"\r\nContent-Disposition: inline; "
                               "filename=\"IMG 0001.png\"\r\nContent-Transfer-Encoding: base64\r\n";
    const struct
    {
        const char *Name;
        QByteArray Mail;
        const char *Src; // the reference the body makes
    } cases[] = {
        {"alone.eml", head + picture + "\r\n" + png + "\r\n", "IMG%200001.png"},
        {"in-multipart.eml",
         head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n" + picture + "\r\n" + png + "\r\n--b--\r\n",
         "IMG%200001.png"},
        {"related-with-id.eml",
         head + "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: image/png\r\n"
                "Content-ID: <photo.1@example.org>\r\nContent-Transfer-Encoding: base64\r\n\r\n" + png + "\r\n--b--\r\n",
         "cid:photo.1%40example.org"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Mail);
        f.close();
        const TMailPreviewContent preview = ReadMailPreview(path);
        ASSERT_TRUE(preview.Msg);
        EXPECT_EQ(preview.Msg->Subject(), "Photo");
        EXPECT_TRUE(preview.Text.isEmpty()) << preview.Text.toStdString();
        EXPECT_TRUE(preview.Html.contains(QStringLiteral("<img src=\"%1\"").arg(QLatin1String(c.Src))))
            << preview.Html.toStdString();
        // The picture the body names is the message's, with its bytes.
        const auto attaches = preview.Msg->Attaches();
        ASSERT_TRUE(attaches);
        ASSERT_EQ(attaches->Count(), 1);
        EXPECT_TRUE(IsAttachReferencedBy(QLatin1String(c.Src), *attaches->GetAttach(0)));
    }
}

// An attached HTML page stands in for the body of a message without one: it
// is read as every body is (its declared charset, else its escapes, its
// page's meta or a guess), not in the 8-bit code page.
TEST(MailPreviewRead, AnAttachedPageIsReadAsABody)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The body escapes every character above ASCII as a reference.
    auto escaped = [](const QString &text) {
        QString out;
        for (const QChar c : text)
            out += c.unicode() < 128 ? QString(c) : QStringLiteral("&#%1;").arg(c.unicode());
        return out;
    };
    const struct
    {
        const char *Name;
        QByteArray Type;
        QByteArray Page;
        QString Text;
    } cases[] = {
        {"koi8.eml", "text/html; charset=koi8-r", "<html><body><p>\xF3\xDE\xA3\xD4</p></body></html>", QStringLiteral("Счёт")},
        {"jis.eml", "text/html", "<html><body><p>\x1B$B2q5D$N7o\x1B(B</p></body></html>", QStringLiteral("会議の件")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: ann@example.org\r\nSubject: Page\r\nMIME-Version: 1.0\r\n"
                "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: " + c.Type
                + "\r\nContent-Disposition: attachment; filename=\"page.html\"\r\n\r\n" + c.Page + "\r\n--b--\r\n");
        f.close();
        const TMailPreviewContent preview = ReadMailPreview(path);
        ASSERT_TRUE(preview.Msg);
        EXPECT_TRUE(preview.Html.contains(escaped(c.Text))) << preview.Html.toStdString();
    }
}

namespace {

// Mail text as a UTF-16 file (little-endian, with its byte-order mark), as
// some programs save a message.
QByteArray Utf16File(const QByteArray &text)
{
    const QString s = QString::fromLatin1(text);
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

QByteArray Base64Crlf(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

} // namespace

// A UTF-16 mail file larger than the preview reads is proven whole by its
// own read: the preview lists the parts past its bound once the rest is
// read and hands each out whole (md5), as the file's own route does; a copy
// cut short is refused with why by both.
TEST(MailPreviewRead, AUtf16MailPastTheBoundHandsOutNothingCut)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray big = PayloadTest::Payload(TFileMailMsgRequest::PreviewMaxBytes * 3 / 8, 6);
    const QByteArray head = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Wide\r\nMIME-Version: 1.0\r\n";
    const struct
    {
        const char *Name;
        QByteArray Text;
        std::vector<QByteArray> Wanted; // the attachments whole, in order
    } cases[] = {
        {"one part",
         head + "Content-Type: application/octet-stream; name=\"u16.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
             + Base64Crlf(big),
         {big}},
        {"multipart",
         head + "Content-Type: multipart/mixed; boundary=\"w\"\r\n\r\n--w\r\nContent-Type: text/plain\r\n\r\nSee both.\r\n"
             "--w\r\nContent-Type: application/octet-stream; name=\"u16.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
             + Base64Crlf(big)
             + "--w\r\nContent-Type: text/plain; name=\"after.txt\"\r\nContent-Disposition: attachment\r\n\r\nAfter it.\r\n"
               "--w--\r\n",
         {big, "After it."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("wide.eml")), Utf16File(c.Text));
        ASSERT_GT(QFileInfo(file).size(), TFileMailMsgRequest::PreviewMaxBytes);

        // The file's route reads it whole.
        const MimeCutCheck::TRead whole = MimeCutCheck::ReadFile(file);
        EXPECT_TRUE(whole.MessageReason.isEmpty()) << qPrintable(whole.MessageReason);
        ASSERT_EQ(whole.Attachments.size(), c.Wanted.size());
        for (size_t i = 0; i < c.Wanted.size(); ++i) {
            EXPECT_TRUE(whole.Attachments[i].Given) << qPrintable(whole.Attachments[i].Reason);
            EXPECT_EQ(PayloadTest::Md5(whole.Attachments[i].Bytes), PayloadTest::Md5(c.Wanted[i])) << i;
        }

        // The preview shows the start at once and reads the rest beside
        // it: then every part, also those past the bound, is listed and
        // handed out whole, and the whole file is not called cut.
        const TMailPreviewContent preview = ReadMailPreview(file);
        ASSERT_TRUE(preview.Msg);
        const auto wholeParts = Supports<IMailWholeParts>(preview.Msg);
        ASSERT_TRUE(wholeParts);
        EXPECT_TRUE(wholeParts->WholePartsPending());
        const MimeCutCheck::TRead shown = MimeCutCheck::HandOutAll(*preview.Msg, wholeParts.get());
        EXPECT_TRUE(shown.MessageReason.isEmpty()) << qPrintable(shown.MessageReason);
        ASSERT_EQ(shown.Attachments.size(), c.Wanted.size());
        for (size_t i = 0; i < c.Wanted.size(); ++i) {
            const auto &a = shown.Attachments[i];
            EXPECT_TRUE(a.Given) << i << ": " << qPrintable(a.Reason);
            EXPECT_EQ(PayloadTest::Md5(a.Bytes), PayloadTest::Md5(c.Wanted[i])) << i << ": " << a.Bytes.size() << " bytes";
        }
        // The tape's sizes are those of the whole parts.
        const auto attaches = preview.Msg->Attaches();
        ASSERT_TRUE(attaches);
        ASSERT_EQ(attaches->Count(), int(c.Wanted.size()));
        for (int i = 0; i < attaches->Count(); ++i) {
            const auto part = Supports<IMailAttachWhole>(attaches->GetAttach(i));
            ASSERT_TRUE(part);
            EXPECT_EQ(part->WholeSize(), c.Wanted[size_t(i)].size()) << i;
        }

        // A copy cut inside its large attachment, still past the bound: the
        // preview hands out what the file's own route does; a multipart,
        // whose structure tells, is refused with why and called cut.
        {
            const QByteArray wide = Utf16File(c.Text);
            const QByteArray cutLate = wide.left(wide.size() - 4000);
            ASSERT_GT(cutLate.size(), TFileMailMsgRequest::PreviewMaxBytes);
            const QString cutFile = WriteTestFile(dir.filePath(QStringLiteral("cut-late.eml")), cutLate);
            const TMailPreviewContent cutPreview = ReadMailPreview(cutFile);
            ASSERT_TRUE(cutPreview.Msg);
            const MimeCutCheck::TRead cutShown =
                MimeCutCheck::HandOutAll(*cutPreview.Msg, Supports<IMailWholeParts>(cutPreview.Msg).get());
            const MimeCutCheck::TRead cutWhole = MimeCutCheck::ReadFile(cutFile);
            EXPECT_EQ(cutShown.MessageReason, cutWhole.MessageReason);
            ASSERT_EQ(cutShown.Attachments.size(), cutWhole.Attachments.size());
            for (size_t i = 0; i < cutWhole.Attachments.size(); ++i) {
                EXPECT_EQ(cutShown.Attachments[i].Given, cutWhole.Attachments[i].Given) << i;
                EXPECT_EQ(cutShown.Attachments[i].Reason, cutWhole.Attachments[i].Reason) << i;
                EXPECT_EQ(PayloadTest::Md5(cutShown.Attachments[i].Bytes), PayloadTest::Md5(cutWhole.Attachments[i].Bytes))
                    << i;
            }
            if (c.Wanted.size() > 1) {
                EXPECT_EQ(cutShown.MessageReason, QStringLiteral("The mail file ends inside the message"));
                ASSERT_FALSE(cutShown.Attachments.empty());
                EXPECT_FALSE(cutShown.Attachments[0].Given) << cutShown.Attachments[0].Bytes.size() << " bytes";
                EXPECT_EQ(cutShown.Attachments[0].Reason, QStringLiteral("The mail file ends inside this attachment"));
            }
        }

        // Cut short inside its large attachment, the file's route says so.
        const QByteArray cutBytes = Utf16File(c.Text).left(TFileMailMsgRequest::PreviewMaxBytes / 2);
        const MimeCutCheck::TRead cut = MimeCutCheck::ReadFile(WriteTestFile(dir.filePath(QStringLiteral("cut.eml")), cutBytes));
        EXPECT_EQ(cut.MessageReason, QStringLiteral("The mail file ends inside the message"));
        ASSERT_FALSE(cut.Attachments.empty());
        EXPECT_FALSE(cut.Attachments[0].Given);
        EXPECT_EQ(cut.Attachments[0].Reason, QStringLiteral("The mail file ends inside this attachment"));
    }
}

// A one-part S/MIME mail whose data goes on past the preview's bound is not
// unwrapped from its start: the preview opens without a word of damage, and
// once the rest is read the data is unwrapped as the file read whole is
// (the signed content's attachment, the same bytes), or, when its stated
// length is never reached, refused with why.
TEST(MailPreviewRead, AOnePartSMimeMailPastTheBoundWaitsForItsWhole)
{
    InitializeMailModules();
    TSMimeMaker maker;
    ASSERT_TRUE(maker.Ok) << "the openssl command is needed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray payload = PayloadTest::Payload(TFileMailMsgRequest::PreviewMaxBytes * 13 / 16, 7);
    const QByteArray der =
        maker.SignOpaque("Content-Type: application/octet-stream; name=\"in.bin\"\r\n"
                         "Content-Disposition: attachment; filename=\"in.bin\"\r\n\r\n"
                         + payload);
    ASSERT_GT(der.size(), 1000);
    const QByteArray head = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Signed\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=\"smime.p7m\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n"
                            "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n";
    const struct
    {
        const char *Name;
        QByteArray Data; // the p7m as the mail holds it
        bool Whole;
    } cases[] = {
        {"whole", der, true},
        {"data short of its stated length", der.left(der.size() - 700), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("signed.eml")), head + Base64Crlf(c.Data));
        ASSERT_GT(QFileInfo(file).size(), TFileMailMsgRequest::PreviewMaxBytes);
        TMailPreviewContent preview;
        ASSERT_NO_THROW(preview = ReadMailPreview(file));
        ASSERT_TRUE(preview.Msg);
        const auto wholeParts = Supports<IMailWholeParts>(preview.Msg);
        ASSERT_TRUE(wholeParts);
        EXPECT_TRUE(wholeParts->WholePartsPending());
        MimeCutCheck::TRead shown;
        ASSERT_NO_THROW(shown = MimeCutCheck::HandOutAll(*preview.Msg, wholeParts.get()));
        ASSERT_EQ(shown.Attachments.size(), 1u);
        const auto &p7m = shown.Attachments[0];
        if (c.Whole) {
            EXPECT_TRUE(shown.MessageReason.isEmpty()) << qPrintable(shown.MessageReason);
            EXPECT_EQ(p7m.Name, QStringLiteral("in.bin"));
            EXPECT_TRUE(p7m.Given) << qPrintable(p7m.Reason);
            EXPECT_EQ(PayloadTest::Md5(p7m.Bytes), PayloadTest::Md5(payload)) << p7m.Bytes.size() << " bytes";
            // The message the file's own read gives.
            const MimeCutCheck::TRead read = MimeCutCheck::ReadFile(file);
            ASSERT_EQ(read.Attachments.size(), 1u);
            EXPECT_EQ(read.Attachments[0].Name, p7m.Name);
            EXPECT_EQ(PayloadTest::Md5(read.Attachments[0].Bytes), PayloadTest::Md5(p7m.Bytes));
        } else {
            EXPECT_EQ(p7m.Name, QStringLiteral("smime.p7m"));
            EXPECT_EQ(shown.MessageReason, QStringLiteral("The mail file ends inside the message"));
            EXPECT_FALSE(p7m.Given) << p7m.Bytes.size() << " bytes";
            EXPECT_EQ(p7m.Reason, QStringLiteral("The mail file ends inside this attachment"));
        }
    }
}

// The same shape read from a start bounded inside its S/MIME data (a small
// bound in the preview's place): until its rest is read it lists the data as
// it came; once the rest is read it is the message the data holds, with the
// wrapper's envelope, as the file read whole gives it (bodies, attachments
// and their bytes). Encrypted data stays the file it came as, under the
// message that says it is encrypted.
TEST(MailPreviewRead, AOnePartSMimeMailFromABoundedStartBecomesTheMessageItWraps)
{
    InitializeMailModules();
    TSMimeMaker maker;
    ASSERT_TRUE(maker.Ok) << "the openssl command is needed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray content = "Content-Type: multipart/mixed; boundary=\"s\"\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\n"
                               "The signed text.\r\n--s\r\nContent-Type: application/octet-stream; name=\"in.bin\"\r\n"
                               "Content-Disposition: attachment; filename=\"in.bin\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n"
                               + Base64Crlf(PayloadTest::Payload(20000, 3)) + "--s--\r\n";
    const struct
    {
        const char *Name;
        QByteArray Data;
        const char *Type;
        QString Text;
        QString Attachment;
    } cases[] = {
        {"opaque signed", maker.SignOpaque(content), "signed-data", "The signed text.", "in.bin"},
        {"opaque signed, open lengths", maker.SignOpaque(content, "DER", true), "signed-data", "The signed text.",
         "in.bin"},
        {"enveloped", maker.Encrypt(content), "enveloped-data", "This message is encrypted", "smime.p7m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray head = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Sealed\r\n"
                                "MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type="
                                + QByteArray(c.Type)
                                + "; name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n"
                                  "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n";
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("sealed.eml")), head + Base64Crlf(c.Data));
        const auto request = TFileMailMsgRequest::CreatePreviewRequest(file, false, head.size() + 300);
        const auto msg = request->OpenMessage();
        ASSERT_TRUE(msg);
        const auto whole = Supports<IMailWholeParts>(msg);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(whole->WholePartsPending());
        ASSERT_EQ(msg->Attaches()->Count(), 1);
        EXPECT_EQ(msg->Attaches()->GetAttach(0)->FileName(), QStringLiteral("smime.p7m"));

        const MimeCutCheck::TRead shown = MimeCutCheck::HandOutAll(*msg, whole.get());
        EXPECT_FALSE(whole->WholePartsPending());
        EXPECT_TRUE(shown.MessageReason.isEmpty()) << qPrintable(shown.MessageReason);
        EXPECT_EQ(msg->Subject(), QStringLiteral("Sealed"));
        EXPECT_EQ(msg->Sender()->EMail(), QStringLiteral("ann@example.org"));
        EXPECT_EQ(msg->Body(mbtText).trimmed(), c.Text);
        // Read as the S/MIME message, no longer as the MIME wrapper.
        EXPECT_FALSE(request->MailMessage4());
        ASSERT_EQ(shown.Attachments.size(), 1u);
        EXPECT_EQ(shown.Attachments[0].Name, c.Attachment);

        const auto read = TFileMailMsgRequest::Create(file, true)->OpenMessage();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->Body(mbtText), msg->Body(mbtText));
        EXPECT_EQ(read->Body(mbtHTML), msg->Body(mbtHTML));
        const MimeCutCheck::TRead fileRead = MimeCutCheck::HandOutAll(*read, Supports<IMailWholeParts>(read).get());
        ASSERT_EQ(fileRead.Attachments.size(), 1u);
        EXPECT_TRUE(MimeCutCheck::Faults(fileRead, shown, true).isEmpty())
            << qPrintable(MimeCutCheck::Faults(fileRead, shown, true).join(u'\n'));
        EXPECT_EQ(PayloadTest::Md5(shown.Attachments[0].Bytes), PayloadTest::Md5(fileRead.Attachments[0].Bytes));
    }
}
