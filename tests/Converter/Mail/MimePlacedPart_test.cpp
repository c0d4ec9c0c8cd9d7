#include "MimePlacedPart.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace {

// What the MIME library's decoder makes of the text, in one step.
QByteArray LibraryDecoded(const QByteArray &text)
{
    InitializeMimeLibrary();
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_BASE64);
    QByteArray out(text.size() + 16, Qt::Uninitialized);
    const size_t n = g_mime_encoding_step(&state, text.constData(), size_t(text.size()), out.data());
    out.resize(qsizetype(n));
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
// it, is what the library's decoder makes of it: well-formed or not,
// counted in pieces of any size.
TEST(MimePlacedPart, Base64SizesAreCountedAsTheLibraryDecodes)
{
    const QByteArray fixed[] = {"", "QUJD", "QUI=", "QQ==", "QUJDRA==", "QUJDRA=", "QUJDRA", "QUJDR", "QUJDRAB",
                                "QUJDRAB=", "QU*JD!RA B=", "QUJD\x80QUJD", "QUJD=\nQUJD", "QQ==\nQUJD", "Q=UJD",
                                "QUJD====", "=", "\r\n\r\n", "QUJD\r\nQUJD\r\n"};
    for (const QByteArray &text : fixed) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(1000)})
            EXPECT_EQ(Counted(text, piece), LibraryDecoded(text).size()) << text.toStdString() << " by " << piece;
    }
    // Random text of the alphabet, line ends, padding and other bytes.
    static const char pool[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n \t*-\x80\xff";
    QRandomGenerator random(12345);
    for (int round = 0; round < 2000; ++round) {
        QByteArray text(random.bounded(1, 200), Qt::Uninitialized);
        for (char &c : text)
            c = pool[random.bounded(int(sizeof pool) - 1)];
        const qsizetype piece = random.bounded(1, 64);
        ASSERT_EQ(Counted(text, piece), LibraryDecoded(text).size()) << text.toStdString();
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
    const struct
    {
        const char *Name;
        QByteArray Text;
        int Encoding;
        QByteArray Decoded;
    } cases[] = {
        {"base64", lines, GMIME_CONTENT_ENCODING_BASE64, data},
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
