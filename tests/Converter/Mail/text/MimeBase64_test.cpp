#include "message/AttachHandOut.h"
#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"
#include "model/MailSource.h"
#include "text/MimeBase64.h"
#include "mime/MimeMessage.h"
#include "mime/MimeParts.h"
#include "mime/MimePlacedPart.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace {

// What GNU base64 makes of the text, skipping the bytes outside its
// alphabet as mail decoders do (-i): whether it took the text, and what it
// wrote (before refusing, when it refused).
struct TGnuBase64
{
    bool Took = false;
    QByteArray Out;
};

TGnuBase64 GnuBase64Decoded(const QByteArray &text)
{
    QProcess process;
    process.start(QStringLiteral("base64"), {QStringLiteral("-d"), QStringLiteral("-i")});
    if (!process.waitForStarted(10000))
        return {};
    process.write(text);
    process.closeWriteChannel();
    process.waitForFinished(10000);
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, process.readAllStandardOutput()};
}

// The decoder given the text in pieces of the sizes random picks (all of it
// at once when random is none).
QByteArray DecodedInPieces(const QByteArray &text, QRandomGenerator *random)
{
    TBase64Decoder decoder;
    QByteArray out;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype n = random ? qMin<qsizetype>(random->bounded(1, 200), text.size() - at) : text.size();
        QByteArray piece(TBase64Decoder::MaxDecoded(n), Qt::Uninitialized);
        piece.resize(decoder.Decode(text.constData() + at, n, piece.data()));
        out += piece;
        at += n;
    }
    char last[3];
    out.append(last, decoder.Finish(last));
    return out;
}

qint64 CountedInPieces(const QByteArray &text, QRandomGenerator *random)
{
    TBase64Count count;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype n = random ? qMin<qsizetype>(random->bounded(1, 200), text.size() - at) : text.size();
        count.Count(text.constData() + at, n);
        at += n;
    }
    return count.Decoded();
}

// A placed part of the text, read through its content in pieces of random
// sizes; its size as it tells it.
QByteArray PlacedRead(const QByteArray &text, QRandomGenerator &random, qint64 &size)
{
    auto holder = std::make_shared<QByteArray>(text);
    const auto placed = std::make_shared<TMimePlacedContent>(
        std::make_shared<TMemoryEncodedBytes>(holder, holder->constData(), holder->size()), 0, holder->size(),
        GMIME_CONTENT_ENCODING_BASE64);
    size = placed->Size();
    const auto device = placed->Open();
    QByteArray out;
    for (;;) {
        const QByteArray piece = device->read(random.bounded(1, 3000));
        if (piece.isEmpty())
            return out;
        out += piece;
    }
}

// Data encoded in pieces each padded on its own, joined as encoders and
// gateways join them.
enum class TJoin { Plain, LfAtPieces, CrLfAtPieces, LfEvery76, CrLfEvery76, CrLfAtPiecesAnd76 };
constexpr int JoinCount = 6;

QByteArray EncodedInPieces(const QByteArray &data, TJoin join, QRandomGenerator &random)
{
    const qsizetype most = random.bounded(2) ? random.bounded(1, 12) : random.bounded(1, 3000);
    const QByteArray eol = join == TJoin::LfAtPieces || join == TJoin::LfEvery76 ? "\n" : "\r\n";
    QByteArray joined;
    for (qsizetype at = 0; at < data.size();) {
        const qsizetype n = qMin<qsizetype>(random.bounded(1, int(most) + 1), data.size() - at);
        const QByteArray piece = data.mid(at, n).toBase64();
        at += n;
        switch (join) {
        case TJoin::LfAtPieces:
        case TJoin::CrLfAtPieces:
            joined += piece + eol;
            break;
        case TJoin::CrLfAtPiecesAnd76:
            for (qsizetype i = 0; i < piece.size(); i += 76)
                joined += piece.mid(i, 76) + eol;
            break;
        default:
            joined += piece;
        }
    }
    if (join != TJoin::LfEvery76 && join != TJoin::CrLfEvery76)
        return joined;
    QByteArray lines;
    for (qsizetype i = 0; i < joined.size(); i += 76)
        lines += joined.mid(i, 76) + eol;
    return lines;
}

QByteArray RandomData(QRandomGenerator &random, qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(random.bounded(256));
    return data;
}

struct TAttached
{
    QByteArray Data, Text;
};

