#include "FileMailMsg.h"
#include "MailPreviewRead.h"
#include "MailSource.h"
#include "MimeMessage.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Bytes that every offset tells apart: a cut or a shifted copy never
// matches them.
QByteArray Payload(qint64 size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

QByteArray Base64Lines(const QByteArray &data, const QByteArray &eol)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * eol.size() + eol.size());
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + eol;
    return out;
}

QByteArray Md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QByteArray ContentOf(const std::shared_ptr<IMailAttach> &attach)
{
    const auto device = attach ? attach->Content() : nullptr;
    if (!device)
        return QByteArray();
    device->seek(0);
    return device->readAll();
}

struct TMailParts
{
    QByteArray First, Second, Inner;
};

// A mail as mail programs write it: a text body, a large attachment, a
// small one after it and an attached message with an attachment of its
// own, line ends eol throughout.
QByteArray LargeMail(const TMailParts &parts, const QByteArray &eol)
{
    QByteArray inner = "From: Carl <carl@example.org>" + eol + "Subject: Inner" + eol + "MIME-Version: 1.0" + eol
                       + "Content-Type: multipart/mixed; boundary=\"in\"" + eol + eol + "--in" + eol
                       + "Content-Type: text/plain" + eol + eol + "Inner text." + eol + "--in" + eol
                       + "Content-Type: application/octet-stream; name=\"inner.bin\"" + eol
                       + "Content-Transfer-Encoding: base64" + eol + eol + Base64Lines(parts.Inner, eol) + "--in--"
                       + eol;
    QByteArray mail = "From: Ann <ann@example.org>" + eol + "To: bob@example.org" + eol + "Subject: Big files" + eol
                      + "MIME-Version: 1.0" + eol + "Content-Type: multipart/mixed; boundary=\"b\"" + eol + eol + "--b"
                      + eol + "Content-Type: text/plain; charset=utf-8" + eol + eol + "See the files." + eol + "--b"
                      + eol + "Content-Type: application/octet-stream; name=\"first.bin\"" + eol
                      + "Content-Disposition: attachment; filename=\"first.bin\"" + eol
                      + "Content-Transfer-Encoding: base64" + eol + eol;
    mail += Base64Lines(parts.First, eol);
    mail += "--b" + eol + "Content-Type: text/plain; name=\"second.txt\"" + eol
            + "Content-Disposition: attachment; filename=\"second.txt\"" + eol + "Content-Transfer-Encoding: base64"
            + eol + eol + Base64Lines(parts.Second, eol) + "--b" + eol + "Content-Type: message/rfc822" + eol
            + "Content-Disposition: attachment; filename=\"inner.eml\"" + eol + eol + inner + "--b--" + eol;
    return mail;
}

std::vector<std::shared_ptr<TMimeBody>> Attachments(const TMimeMessage &msg)
{
    return msg.AttachmentParts();
}

} // namespace

