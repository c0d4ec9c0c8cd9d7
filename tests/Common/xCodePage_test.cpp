#include "xCodePage.h"
#include <gtest/gtest.h>

#include <atomic>
#include <string>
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

// Every reader names charsets through one lookup: the labels that mail,
// the web, cards, calendars and XML write, however they are spelled, read
// as the web's table of labels reads them: the Latin-1 and ASCII labels as
// windows-1252, the Turkish and Thai ISO pages as their Windows pages, the
// Chinese ones as GB18030 and Big5 with the Hong Kong characters, the
// Japanese and Korean ones as the Windows code pages that extend them (a
// Shift_JIS 0x5C is the backslash of a card's escapes).
TEST(CodePage, CharsetLabelsAsWritersSpellThem)
{
    const struct
    {
        const char *Label;
        const char *Iconv;
    } labels[] = {
        {"Shift_JIS", "CP932"}, {"SJIS", "CP932"}, {"x-sjis", "CP932"}, {"MS_Kanji", "CP932"},
        {"EUC-JP", "EUC-JP"}, {"eucJP", "EUC-JP"}, {"x-euc-jp", "EUC-JP"}, {"GB2312", "GB18030"},
        {"EUC-KR", "CP949"}, {"ks_c_5601-1987", "CP949"}, {"windows-cp1251", "CP1251"},
        {"x-cp1250", "CP1250"}, {"iso8859-2", "ISO-8859-2"}, {"ISO_8859-5:1988", "ISO-8859-5"},
        {" \"utf-8\" ", "UTF-8"}, {"latin1", "CP1252"}, {"ibm866", "CP866"}, {"KOI8-R", "KOI8-R"},
        {"iso-8859-1", "CP1252"}, {"US-ASCII", "CP1252"}, {"ascii", "CP1252"}, {"iso_8859_1", "CP1252"},
        {"iso-8859-9", "CP1254"}, {"iso-8859-11", "CP874"}, {"TIS-620", "CP874"}, {"gbk", "GB18030"},
        {"x-gbk", "GB18030"}, {"chinese", "GB18030"}, {"cp936", "GB18030"}, {"big5", "BIG5-HKSCS"},
        {"Big5-HKSCS", "BIG5-HKSCS"}, {"cn-big5", "BIG5-HKSCS"}, {"x-x-big5", "BIG5-HKSCS"}, {"x-big5", "BIG5-HKSCS"},
        {"windows-31j", "CP932"}, {"korean", "CP949"}, {"utf-16be", "UTF-16BE"}, {"unicodefffe", "UTF-16BE"},
        {"iso-8859-8-i", "ISO-8859-8"}, {"koi8-ru", "KOI8-U"}, {"dos-874", "CP874"}, {"x-user-defined", "X-USER-DEFINED"},
        {"iso-2022-kr", "ISO-2022-KR"}, {"utf-7", "UTF-7"}, {"cp437", "CP437"},
        {"x-unknown", ""}, {"no-such-charset", ""}, {"UTF-8//TRANSLIT", ""}, {"", ""},
    };
    for (const auto &l : labels)
        EXPECT_EQ(CharsetIconvName(l.Label), QByteArray(l.Iconv)) << l.Label;
    EXPECT_EQ(DecodeCharset("\x5C\x8E\x52\x87\x40", "Shift_JIS"), QStringLiteral(u"\\\u5C71\u2460"));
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

TEST(CodePage, AByteOrderMarkDecidesTheOrderOfUtf16Text)
{
    // "utf-16" reads as the little-endian form; a mark before the text says
    // otherwise and is dropped, under every UTF-16 label.
    const struct {
        const char *label;
        QByteArray bytes;
    } cases[] = {
        {"utf-16", QByteArray("\xFE\xFF\x00h\x00\xE9", 6)},
        {"utf-16", QByteArray("\xFF\xFEh\x00\xE9\x00", 6)},
        {"utf-16", QByteArray("h\x00\xE9\x00", 4)},
        {"utf-16le", QByteArray("\xFE\xFF\x00h\x00\xE9", 6)},
        {"utf-16be", QByteArray("\x00h\x00\xE9", 4)},
        {"unicodefffe", QByteArray("\xFF\xFEh\x00\xE9\x00", 6)},
    };
    for (const auto &c : cases) {
        bool ok = false;
        EXPECT_EQ(DecodeCharset(c.bytes, CharsetIconvName(c.label), &ok), QStringLiteral(u"h\u00E9")) << c.label;
        EXPECT_TRUE(ok) << c.label;
    }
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

// A decoder may report a bad or cut-off sequence anywhere, even after it
// took its whole input (glibc's ISO-2022-CN-EXT does): each way of handling
// bad bytes stops at the end of the input.
TEST(CodePage, DecoderErrorsAtAnyPositionStayInsideTheInput)
{
    const QString tamil = QStringLiteral(u"\u0BB8\u0BCD\u0BB0\u0BC0"); // one TSCII byte, four characters
    struct Case
    {
        const char *Name;
        QByteArray Charset;
        QByteArray Bytes;
        QString Replaced, Skipped;
    } cases[] = {
        {"an error after the whole input", "ISO-2022-CN-EXT", QByteArray("KA\x1bKA\nHJ\x0fL+\x0e"),
         QStringLiteral(u"KA\u001BKA\nHJL+\uFFFD"), QStringLiteral(u"KA\u001BKA\nHJL+")},
        {"a sequence cut off at the end", "UTF-8", QByteArray("a\xC3"), QStringLiteral(u"a\uFFFD"), QStringLiteral("a")},
        {"a bad byte first", "UTF-8", QByteArray("\xFF" "ab"), QStringLiteral(u"\uFFFDab"), QStringLiteral("ab")},
        {"half a code unit", "UTF-16LE", QByteArray("a\0b", 3), QStringLiteral(u"a\uFFFD"), QStringLiteral("a")},
        {"output four times the input", "TSCII", QByteArray(5000, '\x82'), tamil.repeated(5000), tamil.repeated(5000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QString text;
        ASSERT_TRUE(DecodeBytes(c.Bytes, c.Charset, TBadBytes::Replace, text));
        EXPECT_EQ(text, c.Replaced);
        ASSERT_TRUE(DecodeBytes(c.Bytes, c.Charset, TBadBytes::Skip, text));
        EXPECT_EQ(text, c.Skipped);
        EXPECT_EQ(DecodeBytes(c.Bytes, c.Charset, TBadBytes::Fail, text), c.Replaced == c.Skipped);
    }
}

// Latin-1 and ASCII are decoded without a converter: the text is the one
// the converter gives (reached here by a name of the same charset that is
// not read directly), for every byte and every way of treating bad bytes.
TEST(CodePage, Latin1AndAsciiDecodeAsTheirConverters)
{
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every.append(char(b));
    const QByteArray ascii = QByteArray("plain text, line\r\n").repeated(40);
    const QByteArray inputs[] = {every, every.repeated(30), ascii, ascii + "\xE9t\xE9" + ascii, QByteArray()};
    struct Case
    {
        QByteArray Direct, Converter;
    } cases[] = {{"ISO-8859-1", "ISO_8859-1:1987"}, {"latin1", "ISO_8859-1:1987"},
                 {"US-ASCII", "ISO_646.IRV:1991"}, {"us-ascii", "ISO_646.IRV:1991"}, {"ANSI_X3.4-1968", "IBM367"}};
    for (const Case &c : cases) {
        for (const QByteArray &bytes : inputs) {
            for (TBadBytes bad : {TBadBytes::Replace, TBadBytes::Skip, TBadBytes::Fail, TBadBytes::Mark}) {
                SCOPED_TRACE(c.Direct.toStdString() + " " + std::to_string(bytes.size()) + " "
                             + std::to_string(int(bad)));
                QString direct, converted;
                const bool directOk = DecodeBytes(bytes, c.Direct, bad, direct);
                ASSERT_EQ(directOk, DecodeBytes(bytes, c.Converter, bad, converted));
                if (directOk) {
                    EXPECT_EQ(direct, converted);
                }
            }
        }
    }
}

// References only where the page reads them as characters.
TEST(CodePage, HtmlIsEscapedOnlyInTextAndAttributeValues)
{
    struct Case
    {
        const char *Html;
        const char *Escaped;
    } cases[] = {
        {"<p title=\"\xC3\xA9t\xC3\xA9\" data-x='\xE2\x86\x92' alt=\xC3\xA9>caf\xC3\xA9</p>",
         "<p title=\"&#233;t&#233;\" data-x='&#8594;' alt=&#233;>caf&#233;</p>"},
        {"<style>p::before { content: \"\xE2\x86\x92 \xC3\xA9\" }</style><p>\xC3\xA9</p>",
         "<style>p::before { content: \"\xE2\x86\x92 \xC3\xA9\" }</style><p>&#233;</p>"},
        {"<STYLE type=text/css>\n/* \xC3\xA9 */\n</Style >\xC3\xA9", "<STYLE type=text/css>\n/* \xC3\xA9 */\n</Style >&#233;"},
        {"<script>var s = '\xC3\xA9 </p>';</script>\xC3\xA9", "<script>var s = '\xC3\xA9 </p>';</script>&#233;"},
        {"<styles>\xC3\xA9</styles>", "<styles>&#233;</styles>"},
        {"<!-- \xC3\xA9 <p> --><![CDATA[\xC3\xA9]]><!DOCTYPE \xC3\xA9><?x \xC3\xA9?>\xC3\xA9",
         "<!-- \xC3\xA9 <p> --><![CDATA[\xC3\xA9]]><!DOCTYPE \xC3\xA9><?x \xC3\xA9?>&#233;"},
        {"<p d\xC3\xA9=1 \xC3\xA9>a < \xC3\xA9 <3</p>", "<p d\xC3\xA9=1 \xC3\xA9>a < &#233; <3</p>"},
        {"<title>\xC3\xA9</title><textarea>\xC3\xA9</textarea>", "<title>&#233;</title><textarea>&#233;</textarea>"},
        {"\xF0\x9F\x98\x8A<b>\xF0\x9F\x98\x8A</b>", "&#128522;<b>&#128522;</b>"},
        // Unclosed to the end: the construct runs on as the page would read it.
        {"<p title=\"\xC3\xA9", "<p title=\"&#233;"},
        {"<style>\xC3\xA9", "<style>\xC3\xA9"},
        {"<!-- \xC3\xA9", "<!-- \xC3\xA9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EscapeNonASCIIInHtml(QString::fromUtf8(c.Html)), QString::fromUtf8(c.Escaped)) << c.Html;
}
