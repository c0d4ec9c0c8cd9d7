#include "CharsetTable.h"
#include "xCodePage.h"

#include <gtest/gtest.h>
#include <random>

namespace {

const char *const Charsets[] = {
    "CP932",  "GBK",    "CP950",  "KOI8-R", "KOI8-U", "CP1250", "CP1251",
    "CP1253", "CP1254", "CP1256", "CP1257", "CP866",  "ISO-8859-2", "ISO-8859-5", "ISO-8859-7",
};

const TBadBytes Modes[] = {TBadBytes::Replace, TBadBytes::Skip, TBadBytes::Fail, TBadBytes::Mark};

// Whether the bytes hold one that the table reads as the web does where the
// library's decoder has no character: a Windows page's undefined byte among
// 0x80-0x9F (a C1 control), Shift_JIS's 0x80.
bool HoldsWebReading(const QByteArray &name, const QByteArray &bytes)
{
    const bool windowsPage = name.startsWith("CP125") || name == "CP874";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (name == "CP932" && b == 0x80)
            return true;
        QString alone;
        if (windowsPage && b >= 0x80 && b < 0xA0
            && !DecodeBytesWithDecoder(QByteArray(1, c), name, TBadBytes::Fail, alone))
            return true;
    }
    return false;
}

// The table's answer and the library decoder's, for one input and mode.
void ExpectAlike(const QByteArray &name, const QByteArray &bytes, TBadBytes bad)
{
    if (HoldsWebReading(name, bytes))
        return; // checked against the web's readings below
    QString byTable = QStringLiteral("unset"), byDecoder = QStringLiteral("unset");
    const bool tableOk = DecodeBytes(bytes, name, bad, byTable);
    const bool decoderOk = DecodeBytesWithDecoder(bytes, name, bad, byDecoder);
    EXPECT_EQ(tableOk, decoderOk) << name.constData() << " " << bytes.toHex(' ').constData() << " mode " << int(bad);
    EXPECT_EQ(byTable, byDecoder) << name.constData() << " " << bytes.toHex(' ').constData() << " mode " << int(bad);
}

} // namespace

// Every byte alone, every byte before every other (each pair its own
// segment, ended by a line feed, which no charset here takes as a second
// byte), and random runs of first bytes, second bytes and ASCII: the table
// decodes as the library's decoder does, in every way of treating bad
// bytes, a sequence cut off at the end included.
TEST(CharsetTableTest, DecodesEveryInputAsTheLibrarysDecoder)
{
    for (const char *charset : Charsets) {
        const QByteArray name(charset);
        SCOPED_TRACE(charset);
        ASSERT_NE(CharsetTableOf(name), nullptr);
        QList<char> leads;
        for (int b = 0; b < 256; ++b) {
            const QByteArray one(1, char(b));
            for (const TBadBytes bad : Modes)
                ExpectAlike(name, one, bad);
            QString alone;
            if (!DecodeBytesWithDecoder(one, name, TBadBytes::Fail, alone) && !HoldsWebReading(name, one))
                leads << char(b);
        }
        for (const char lead : leads) {
            QByteArray pairs;
            for (int t = 0; t < 256; ++t)
                pairs.append(lead).append(char(t)).append('\n');
            for (const TBadBytes bad : {TBadBytes::Replace, TBadBytes::Skip, TBadBytes::Mark})
                ExpectAlike(name, pairs, bad);
        }
        std::mt19937 random(unsigned(qHash(name)));
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes;
            const int size = 1 + int(random() % 16);
            for (int i = 0; i < size; ++i) {
                const unsigned kind = random() % 4;
                bytes += kind == 0 && !leads.isEmpty() ? leads[int(random() % leads.size())]
                       : kind == 1                     ? char(0x40 + random() % 0xBF)
                       : kind == 2                     ? char(0x20 + random() % 0x5F)
                                                       : char(random() % 256);
            }
            for (const TBadBytes bad : Modes)
                ExpectAlike(name, bytes, bad);
        }
    }
}

