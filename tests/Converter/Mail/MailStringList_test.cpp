/*
 * Loads byte strings into TMailStringList through an in-memory device and compares the resulting
 * lines, for 8-bit text and for UTF-16, whose lines are stored as UTF-8. Further tests cover the
 * line limit, the removal of a plist trailer and the error on a device that gives too few bytes.
 */
#include "MailStringList.h"
#include <QBuffer>
#include <gtest/gtest.h>

namespace {

QList<QByteArray> Load(const QByteArray &bytes, int maxLines = -1)
{
    QBuffer buffer;
    // setData must come before open, as QBuffer ignores it on an open device.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TMailStringList list;
    list.LoadFromStream(buffer, maxLines);
    return list.Lines();
}

} // namespace

TEST(TMailStringList, SplitsEightBitLines)
{
    // A line feed ends a line, so one at the end adds no empty line, but a second does. Empty
    // input still gives one empty line.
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
    // The CR lands at index 8191 and the LF at 8192, so reading in blocks of 8192 bytes splits the
    // pair.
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
    // size() counts 16-bit units, hence the doubling; utf16() gives them in host order, which fits
    // the FF FE mark on little-endian machines.
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const auto lines = Load(bytes);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QString::fromUtf8(lines[0]), QStringLiteral("Subject: \u20ac\u00e9"));
    // Without a byte-order mark, a zero second byte selects UTF-16 too.
    QByteArray noBom(reinterpret_cast<const char *>(u"ab\ncd"), 10);
    EXPECT_EQ(Load(noBom), (QList<QByteArray>{"ab", "cd"}));
}

TEST(TMailStringList, RemovesEmlxTrailer)
{
    TMailStringList list;
    for (const char *l : {"12", "Subject: x", "", "body", "<?xml version=\"1.0\"?>", "<!DOCTYPE plist>",
                          "<plist version=\"1.0\">", "<dict/>", "</plist>", ""})
        list.Add(l);
    // The cut starts at the XML declaration, not at the plist tag, and the empty line after the
    // closing tag doesn't prevent it.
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
        // A size of 100 with reads of 0 bytes sets this apart from an empty stream, which loads
        // without an error.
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
