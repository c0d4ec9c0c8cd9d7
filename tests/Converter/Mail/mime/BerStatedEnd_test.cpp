// The walk that tells whether bytes hold the whole BER element they begin
// with: every length form, open levels closed by end-of-contents octets,
// every cut of a structure, and its bounds.
#include "mime/BerStatedEnd.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

TBerStatedEnd::TResult WalkOf(const QByteArray &bytes, qsizetype piece = 0)
{
    TBerStatedEnd walk;
    if (piece <= 0)
        return walk.Feed(bytes.constData(), bytes.size());
    for (qsizetype i = 0; i < bytes.size(); i += piece)
        walk.Feed(bytes.constData() + i, qMin(piece, bytes.size() - i));
    return walk.Result();
}

// A definite element: tag, length in the shortest form, content.
QByteArray Tlv(unsigned char tag, const QByteArray &content)
{
    QByteArray out(1, char(tag));
    const qsizetype n = content.size();
    if (n < 0x80) {
        out += char(n);
    } else {
        QByteArray len;
        for (qsizetype v = n; v > 0; v >>= 8)
            len.prepend(char(v & 0xFF));
        out += char(0x80 | len.size());
        out += len;
    }
    return out + content;
}

// A constructed element of open length.
QByteArray Open(unsigned char tag, const QByteArray &content)
{
    return QByteArray(1, char(tag)) + '\x80' + content + QByteArray(2, '\0');
}

} // namespace

TEST(BerStatedEnd, TellsWhetherTheStatedEndIsReached)
{
    const QByteArray oid = Tlv(0x06, QByteArray::fromHex("2a864886f70d010702"));
    const QByteArray chunks = Open(0x24, Tlv(0x04, QByteArray(300, 'a')) + Tlv(0x04, QByteArray(5, 'b')));
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        TBerStatedEnd::TResult Result;
    } cases[] = {
        {"short length", Tlv(0x30, oid), TBerStatedEnd::Reached},
        {"long length", Tlv(0x30, oid + Tlv(0x04, QByteArray(70000, 'x'))), TBerStatedEnd::Reached},
        {"empty sequence", Tlv(0x30, {}), TBerStatedEnd::Reached},
        {"bytes after the end", Tlv(0x30, oid) + "trailing", TBerStatedEnd::Reached},
        {"open levels in open levels", Open(0x30, oid + Open(0xA0, Open(0x30, chunks + Tlv(0x02, "\x01")))),
         TBerStatedEnd::Reached},
        {"definite inside open", Open(0x30, Tlv(0x30, Open(0x24, chunks))), TBerStatedEnd::Reached},
        {"a tag number in more bytes", Open(0x30, QByteArray::fromHex("9f8101") + '\x01' + 'z'), TBerStatedEnd::Reached},
        {"short by a byte", Tlv(0x30, oid).chopped(1), TBerStatedEnd::Reading},
        {"last end-of-contents missing", Open(0x30, oid).chopped(2), TBerStatedEnd::Reading},
        {"inner level open", Open(0x30, QByteArray(1, '\x30') + '\x80' + oid), TBerStatedEnd::Reading},
        {"nothing", QByteArray(), TBerStatedEnd::Reading},
        {"no sequence", "MIAGCSqGSIb3", TBerStatedEnd::Unknown},
        {"end-of-contents first", QByteArray::fromHex("0000"), TBerStatedEnd::Unknown},
        {"open primitive", QByteArray::fromHex("3080048000"), TBerStatedEnd::Unknown},
        {"length in nine bytes", QByteArray::fromHex("3089010203040506070809"), TBerStatedEnd::Unknown},
        {"zero bytes as definite content", QByteArray::fromHex("30020000") + QByteArray::fromHex("0000"),
         TBerStatedEnd::Reached},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WalkOf(c.Bytes), c.Result);
        // Fed a byte or a few at a time, the same.
        EXPECT_EQ(WalkOf(c.Bytes, 1), c.Result);
        EXPECT_EQ(WalkOf(c.Bytes, 7), c.Result);
    }
}

// Every cut of a structure of open and definite lengths stops short of its
// end; only the whole reaches it.
TEST(BerStatedEnd, EveryCutStopsShort)
{
    const QByteArray whole =
        Open(0x30, Tlv(0x06, "\x2a\x86\x48") + Open(0xA0, Open(0x30, Tlv(0x02, "\x01") + Open(0x24, Tlv(0x04, QByteArray(200, 'c'))))));
    for (qsizetype at = 0; at < whole.size(); ++at) {
        TBerStatedEnd walk;
        walk.Feed(whole.constData(), at);
        EXPECT_TRUE(walk.EndsShort()) << at;
    }
    TBerStatedEnd walk;
    EXPECT_EQ(walk.Feed(whole.constData(), whole.size()), TBerStatedEnd::Reached);
    EXPECT_FALSE(walk.EndsShort());
}

// Open levels past the depth bound tell nothing, and the walk does not go
// down into them by recursion (a deep nest costs no stack).
TEST(BerStatedEnd, OpenLevelsPastTheBoundTellNothing)
{
    QByteArray deep;
    for (int i = 0; i <= TBerStatedEnd::MaxDepth; ++i)
        deep += QByteArray::fromHex("3080");
    EXPECT_EQ(WalkOf(deep), TBerStatedEnd::Unknown);
    QByteArray within;
    for (int i = 0; i < TBerStatedEnd::MaxDepth; ++i)
        within += QByteArray::fromHex("3080");
    within += QByteArray(2 * TBerStatedEnd::MaxDepth, '\0');
    EXPECT_EQ(WalkOf(within), TBerStatedEnd::Reached);
}