// A mail holding each text as the base64 content of an attachment
// "fN.bin", line ends eol.
QByteArray MailOf(const std::vector<TAttached> &attached, const QByteArray &eol)
{
    QByteArray mail = "From: Ann <ann@example.org>" + eol + "Subject: Pieces" + eol + "MIME-Version: 1.0" + eol
                      + "Content-Type: multipart/mixed; boundary=\"b\"" + eol + eol + "--b" + eol
                      + "Content-Type: text/plain" + eol + eol + "See the files." + eol;
    for (size_t i = 0; i < attached.size(); ++i) {
        const QByteArray name = "f" + QByteArray::number(qulonglong(i)) + ".bin";
        mail += "--b" + eol + "Content-Type: application/octet-stream; name=\"" + name + "\"" + eol
                + "Content-Disposition: attachment; filename=\"" + name + "\"" + eol
                + "Content-Transfer-Encoding: base64" + eol + eol + attached[i].Text;
        if (!attached[i].Text.endsWith('\n'))
            mail += eol;
    }
    return mail + "--b--" + eol;
}

} // namespace

// Padding ends the group it cuts and the text goes on with a new group, as
// GNU base64 reads it; every route (the decoder in pieces, the size count,
// counts of pieces joined, a placed part, the transfer decoding of the
// report rows) agrees. Where GNU
// base64 refuses the text, what it wrote before refusing is the start of
// what is decoded here.
TEST(MimeBase64, PaddingEndsAGroupAndTheTextGoesOn)
{
    const struct
    {
        QByteArray Text;
        QByteArray Decoded;
        bool GnuTakes; // GNU base64 -d -i takes the text whole
    } cases[] = {
        {"", "", true},
        {"QUJD", "ABC", true},
        {"QUI=", "AB", true},
        {"QQ==", "A", true},
        {"QR==", "A", true}, // bits below the last byte are dropped
        {"QQ==QkI=", "ABB", true},
        {"QQ==\nQkI=\n", "ABB", true},
        {"QQ==\r\nQkI=\r\n", "ABB", true},
        {"QUI=QQ==QUJD", "ABAABC", true},
        {"QQ==QQ==", "AA", true},
        {"QQ= =", "A", true},
        {"QQ=\n=", "A", true},
        {"QU JD\tQU\x80JD*", "ABCABC", true},
        // A group left open at the end gives its whole bytes, "=" or not.
        {"QQ", "A", false},
        {"QUI", "AB", false},
        {"QUJDR", "ABC", false},
        {"Q", "", false},
        {"QQ=", "A", false},
        {"QQ=QkI=", "ABB", false},
        {"QQ==QQ", "AA", false},
        // A "=" that cuts no group is passed over; a lone character before
        // "=" makes no byte.
        {"QQ===", "A", false},
        {"QUI==QQ==", "ABA", false},
        {"QUJD=QUJD", "ABCABC", false},
        {"=QQ==", "A", false},
        {"====", "", false},
        {"Q=Q=", "", false},
        {"QQ==A", "A", false},
    };
    QRandomGenerator random(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(DecodedInPieces(c.Text, nullptr), c.Decoded);
        for (const qsizetype piece : {qsizetype(1), qsizetype(3)}) {
            TBase64Decoder decoder;
            TBase64Count count;
            QByteArray got;
            for (qsizetype at = 0; at < c.Text.size(); at += piece) {
                const qsizetype n = qMin(piece, c.Text.size() - at);
                char out[TBase64Decoder::MaxDecoded(3)];
                got.append(out, decoder.Decode(c.Text.constData() + at, n, out));
                count.Count(c.Text.constData() + at, n);
            }
            char out[3];
            got.append(out, decoder.Finish(out));
            EXPECT_EQ(got, c.Decoded) << "by " << piece;
            EXPECT_EQ(count.Decoded(), c.Decoded.size()) << "by " << piece;
        }
        EXPECT_EQ(CountedInPieces(c.Text, nullptr), c.Decoded.size());
        // Counted apart in three pieces at every cut and joined, either
        // way round.
        for (qsizetype i = 0; i <= c.Text.size(); ++i) {
            for (qsizetype j = i; j <= c.Text.size(); ++j) {
                TBase64Count first, second, third;
                first.Count(c.Text.constData(), i);
                second.Count(c.Text.constData() + i, j - i);
                third.Count(c.Text.constData() + j, c.Text.size() - j);
                TBase64Count left = first;
                left.Append(second);
                left.Append(third);
                EXPECT_EQ(left.Decoded(), c.Decoded.size()) << "cut at " << i << " and " << j;
                second.Append(third);
                first.Append(second);
                EXPECT_EQ(first.Decoded(), c.Decoded.size()) << "cut at " << i << " and " << j;
            }
        }
        qint64 size = -1;
        EXPECT_EQ(PlacedRead(c.Text, random, size), c.Decoded);
        EXPECT_EQ(size, c.Decoded.size());
        QByteArray transfer;
        ASSERT_TRUE(MimeTransferDecode(c.Text, "base64", transfer));
        EXPECT_EQ(transfer, c.Decoded);

        const TGnuBase64 gnu = GnuBase64Decoded(c.Text);
        EXPECT_EQ(gnu.Took, c.GnuTakes);
        if (gnu.Took)
            EXPECT_EQ(gnu.Out, c.Decoded);
        else
            EXPECT_TRUE(c.Decoded.startsWith(gnu.Out)) << gnu.Out.toHex().toStdString();
    }
}

