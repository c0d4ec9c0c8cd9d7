#include "message/AttachHandOut.h"
#include "message/CleverMailMsg.h"
#include "model/MailSource.h"
#include "mime/MimeMessage.h"
#include "mime/PayloadTestData.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace PayloadTest;

QByteArray PlacedHandOut(IMailAttach &attach)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    HandOutAttachment(attach, out);
    return out.data();
}

// A mail with a text body and an attached message (8-bit, as mail programs
// attach one) that holds a text, a large attachment and a small one.
QByteArray PlacedMailWithMessage(const QByteArray &large, const QByteArray &small)
{
    const QByteArray inner = "From: Carl <carl@example.org>\r\nTo: dora@example.org\r\nSubject: Inner one\r\n"
                             "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"in\"\r\n\r\n"
                             "--in\r\nContent-Type: text/plain\r\n\r\nInner text.\r\n"
                             "--in\r\nContent-Type: application/octet-stream; name=\"large.bin\"\r\n"
                             "Content-Disposition: attachment; filename=\"large.bin\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\n"
                             + Base64Lines(large)
                             + "--in\r\nContent-Type: application/octet-stream; name=\"small.bin\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n"
                             + Base64Lines(small) + "--in--\r\n";
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Outer\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n"
           "--out\r\nContent-Type: text/plain\r\n\r\nSee the message.\r\n"
           "--out\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n"
           "Content-Disposition: attachment; filename=\"inner.eml\"\r\n\r\n"
           + inner + "--out--\r\n";
}

// The files in a folder and below, with their bytes.
qint64 PlacedFolderBytes(const QString &path)
{
    qint64 bytes = 0;
    for (const QFileInfo &info : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        bytes += info.isDir() ? PlacedFolderBytes(info.filePath()) + 1 : info.size() + 1;
    return bytes;
}

} // namespace

// An attached message of a mail read where it lies (a file's start shown,
// the rest read beside the window) opens from the outer file: its header
// and parts come from there, its attachments hand out whole (by md5)
// without a copy of it in the temporary folder, and a change of the outer
// file since it was shown is told, not read.
TEST(MimeEnclosedPlaced, AnAttachedMessageOpensWhereItLiesInTheOuterFile)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const QByteArray large = Payload(qint64(3) << 20, 3);
    const QByteArray small = Payload(5000, 4);
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("outer.eml")), PlacedMailWithMessage(large, small));
    const qint64 tempBefore = PlacedFolderBytes(GetRunTempDir());

    // The start the preview shows; the attached message runs past it.
    const auto head = TMailSource::ReadFile(file, -1, qint64(1) << 20, true);
    head->NormaliseLineEnds();
    TCleverMailMessage outer({}, head, true, true);
    QString error;
    ASSERT_TRUE(outer.ReadWholeParts(error)) << qPrintable(error);
    outer.AdoptWholeParts();
    ASSERT_EQ(outer.Attaches()->Count(), 1);
    const auto attach = Supports<IMailAttachWhole>(outer.Attaches()->GetAttach(0));
    ASSERT_TRUE(attach);
    EXPECT_EQ(outer.Attaches()->GetAttach(0)->ContentType(), QStringLiteral("message/rfc822"));

    const auto inner = attach->PlacedMessage();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->Subject(), QStringLiteral("Inner one"));
    EXPECT_EQ(inner->Sender()->EMail(), QStringLiteral("carl@example.org"));
    EXPECT_TRUE(inner->Headers().contains(QLatin1String("Subject: Inner one"))) << qPrintable(inner->Headers());
    EXPECT_FALSE(inner->Headers().contains(QLatin1String("Subject: Outer")));
    EXPECT_TRUE(inner->Body(mbtText).contains(QLatin1String("Inner text.")));
    ASSERT_EQ(inner->Attaches()->Count(), 2);
    const QByteArray wanted[] = {large, small};
    for (int i = 0; i < 2; ++i) {
        const auto part = inner->Attaches()->GetAttach(i);
        EXPECT_EQ(Supports<IMailAttachWhole>(part)->CountedWholeSize(), wanted[i].size());
        EXPECT_EQ(Md5(PlacedHandOut(*part)), Md5(wanted[i]));
        EXPECT_TRUE(Supports<IMailAttachWhole>(part)->SourceChange().isEmpty());
    }
    // Nothing was written to the temporary folder: no copy of the message
    // nor of its large attachment.
    EXPECT_EQ(PlacedFolderBytes(GetRunTempDir()), tempBefore);

    // The outer file replaced since: the inner parts say so and hand out
    // nothing of the other file.
    QFile::remove(file);
    WriteTestFile(file, PlacedMailWithMessage(Payload(qint64(3) << 20, 5), small));
    const auto part = inner->Attaches()->GetAttach(0);
    const QString change = Supports<IMailAttachWhole>(part)->SourceChange();
    EXPECT_TRUE(change.contains(QLatin1String("was replaced since it was shown"))) << qPrintable(change);
    EXPECT_ANY_THROW(PlacedHandOut(*part));
}

// An attached message of a mail held whole in memory is read from the outer
// mail's bytes as one of a file is from the file: nothing copied, its parts
// whole; opened from its content it is the same message.
TEST(MimeEnclosedPlaced, AMessageOfAMailHeldInMemoryIsReadFromItsBytes)
{
    InitializeMailModules();
    const QByteArray small = Payload(3000, 6);
    TCleverMailMessage outer({}, QString::fromLatin1(PlacedMailWithMessage(small, small)), true);
    ASSERT_EQ(outer.Attaches()->Count(), 1);
    const auto attach = outer.Attaches()->GetAttach(0);
    const auto placed = Supports<IMailAttachWhole>(attach)->PlacedMessage();
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->Subject(), QStringLiteral("Inner one"));
    ASSERT_EQ(placed->Attaches()->Count(), 2);
    EXPECT_EQ(Md5(PlacedHandOut(*placed->Attaches()->GetAttach(1))), Md5(small));
    const auto inner = attach->AsMailMessage();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->Subject(), QStringLiteral("Inner one"));
    ASSERT_EQ(inner->Attaches()->Count(), 2);
    EXPECT_EQ(Md5(PlacedHandOut(*inner->Attaches()->GetAttach(1))), Md5(small));
}
