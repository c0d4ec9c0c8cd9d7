#include "xCodePage.h"
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(CodePage, DecodesWindowsCodePagesByNumberAndName)
{
    struct Case
    {
        int CodePage;
        const char *Charset;
        QByteArray Bytes;
        QString Text;
    } cases[] = {
        {1252, "windows-1252", QByteArray("\x80 caf\xE9"), QStringLiteral(u"\u20AC caf\u00E9")},
        {1251, "windows-1251", QByteArray("\xCF\xF0\xE8"), QStringLiteral(u"\u041F\u0440\u0438")},
        {936, "gb2312", QByteArray("\xC4\xE3\xBA\xC3"), QStringLiteral(u"\u4F60\u597D")},
        {932, "shift_jis", QByteArray("\x93\xFA\x96\x7B"), QStringLiteral(u"\u65E5\u672C")},
        {65001, "utf-8", QByteArray("\xC3\xA9"), QStringLiteral(u"\u00E9")},
        {28592, "ISO-8859-2", QByteArray("\xB1"), QStringLiteral(u"\u0105")},
    };
    for (const Case &c : cases) {
        bool ok = false;
        EXPECT_EQ(DecodeCodePage(c.Bytes, c.CodePage, &ok), c.Text) << c.CodePage;
        EXPECT_TRUE(ok);
        EXPECT_EQ(DecodeCharset(c.Bytes, c.Charset, &ok), c.Text) << c.Charset;
        EXPECT_TRUE(ok);
        bool exact = false;
        EXPECT_EQ(EncodeCodePage(c.Text, c.CodePage, &exact), c.Bytes) << c.CodePage;
        EXPECT_TRUE(exact);
    }
}