// Random data (0 to 5,000 bytes) encoded in random pieces each padded on
// its own and joined (with no line ends, LF or CR LF at the pieces' ends,
// every 76 characters, or both) decodes to the data whole by every route:
// the decoder and the size count in random pieces, a placed part read in
// random pieces, and an attachment of a mail file handed out into a file,
// with the whole size the structure tells. GNU base64 agrees on a sample.
TEST(MimeBase64, PiecesEachPaddedAndJoinedDecodeWholeByEveryRoute)
{
    InitializeMailModules();
    QRandomGenerator random(20261217);
    std::vector<TAttached> attached[JoinCount];
    for (int round = 0; round < 300; ++round) {
        const auto join = TJoin(round % JoinCount);
        const QByteArray data = RandomData(random, random.bounded(5001));
        const QByteArray text = EncodedInPieces(data, join, random);
        SCOPED_TRACE(QStringLiteral("round %1, join %2, %3 bytes").arg(round).arg(int(join)).arg(data.size()).toStdString());
        ASSERT_EQ(DecodedInPieces(text, &random), data);
        ASSERT_EQ(CountedInPieces(text, &random), data.size());
        qint64 size = -1;
        ASSERT_EQ(PlacedRead(text, random, size), data);
        ASSERT_EQ(size, data.size());
        if (round % 10 < 2) {
            const TGnuBase64 gnu = GnuBase64Decoded(text);
            EXPECT_TRUE(gnu.Took);
            EXPECT_EQ(gnu.Out, data);
        }
        if (attached[int(join)].size() < 8)
            attached[int(join)].push_back({data, text});
    }

    QTemporaryDir dir;
    for (int join = 0; join < JoinCount; ++join) {
        SCOPED_TRACE(join);
        const QByteArray eol = TJoin(join) == TJoin::LfAtPieces || TJoin(join) == TJoin::LfEvery76 ? "\n" : "\r\n";
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("m%1.eml").arg(join)), MailOf(attached[join], eol));
        const TMailPreviewContent preview = ReadMailPreview(file);
        ASSERT_TRUE(preview.Msg);
        const auto attaches = preview.Msg->Attaches();
        ASSERT_EQ(attaches->Count(), int(attached[join].size()));
        for (int i = 0; i < attaches->Count(); ++i) {
            const auto attach = attaches->GetAttach(i);
            EXPECT_EQ(HandOutSize(*attach), attached[join][i].Data.size()) << i;
            QFile out(dir.filePath(QStringLiteral("saved.bin")));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            EXPECT_EQ(HandOutAttachment(*attach, out), attached[join][i].Data.size()) << i;
            out.close();
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            EXPECT_EQ(out.readAll(), attached[join][i].Data) << i;
        }
    }
}

// A text body in base64 pieces each padded is read whole, and so is a part
// of a message held in memory (an attached message's).
TEST(MimeBase64, TextBodiesAndAttachedMessagesInPaddedPieces)
{
    const QByteArray body = QByteArray("Hello, ").toBase64() + "\r\n" + QByteArray("this is the whole text").toBase64()
                            + "\r\n";
    const QByteArray inner = "Subject: Inner\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream; "
                             "name=\"in.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                             + QByteArray("A").toBase64() + QByteArray("BC").toBase64() + "\r\n";
    const QByteArray mail = "From: a@example.org\r\nSubject: Text\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                            "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                            + body + "--b\r\nContent-Type: message/rfc822\r\n\r\n" + inner + "--b--\r\n";
    TMimeMessage msg;
    msg.SetSource(TMailSource::FromBytes(mail));
    ASSERT_TRUE(msg.TextBody());
    EXPECT_EQ(msg.TextBody()->Lines(), QStringList{QStringLiteral("Hello, this is the whole text")});
    EXPECT_EQ(msg.TextBody()->DecodedData(), "Hello, this is the whole text");
    const auto parts = msg.AttachmentParts();
    ASSERT_EQ(parts.size(), 1u);
    TMimeMessage attachedMsg;
    attachedMsg.SetSource(TMailSource::FromBytes(parts[0]->DecodedData()));
    const auto innerParts = attachedMsg.AttachmentParts();
    ASSERT_EQ(innerParts.size(), 1u);
    EXPECT_EQ(innerParts[0]->DecodedSize(), 3);
    EXPECT_EQ(innerParts[0]->DecodedData(), "ABC");
}
