#include "mime/MimePlacedPart.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace {

// What the decoder makes of the text, in one step.
QByteArray DecoderDecoded(const QByteArray &text)
{
    TBase64Decoder decoder;
    QByteArray out(TBase64Decoder::MaxDecoded(text.size()), Qt::Uninitialized);
    qsizetype n = decoder.Decode(text.constData(), text.size(), out.data());
    n += decoder.Finish(out.data() + n);
    out.resize(n);
    return out;
}

qint64 Counted(const QByteArray &text, qsizetype piece)
{
    TBase64Count count;
    for (qsizetype at = 0; at < text.size(); at += piece)
        count.Count(text.constData() + at, qMin(piece, text.size() - at));
    return count.Decoded();
}

std::shared_ptr<TMimePlacedContent> Placed(const QByteArray &text, int encoding)
{
    auto holder = std::make_shared<QByteArray>(text);
    return std::make_shared<TMimePlacedContent>(
        std::make_shared<TMemoryEncodedBytes>(holder, holder->constData(), holder->size()), 0, holder->size(), encoding);
}

} // namespace

// The size of base64 text, counted from its characters without decoding
// it, is what the decoder makes of it, well-formed or not, counted in
// pieces of any size; a placed part reads that many bytes.
TEST(MimePlacedPart, Base64SizesAreCountedAsTheDecoderDecodes)
{
    // Random text of the alphabet, line ends, padding and other bytes.
    static const char pool[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n \t*-\x80\xff";
    QRandomGenerator random(12345);
    for (int round = 0; round < 2000; ++round) {
        QByteArray text(random.bounded(1, 200), Qt::Uninitialized);
        for (char &c : text)
            c = pool[random.bounded(int(sizeof pool) - 1)];
        const qsizetype piece = random.bounded(1, 64);
        const QByteArray decoded = DecoderDecoded(text);
        ASSERT_EQ(Counted(text, piece), decoded.size()) << text.toStdString();
        ASSERT_EQ(Placed(text, GMIME_CONTENT_ENCODING_BASE64)->Open()->readAll(), decoded) << text.toStdString();
        // Byte by byte, no group is read the quick way.
        TBase64Decoder slow;
        QByteArray bytes;
        for (const char c : text) {
            char out[TBase64Decoder::MaxDecoded(1)];
            bytes.append(out, slow.Decode(&c, 1, out));
        }
        char out[3];
        bytes.append(out, slow.Finish(out));
        ASSERT_EQ(bytes, decoded) << text.toStdString();
    }
}

// A placed part decodes as it is read, whatever its encoding, and tells
// the size it decodes to; it can be read again from its start.
TEST(MimePlacedPart, DecodesAsItIsReadAndStartsAgain)
{
    QByteArray data(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4099);
    QByteArray lines;
    const QByteArray encoded = data.toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        lines += encoded.mid(i, 76) + "\n";
    // The same data in pieces of 1,000 bytes encoded each on its own: padded
    // groups on both sides of every 1 MB the part is decoded in.
    QByteArray padded;
    for (qsizetype i = 0; i < data.size(); i += 1000)
        padded += data.mid(i, 1000).toBase64() + (i / 1000 % 3 ? "" : "\r\n");
    const struct
    {
        const char *Name;
        QByteArray Text;
        int Encoding;
        QByteArray Decoded;
    } cases[] = {
        {"base64", lines, GMIME_CONTENT_ENCODING_BASE64, data},
        {"base64 in padded pieces", padded, GMIME_CONTENT_ENCODING_BASE64, data},
        {"quoted-printable", "caf=C3=A9 =\nline\nend=3D\n", GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE,
         "caf\xC3\xA9 line\nend=\n"},
        {"8bit", "as it is\n", GMIME_CONTENT_ENCODING_8BIT, "as it is\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const auto placed = Placed(c.Text, c.Encoding);
        EXPECT_EQ(placed->KnownSize(), c.Decoded.size());
        const auto device = placed->Open();
        EXPECT_EQ(device->size(), c.Decoded.size());
        EXPECT_EQ(device->readAll(), c.Decoded);
        ASSERT_TRUE(device->seek(0));
        EXPECT_EQ(device->read(5), c.Decoded.left(5));
        ASSERT_TRUE(device->seek(3));
        EXPECT_EQ(device->readAll(), c.Decoded.mid(3));
    }
}
