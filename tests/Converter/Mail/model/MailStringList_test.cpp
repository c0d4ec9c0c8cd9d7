#include "model/MailStringList.h"
#include <QBuffer>
#include <gtest/gtest.h>

namespace {

QList<QByteArray> Load(const QByteArray &bytes, int maxLines = -1)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TMailStringList list;
    list.LoadFromStream(buffer, maxLines);
    return list.Lines();
}

} // namespace

TEST(TMailStringList, SplitsEightBitLines)
{
    struct Case {
        QByteArray input;
        QList<QByteArray> lines;
    } cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\rb", {"a\rb"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\n", {"a", ""}},
        {"", {""}},
        {"\n", {""}},
        // Second byte 0 but only two bytes: 8-bit text.
        {QByteArray("a\0", 2), {QByteArray("a\0", 2)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Load(c.input), c.lines) << c.input.toStdString();
}

TEST(TMailStringList, LinesAcrossBufferBoundaryAndLimit)
{
    QByteArray big(8191, 'x');
    big += "\r\nsecond\r\nthird\r\n";
    const auto lines = Load(big);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 8191);
    EXPECT_EQ(lines[1], "second");
    EXPECT_EQ(Load(big, 2).size(), 2);
}

TEST(TMailStringList, Utf16TextIsKeptWithoutLoss)
{
    const QString text = QStringLiteral("Subject: \u20ac\u00e9\r\nline2");
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const auto lines = Load(bytes);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QString::fromUtf8(lines[0]), QStringLiteral("Subject: \u20ac\u00e9"));
    // Without a byte-order mark, a zero second byte selects UTF-16 too.
    QByteArray noBom(reinterpret_cast<const char *>(u"ab\ncd"), 10);
    EXPECT_EQ(Load(noBom), (QList<QByteArray>{"ab", "cd"}));
}

// UTF-16 text is decoded piece by piece (1 MB each): a surrogate pair and a
// CR LF that a piece boundary splits come out as they would whole.
TEST(TMailStringList, Utf16PiecesJoinAsTheWholeText)
{
    constexpr qsizetype Piece = 512 * 1024; // UTF-16 units of one piece
    const QString first = QString(Piece - 2, u'x') + QStringLiteral("\U0001F600") + QString(Piece - 2, u'y');
    const QString text = first + QStringLiteral("\r\nend\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // The pair's high half ends the first piece, the CR the second.
    ASSERT_TRUE(QChar(char16_t(uchar(bytes[2 * Piece - 2]) | uchar(bytes[2 * Piece - 1]) << 8)).isHighSurrogate());
    ASSERT_EQ(bytes.mid(4 * Piece - 2, 4), QByteArray("\r\0\n\0", 4));
    EXPECT_EQ(Load(bytes), (QList<QByteArray>{first.toUtf8(), "end"}));
    EXPECT_EQ(Load(bytes, 1), QList<QByteArray>{first.toUtf8()});
}

// A line is cut at the reader's byte bound, within a buffer or across
// buffers; the rest comes as the next line.
TEST(TMailStringList, ALineIsCutAtTheByteBound)
{
    const QByteArray data = QByteArray(20000, 'x') + "\nab\n";
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    TAnsiTextReader reader(buffer);
    bool terminated = true;
    EXPECT_EQ(reader.ReadLine(&terminated, 4), QByteArray(4, 'x'));
    EXPECT_FALSE(terminated);
    EXPECT_EQ(reader.ReadLine(&terminated, 10000), QByteArray(10000, 'x'));
    EXPECT_FALSE(terminated);
    EXPECT_EQ(reader.ReadLine(&terminated), QByteArray(9996, 'x'));
    EXPECT_TRUE(terminated);
    EXPECT_EQ(reader.ReadLine(&terminated, 2), "ab");
    EXPECT_FALSE(terminated);
    EXPECT_EQ(reader.ReadLine(&terminated, 2), "");
    EXPECT_TRUE(terminated);
}

TEST(TMailStringList, RemovesEmlxTrailer)
{
    TMailStringList list;
    for (const char *l : {"12", "Subject: x", "", "body", "<?xml version=\"1.0\"?>", "<!DOCTYPE plist>",
                          "<plist version=\"1.0\">", "<dict/>", "</plist>", ""})
        list.Add(l);
    list.RemoveAppleTrailer();
    EXPECT_EQ(list.Lines(), (QList<QByteArray>{"12", "Subject: x", "", "body"}));
    // Without the closing line nothing changes.
    TMailStringList other;
    other.Add("<plist version=\"1.0\">");
    other.Add("body");
    other.RemoveAppleTrailer();
    EXPECT_EQ(other.Count(), 2);
}

TEST(TMailStringList, UnreadableStreamRaises)
{
    // A device that claims bytes it never delivers.
    class TLyingDevice : public QIODevice
    {
    public:
        qint64 size() const override { return 100; }
        bool isSequential() const override { return false; }

    protected:
        qint64 readData(char *, qint64) override { return 0; }
        qint64 writeData(const char *, qint64) override { return -1; }
    } device;
    device.open(QIODevice::ReadOnly);
    TMailStringList list;
    EXPECT_THROW(list.LoadFromStream(device), EFileReadError);
}