// A source read up to a bound that cuts a large attachment: with the whole
// file at hand, every part is listed, each decodes whole (by md5) and has
// its whole size, as when the file is read whole; line ends of either kind.
// Without it, the part the bound cuts says so, and the parts before do not.
TEST(MimeWholeSource, PartsPastTheBoundComeWholeFromTheFile)
{
    QTemporaryDir dir;
    const TMailParts parts{Payload(300000, 1), "Notes after the big file.\n" + Payload(5000, 2).toHex(),
                           Payload(70000, 3)};
    for (const QByteArray &eol : {QByteArray("\r\n"), QByteArray("\n")}) {
        SCOPED_TRACE(eol.size() == 2 ? "CR LF" : "LF");
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("big.eml")), LargeMail(parts, eol));
        const auto open = [file]() -> std::shared_ptr<QIODevice> {
            auto f = std::make_shared<QFile>(file);
            return f->open(QIODevice::ReadOnly) ? f : nullptr;
        };
        // Read whole: what every other read must give.
        const auto complete = TMailSource::ReadFile(file);
        complete->NormaliseLineEnds();
        TMimeMessage reference;
        reference.SetSource(complete);
        const auto expected = Attachments(reference);
        ASSERT_EQ(expected.size(), 3u);

        for (const qint64 bound : {qint64(2000), qint64(150000), qint64(400000)}) {
            SCOPED_TRACE(bound);
            const auto head = TMailSource::ReadFile(file, -1, bound);
            ASSERT_FALSE(head->Complete());
            head->NormaliseLineEnds();
            TMimeMessage msg;
            msg.SetWholeDevice(open);
            msg.SetSource(head);
            EXPECT_EQ(msg.Subject, QStringLiteral("Big files"));
            const auto got = Attachments(msg);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i]->FileName, expected[i]->FileName);
                EXPECT_TRUE(got[i]->CutReason.isEmpty()) << qPrintable(got[i]->CutReason);
                EXPECT_EQ(got[i]->DecodedSize(), expected[i]->DecodedSize());
                QBuffer out;
                out.open(QIODevice::WriteOnly);
                ASSERT_TRUE(got[i]->WriteDecodedData(out));
                EXPECT_EQ(Md5(out.data()), Md5(expected[i]->DecodedData()));
            }
            ASSERT_TRUE(msg.TextBody());
            EXPECT_EQ(msg.TextBody()->Lines(), QStringList{QStringLiteral("See the files.")});
        }
        {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            expected[0]->WriteDecodedData(out);
            EXPECT_EQ(Md5(out.data()), Md5(parts.First));
        }

        // No whole at hand: the cut part says why, the one before it is whole.
        for (const bool failing : {false, true}) {
            const auto head = TMailSource::ReadFile(file, -1, 150000);
            head->NormaliseLineEnds();
            TMimeMessage msg;
            if (failing)
                msg.SetWholeDevice([] { return std::shared_ptr<QIODevice>(); });
            msg.SetSource(head);
            const auto got = Attachments(msg);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0]->FileName, QStringLiteral("first.bin"));
            EXPECT_FALSE(got[0]->CutReason.isEmpty());
            ASSERT_TRUE(msg.TextBody());
            EXPECT_TRUE(msg.TextBody()->CutReason.isEmpty());
        }
    }
}

// The preview's own read of a mail larger than its bound: the tape's list
// holds every attachment with its whole size, and the content of each is
// the whole (by md5), also of an attachment that begins past the bound.
// The copy it reads from leaves nothing behind.
TEST(MimeWholeSource, ThePreviewOfAMailPastItsBoundHandsOutWholeAttachments)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const qint64 bound = TFileMailMsgRequest::PreviewMaxBytes;
    const TMailParts parts{Payload(bound * 3 / 4 + 12345, 4), "small one\n", Payload(1000, 5)};
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("big.eml")), LargeMail(parts, "\r\n"));
    ASSERT_GT(QFileInfo(file).size(), bound);
    const QByteArray wanted[] = {parts.First, parts.Second};
    {
        // What the preview lists (read without attachment data).
        const TMailPreviewContent preview = ReadMailPreview(file);
        ASSERT_TRUE(preview.Msg);
        const auto listed = preview.Msg->Attaches();
        ASSERT_EQ(listed->Count(), 3);
        for (int i = 0; i < 2; ++i) {
            const auto sized = Supports<IMailAttach2>(listed->GetAttach(i));
            ASSERT_TRUE(sized);
            EXPECT_EQ(qint64(sized->Size()), wanted[i].size());
        }
    }
    {
        // What it hands out (the same file opened again with the data).
        const auto msg = TFileMailMsgRequest::CreatePreviewRequest(file, true)->OpenMessage();
        ASSERT_TRUE(msg);
        const auto attaches = msg->Attaches();
        ASSERT_EQ(attaches->Count(), 3);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Md5(ContentOf(attaches->GetAttach(i))), Md5(wanted[i]));
        // The attached message opens, and its own attachment is whole.
        const auto inner = attaches->GetAttach(2)->AsMailMessage();
        ASSERT_TRUE(inner);
        EXPECT_EQ(inner->Subject(), QStringLiteral("Inner"));
        ASSERT_EQ(inner->Attaches()->Count(), 1);
        EXPECT_EQ(Md5(ContentOf(inner->Attaches()->GetAttach(0))), Md5(parts.Inner));
    }
    // The copies are gone with the message: the run's temporary folder
    // holds no file of them.
    const QStringList left = QDir(GetRunTempDir()).entryList({QStringLiteral("whole_*")}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join(u' '));
}