// Text as writers encode it comes back whole; charsets outside the list
// have no table and still decode.
TEST(CharsetTableTest, TextsComeBackAndOtherCharsetsGoToTheDecoder)
{
    const struct
    {
        const char *Charset;
        QString Text;
    } texts[] = {
        {"CP932", QStringLiteral("日本語のテスト、ｶﾀｶﾅ ①\\~")},
        {"GBK", QStringLiteral("中文测试，邮件")},
                {"BIG5", QStringLiteral("繁體中文")},
        {"KOI8-R", QStringLiteral("Счёт за март")},
        {"CP1251", QStringLiteral("Счёт за март №5")},
        {"ISO-8859-7", QStringLiteral("Καλημέρα")},
    };
    for (const auto &[charset, text] : texts) {
        SCOPED_TRACE(charset);
        bool exact = false;
        const QByteArray bytes = EncodeCharset(text, charset, &exact);
        ASSERT_TRUE(exact);
        QString decoded;
        ASSERT_TRUE(DecodeBytes(bytes, charset, TBadBytes::Fail, decoded));
        EXPECT_EQ(decoded, text);
    }
    for (const char *other : {"UTF-8", "ISO-2022-JP", "EUC-JP", "GB18030", "BIG5-HKSCS", "CP949", "UTF-16LE"})
        EXPECT_EQ(CharsetTableOf(other), nullptr) << other;
    bool exact = false;
    const QByteArray jisBytes = EncodeCharset(QStringLiteral("試験"), "ISO-2022-JP", &exact);
    ASSERT_TRUE(exact);
    ASSERT_TRUE(jisBytes.startsWith("\x1B$B"));
    QString jis;
    ASSERT_TRUE(DecodeBytes(jisBytes, "ISO-2022-JP", TBadBytes::Fail, jis));
    EXPECT_EQ(jis, QStringLiteral("試験"));
}

// The bytes a Windows page leaves undefined among 0x80-0x9F are the C1
// controls of their numbers, as Windows and the web read them (and every
// other byte of the page as the library's decoder reads it); Shift_JIS's
// 0x80 is U+0080. The Hebrew and Vietnamese pages read byte by byte,
// composing no marks.
TEST(CharsetTableTest, WindowsPagesReadTheirUndefinedBytesAsControls)
{
    const struct
    {
        const char *Charset;
        QByteArray Bytes;
        QString Text;
    } cases[] = {
        {"CP1250", "\x81\x83\x88\x90\x98\x80", QStringLiteral(u"\u0081\u0083\u0088\u0090\u0098\u20AC")},
        {"CP1251", "\x98\x80", QStringLiteral(u"\u0098\u0402")},
        {"CP1253", "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F",
         QStringLiteral(u"\u0081\u0088\u008A\u008C\u008D\u008E\u008F\u0090\u0098\u009A\u009C\u009D\u009E\u009F")},
        {"CP1254", "\x81\x8D\x8E\x8F\x90\x9D\x9E\xD0", QStringLiteral(u"\u0081\u008D\u008E\u008F\u0090\u009D\u009E\u011E")},
        {"CP1255", "\x81\xE0\xC8", QStringLiteral(u"\u0081\u05D0\u05B8")},
        {"CP1257", "\x81\x83\x88\x8A\x8C\x90\x98\x9A\x9C\x9F", QStringLiteral(u"\u0081\u0083\u0088\u008A\u008C\u0090\u0098\u009A\u009C\u009F")},
        {"CP1258", "a\xEC\x81", QStringLiteral(u"a\u0301\u0081")},
        {"CP874", "\x81\x85\xA1", QStringLiteral(u"\u0081\u2026\u0E01")},
        {"CP932", "\x80\x82\xA0", QStringLiteral(u"\u0080\u3042")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Charset);
        ASSERT_NE(CharsetTableOf(c.Charset), nullptr);
        QString text;
        ASSERT_TRUE(DecodeBytes(c.Bytes, c.Charset, TBadBytes::Fail, text));
        EXPECT_EQ(text, c.Text);
    }
    // What a page leaves undefined beyond the controls stays bad.
    QString text;
    EXPECT_FALSE(DecodeBytes("\xAA", "CP1253", TBadBytes::Fail, text));
    EXPECT_FALSE(DecodeBytes("\xDB", "CP874", TBadBytes::Fail, text));
}