TEST(CodePage, BadBytesAndUnknownCharsets)
{
    bool ok = false;
    // A cut-off double-byte sequence at the end and an invalid UTF-8 byte.
    EXPECT_EQ(DecodeCodePage(QByteArray("a\xC4"), 936, &ok), QStringLiteral(u"a\uFFFD"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodeCharset(QByteArray("x\xFFy"), "UTF-8"), QStringLiteral(u"x\uFFFDy"));

    EXPECT_TRUE(DecodeCharset("abc", "no-such-charset", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CodePageCharsetName(424242).isEmpty());
    EXPECT_TRUE(DecodeCodePage("abc", 0, &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(CodePage, EncodingMarksWhatTheCharsetCannotHold)
{
    bool exact = true;
    EXPECT_EQ(EncodeCodePage(QStringLiteral(u"a\u4F60b"), 1252, &exact), QByteArray("a?b"));
    EXPECT_FALSE(exact);
    // A character outside the basic plane is one replacement, not two.
    EXPECT_EQ(EncodeCodePage(QStringLiteral(u"x\U0001F600y"), 1252, &exact), QByteArray("x?y"));
    EXPECT_FALSE(exact);
    // Wide targets get a wide replacement.
    EXPECT_EQ(EncodeCharset(QStringLiteral(u"\U0001F600"), "UTF-16LE", &exact),
              QByteArray("\x3D\xD8\x00\xDE", 4));
    EXPECT_TRUE(exact);
    QString lone;
    lone += QChar(0xD800);
    EncodeCharset(lone, "UTF-8", &exact);
    EXPECT_FALSE(exact);
}

TEST(CodePage, StatefulEncodingReturnsToAscii)
{
    bool exact = false;
    const QByteArray jis = EncodeCodePage(QStringLiteral(u"\u65E5"), 50220, &exact);
    EXPECT_TRUE(exact);
    EXPECT_TRUE(jis.endsWith("\x1B(B")) << jis.toHex().constData();
    EXPECT_EQ(DecodeCodePage(jis, 50220), QStringLiteral(u"\u65E5"));
}

TEST(CodePage, Windows1252IsOneTableOnEveryRoute)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = AnsiToString(all);
    ASSERT_EQ(text.size(), 256);
    // The assignments of 0x80..0x9F; the five codes the page leaves undefined
    // stay the C1 controls of the same number, so any bytes survive a round trip.
    struct
    {
        int Byte;
        char16_t Char;
    } high[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x8A, 0x0160}, {0x8D, 0x008D},
                {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x99, 0x2122}, {0x9D, 0x009D},
                {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}};
    for (const auto &h : high)
        EXPECT_EQ(text.at(h.Byte).unicode(), h.Char) << h.Byte;

    bool ok = false;
    EXPECT_EQ(DecodeCodePage(all, 1252, &ok), text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodeCharset(all, "windows-1252"), text);
    bool exact = false;
    EXPECT_EQ(EncodeCodePage(text, 1252, &exact), all);
    EXPECT_TRUE(exact);
    EXPECT_EQ(StringToAnsi(text), all);
    EXPECT_TRUE(IsAnsiChar(0x0081));
    EXPECT_FALSE(IsAnsiChar(0x0080)); // the euro sign's byte holds U+20AC, not U+0080
    EXPECT_EQ(StringToAnsi(QStringLiteral(u"\u20AC\u4E00\u0080")), QByteArray("\x80??"));
}

TEST(CodePage, ConvertersAreKeptPerThreadAndStartEveryUseClean)
{
    std::thread([] {
        // A text that leaves its converter shifted into kanji must not shift the next one.
        EXPECT_EQ(DecodeCodePage(QByteArray("\x1B$BF|"), 50220), QStringLiteral(u"\u65E5"));
        EXPECT_EQ(DecodeCodePage(QByteArray("F|"), 50220), QStringLiteral("F|"));
        EXPECT_EQ(EncodeCodePage(QStringLiteral(u"\u65E5"), 50220), QByteArray("\x1B$BF|\x1B(B"));

        // Repeated decoding in two charsets keeps one converter for each.
        const int start = CachedConverterCount();
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(DecodeCodePage(QByteArray("\xC0"), 1251), QStringLiteral(u"\u0410"));
            EXPECT_EQ(DecodeCharset(QByteArray("\xB1"), "iso-8859-2"), QStringLiteral(u"\u0105"));
        }
        EXPECT_EQ(CachedConverterCount(), start + 2);

        // Many charsets: the number kept stays bounded and answers stay right.
        for (int cp : {437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874, 932, 936,
                       949, 950, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 10000, 20866, 21866, 28591,
                       28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599, 28605, 50220, 51932, 51949})
            DecodeCodePage("abc", cp);
        EXPECT_LE(CachedConverterCount(), MaxCachedConverters);
        EXPECT_EQ(DecodeCodePage(QByteArray("\xC0"), 1251), QStringLiteral(u"\u0410"));
        // Unknown names are remembered as unknown, not retried as open converters.
        bool ok = true;
        EXPECT_TRUE(DecodeCharset("x", "no-such-charset", &ok).isEmpty());
        EXPECT_FALSE(ok);
    }).join();
}

TEST(CodePage, ThreadsDecodeSideBySide)
{
    struct Case
    {
        int CodePage;
        QByteArray Bytes;
        QString Text;
    };
    const std::vector<Case> cases = {
        {1251, QByteArray("\xCF\xF0\xE8"), QStringLiteral(u"\u041F\u0440\u0438")},
        {932, QByteArray("\x93\xFA\x96\x7B"), QStringLiteral(u"\u65E5\u672C")},
        {28592, QByteArray("\xB1"), QStringLiteral(u"\u0105")},
        {50220, QByteArray("\x1B$BF|\x1B(Bx"), QStringLiteral(u"\u65E5x")},
        {1252, QByteArray("caf\xE9\x80"), QStringLiteral(u"caf\u00E9\u20AC")},
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                const Case &c = cases[size_t(i + t) % cases.size()];
                if (DecodeCodePage(c.Bytes, c.CodePage) != c.Text || EncodeCodePage(c.Text, c.CodePage) != c.Bytes)
                    ++wrong;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CodePage, EscapeNonAsciiUsesOneReferencePerCodePoint)
{
    EXPECT_EQ(EscapeNonASCII(QString::fromUtf8("a\xC3\xA9\xF0\x9F\x98\x80<b>\x7F")),
              QStringLiteral("a&#233;&#128512;<b>\x7F"));
    // A surrogate without its partner is still one reference, not dropped.
    EXPECT_EQ(EscapeNonASCII(QString(QChar(0xD83D)) + QLatin1Char('x')), QStringLiteral("&#55357;x"));
}
