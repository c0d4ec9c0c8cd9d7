#include "outlook/OutlookRTF.h"
#include "outlook/RTFHelper.h"
#include "outlook/RtfTestCompressor.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

} // namespace

// The two worked examples published with the compressed-RTF format.
TEST(CompressedRtf, DecodesThePublishedExamples)
{
    struct Case { const char *Hex; const char *Text; } cases[] = {
        {"2d0000002b0000004c5a4675f1c5c7a703000a0072637067313235423" "20af32068656c0900206277" "05b06c647d0a800fa0",
         "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n"},
        {"1a0000001c0000004c5a4675e2d44b51410004205758595a0d6e7d010eb0",
         "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}"},
    };
    for (const Case &c : cases) {
        const QByteArray data = Hex(c.Hex);
        qint64 need = 0;
        ASSERT_EQ(GetUncompressedRTFSize(data.constData(), data.size(), need), 1);
        EXPECT_EQ(need, qint64(std::strlen(c.Text)) + 2);
        bool ok = false;
        EXPECT_EQ(DecompressRTFBytes(data, &ok), QByteArray(c.Text));
        EXPECT_TRUE(ok);
    }
}

TEST(CompressedRtf, RoundTripsThroughTheTestCompressor)
{
    const QByteArray texts[] = {
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard Hello\\par}",
        QByteArray(5000, 'a') + "{\\rtf1 tail}",
        "",
    };
    for (const QByteArray &text : texts) {
        for (bool matches : {true, false}) {
            bool ok = false;
            EXPECT_EQ(DecompressRTFBytes(CompressRTFForTest(text, matches), &ok), text);
            EXPECT_TRUE(ok);
        }
    }
}

TEST(CompressedRtf, RefusesDamagedData)
{
    const QByteArray good = CompressRTFForTest("{\\rtf1 some text some text}");
    struct Case { const char *Name; QByteArray Data; } cases[] = {
        {"short header", good.left(15)},
        {"size mismatch", good + "x"},
        // A wrong checksum over data that does not end as its size says.
        {"crc mismatch, end mark lost", [&] { QByteArray d = good; d[d.size() - 2] = char(d[d.size() - 2] ^ 0x01); return d; }()},
        {"crc mismatch, data cut", [&] {
             QByteArray d = CompressRTFForTest("{\\rtf1 some text some text}", false);
             d.remove(20, 3);
             d[0] = char(d[0] - 3);
             return d;
         }()},
        {"unknown type", [&] { QByteArray d = good; d[8] = 'X'; return d; }()},
        {"huge raw size", [&] { QByteArray d = good; d[4] = d[5] = d[6] = char(0xFF); d[7] = 0x0F; return d; }()},
    };
    for (const Case &c : cases) {
        bool ok = true;
        EXPECT_TRUE(DecompressRTFBytes(c.Data, &ok).isEmpty()) << c.Name;
        EXPECT_FALSE(ok) << c.Name;
    }
    // A reference cut after its first byte, with a valid CRC over the cut body.
    QByteArray body = Hex("01ff");
    QByteArray cut(16, '\0');
    auto put = [&](int at, quint32 v) { for (int i = 0; i < 4; ++i) cut[at + i] = char((v >> (8 * i)) & 0xFF); };
    put(0, quint32(body.size() + 12));
    put(4, 10);
    put(8, 0x75465A4C);
    put(12, CompressedRTFCrc(body.constData(), body.size()));
    bool ok = true;
    DecompressRTFBytes(cut + body, &ok);
    EXPECT_FALSE(ok);
    // Output larger than the header's raw size is refused.
    QByteArray longer = CompressRTFForTest("{\\rtf1 abcdefgh}");
    longer[4] = 3;
    DecompressRTFBytes(longer, &ok);
    EXPECT_FALSE(ok);
}

// Writers that fill the checksum in wrongly: data that decodes cleanly, up to
// an end mark right where the header's size ends the text, is the text.
TEST(CompressedRtf, AWrongChecksumOverIntactDataIsRead)
{
    const QByteArray text = "{\\rtf1\\ansi\\ansicpg1252 Hello, hello, hello world}";
    for (const bool matches : {true, false}) {
        QByteArray data = CompressRTFForTest(text, matches);
        data[12] = char(data[12] ^ 0x5A);
        bool ok = false;
        EXPECT_EQ(DecompressRTFBytes(data, &ok), text) << matches;
        EXPECT_TRUE(ok);
    }
    // The published example with its checksum zeroed.
    QByteArray example = Hex("1a0000001c0000004c5a4675e2d44b51410004205758595a0d6e7d010eb0");
    example.replace(12, 4, QByteArray(4, '\0'));
    bool ok = false;
    EXPECT_EQ(DecompressRTFBytes(example, &ok), QByteArray("{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}"));
    EXPECT_TRUE(ok);
}

TEST(CompressedRtf, MelaIsStoredUncompressed)
{
    const QByteArray data = Hex("1100000005000000") + QByteArray("MELA") + Hex("00000000") + "{\\rtf";
    bool ok = false;
    EXPECT_EQ(DecompressRTFBytes(data, &ok), QByteArray("{\\rtf"));
    EXPECT_TRUE(ok);
}

TEST(EncapsulatedHtml, ExtractsTheHtmlOfTheTags)
{
    struct Case { const char *Rtf; const char *Html; } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag84 <br>}}", "<br>"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}\\htmlrtf {\\par }\\htmlrtf0 x}", "<p>x"},
        {"{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag1 <p>}caf\\'e9}", "<p>caf&#233;"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}\\u8217?s}", "<p>&#8217;s"},
        // The fallback of a Unicode character (one by default) is no text.
        {"{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag1 <p>}\\u8217\\'92}", "<p>&#8217;"},
        // Outside the basic plane: two UTF-16 units written negative, each
        // followed by its fallback, with or without a blank between.
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}TAK \\uc1\\u-10179?\\u-8694?}", "<p>TAK &#128522;"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}TAK \\u-10179 ?\\u-8694 ?}", "<p>TAK &#128522;"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}\\uc2\\u-10179\\'3f\\'3f\\u-8694\\'3f\\'3f.}", "<p>&#128522;."},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}\\uc0\\u233 x}", "<p>&#233;x"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}{\\uc3\\u8364}kept}", "<p>&#8364;kept"},
        // A half of a pair alone, or a number that is no UTF-16 unit.
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}\\u-10179?x\\u-8694?}", "<p>&#65533;x&#65533;"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}\\u99999999?\\u-40000?}", "<p>&#65533;&#65533;"},
        // Other keywords that start with the letter u are not characters.
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}\\ul x}", "<p>x"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}a\\par b\\tab c\\{d\\}}", "<p>a\r\nb   c{d}"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}{\\*\\mhtmltag1 {x}y}z}", "<p>z"},
        {"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <a href=\"\\\\\\\\srv\\\\x\">}}", "<a href=\"\\\\srv\\x\">"},
        {"{\\rtf1\\ansi\\fromhtml1 no tag at all}", ""},
    };
    for (const Case &c : cases) {
        QString text = QString::fromLatin1(c.Rtf);
        ExtractHTMLFromRTF(text);
        ASSERT_TRUE(text.startsWith(QLatin1String("<STYLE>\r\npre {\r\n"))) << c.Rtf;
        EXPECT_EQ(text.mid(text.indexOf(QLatin1String("</STYLE>\r\n")) + 10), QString::fromLatin1(c.Html)) << c.Rtf;
    }
}

TEST(EncapsulatedHtml, DecodesBytesInTheFontsCharset)
{
    // Font 1 is Cyrillic (charset 204 -> windows-1251); byte 0xE0 is U+0430 there.
    QString text = QString::fromLatin1(
        "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fcharset204 X;}}"
        "{\\*\\htmltag1 <p>}\\htmlrtf{\\f1\\htmlrtf0 \\'e0{\\*\\htmltag2 </p>}}");
    ExtractHTMLFromRTF(text);
    EXPECT_TRUE(text.endsWith(QLatin1String("<p>&#1072;</p>"))) << qPrintable(text);
}

TEST(EncapsulatedHtml, TurkishArabicAndBalticFontsUseTheirWindowsCodePages)
{
    struct Case { int CharSet; const char *Byte; int CodePoint; } cases[] = {
        {162, "fd", 0x0131}, // dotless i in windows-1254
        {178, "e1", 0x0644}, // lam in windows-1256
        {186, "e0", 0x0105}, // a with ogonek in windows-1257
    };
    for (const Case &c : cases) {
        QString text = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\fonttbl{\\f0\\fcharset0 Arial;}"
                                      "{\\f1\\fcharset%1 X;}}{\\*\\htmltag1 <p>}\\htmlrtf{\\f1\\htmlrtf0 \\'%2}")
                           .arg(c.CharSet)
                           .arg(QLatin1String(c.Byte));
        ExtractHTMLFromRTF(text);
        EXPECT_TRUE(text.endsWith(QStringLiteral("<p>&#%1;").arg(c.CodePoint))) << qPrintable(text);
    }
}

namespace {

// The text of an extracted page: the style block left out, character
// references read.
QString ExtractedText(const QByteArray &rtf)
{
    QString text = QString::fromLatin1(rtf);
    ExtractHTMLFromRTF(text);
    text = text.mid(text.indexOf(QLatin1String("</STYLE>\r\n")) + 10);
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype end = text.indexOf(u';', i);
        if (text.mid(i, 2) == QLatin1String("&#") && end > i) {
            const char32_t code = text.mid(i + 2, end - i - 2).toUInt();
            out += QString::fromUcs4(&code, 1);
            i = end + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The header of an encapsulated page as Outlook writes it in a Western
// locale: the document in windows-1252, one Cyrillic font (f4).
const char kOutlookHeader[] =
    "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\fbidis \\deff0{\\fonttbl\r\n"
    "{\\f0\\fswiss\\fcharset0 Arial;}\r\n{\\f1\\fmodern Courier New;}\r\n{\\f2\\fnil\\fcharset2 Symbol;}\r\n"
    "{\\f3\\fmodern\\fcharset0 Courier New;}\r\n{\\f4\\fswiss\\fcharset204 Calibri;}}\r\n"
    "{\\colortbl\\red0\\green0\\blue0;\\red5\\green99\\blue193;}\r\n"
    "\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n";

// "Привет" in windows-1251; read as windows-1252 it is "Ïðèâåò".
const char kHello[] = "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2";

QByteArray Page(const QByteArray &header, const QByteArray &body)
{
    return header + "{\\*\\htmltag19 <html>}\r\n{\\*\\htmltag64 <p>}" + body + "{\\*\\htmltag72 </p>}\r\n}";
}

} // namespace

// A font switch takes effect however RTF lets it be written: inside or
// outside \htmlrtf, in a group of its own or not, with blanks or other
// keywords around it; a group's end restores the font before it, and
// \plain the default font.
TEST(EncapsulatedHtml, FontSwitchesInEveryFormRTFAllows)
{
    const QByteArray b = kHello;
    const QString ru = QStringLiteral("Привет"), latin = QStringLiteral("Ïðèâåò");
    struct Case
    {
        QByteArray Body;
        QString Shown;
    } cases[] = {
        {"\\htmlrtf{\\f4\\htmlrtf0 " + b + "\\htmlrtf}\\htmlrtf0 ", ru},
        {"\\htmlrtf {\\f4\\htmlrtf0 " + b + "\\htmlrtf }\\htmlrtf0 ", ru},
        {"\\htmlrtf {\\f4\\lang1049 \\htmlrtf0 " + b + "\\htmlrtf }\\htmlrtf0 ", ru},
        {"\\htmlrtf1 {\\f4 \\htmlrtf0 " + b + "\\htmlrtf1 }\\htmlrtf0 ", ru},
        {"{\\f4 " + b + "}", ru},
        {"{\\f4\\fs22 " + b + "}", ru},
        {"\\f4 " + b + "\\f0 " + b, ru + latin},
        {"\\f4\\'cf\\'f0\\'e8\\f0\\'e2", QStringLiteral("Приâ")},
        {"{\\f4 " + b + "}" + b, ru + latin},
        {"\\htmlrtf \\f4\\htmlrtf0 " + b, ru},
        {"\\htmlrtf {\\f4\\htmlrtf0 " + b + "\\htmlrtf }\\htmlrtf0 " + b, ru + latin},
        {"\\htmlrtf {\\f4\\htmlrtf0 {\\f0 " + b + "}" + b + "\\htmlrtf }\\htmlrtf0 ", latin + ru},
        {"{\\f4 x\\plain " + b + "}", QStringLiteral("x") + latin},
        {"\\htmlrtf {\\f4\\htmlrtf0 {\\*\\htmltag84 <b>}" + b + "{\\*\\htmltag92 </b>}\\htmlrtf }\\htmlrtf0 ",
         QStringLiteral("<b>") + ru + QStringLiteral("</b>")},
        // Groups that end early (an empty tag, an ignored destination) give
        // back the font of the group around them.
        {"{\\f4 " + b + "{\\*\\htmltag0 }" + b + "}" + b, ru + ru + latin},
        {"{\\f4 " + b + "{\\*\\mhtmltag0 <x>}" + b + "}" + b, ru + ru + latin},
        // \htmlrtf ends with the group it began in.
        {"{\\htmlrtf dropped\\par }kept", QStringLiteral("kept")},
        // The count of fallback characters, set where nothing is copied.
        {"\\htmlrtf {\\uc2\\htmlrtf0 \\u1055\\'3f\\'3fx\\htmlrtf }\\htmlrtf0 ", QStringLiteral("Пx")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtractedText(Page(kOutlookHeader, c.Body)).toStdString(),
                  (QStringLiteral("<html><p>") + c.Shown + QStringLiteral("</p>")).toStdString())
            << c.Body.constData();
}

// The fonts come from the whole font table, in any form RTF gives it, and
// the text before the first switch is in the default font.
TEST(EncapsulatedHtml, FontTablesAndDefaultsAsRTFWritesThem)
{
    const QByteArray b = kHello;
    QByteArray manyFonts;
    for (int f = 10; f < 50; ++f)
        manyFonts += "{\\f" + QByteArray::number(f) + "\\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}"
                     "Times New Roman;}\r\n";
    const QByteArray tail = "{\\colortbl\\red0\\green0\\blue0;}\r\n\\uc1\\pard\\plain\\deftab360 ";
    struct Case
    {
        const char *Name;
        QByteArray Header;
        QByteArray Body;
    } cases[] = {
        {"entries without groups", "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl\\f0\\fswiss\\fcharset0 Arial;"
                                   "\\f4\\fswiss\\fcharset204 Calibri;}" + tail + "\\f0 ", "{\\f4 " + b + "}"},
        {"the font's code page", "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}"
                                 "{\\f4\\fnil\\cpg1251 Calibri;}}" + tail + "\\f0 ", "{\\f4 " + b + "}"},
        {"a long font table", "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}\r\n" +
                                  manyFonts + "{\\f4\\fswiss\\fcharset204 Calibri;}}" + tail + "\\f0 ",
         "{\\f4 " + b + "}"},
        {"the default charset is the document's", "{\\rtf1\\ansi\\ansicpg1251\\fromhtml1 \\deff0{\\fonttbl"
                                                  "{\\f0\\fcharset0 Arial;}{\\f4\\fcharset1 Calibri;}}" + tail,
         "{\\f4 " + b + "}"},
        {"the default font", "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff4{\\fonttbl{\\f0\\fcharset0 Arial;}"
                             "{\\f4\\fcharset204 Calibri;}}" + tail, b},
        {"a switch before the first tag", "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}"
                                          "{\\f4\\fcharset204 Calibri;}}" + tail + "\\f4\\fs24 ", b},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtractedText(Page(c.Header, c.Body)).toStdString(), "<html><p>Привет</p>") << c.Name;
    // A font of the document's charset under a Cyrillic document: Western
    // text of a font that says so stays Western.
    EXPECT_EQ(ExtractedText(Page("{\\rtf1\\ansi\\ansicpg1251\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}"
                                 "{\\f4\\fcharset1 Calibri;}}" + tail,
                                 "{\\f0 " + b + "}"))
                  .toStdString(),
              "<html><p>Ïðèâåò</p>");
}

namespace {

// A document whose text is Japanese in windows-932 (Shift_JIS), with a
// Cyrillic font beside it, as a Japanese Outlook writes it.
const char kJapaneseHeader[] =
    "{\\rtf1\\ansi\\ansicpg932\\fromhtml1 \\deff0{\\fonttbl\r\n"
    "{\\f0\\fswiss\\fcharset128 MS PGothic;}\r\n{\\f1\\fswiss\\fcharset204 Arial;}}\r\n"
    "{\\colortbl\\red0\\green0\\blue0;}\r\n\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n";
// A Western document with a Japanese font (charset 128) and a Cyrillic one.
const char kWesternHeader[] =
    "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl\r\n"
    "{\\f0\\fswiss\\fcharset0 Arial;}\r\n{\\f1\\fswiss\\fcharset204 Arial;}\r\n"
    "{\\f5\\fnil\\fcharset128 MS Gothic;}}\r\n"
    "{\\colortbl\\red0\\green0\\blue0;}\r\n\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n";

// The same document for the RTF reader: no HTML carried in it.
QString PlainDocument(QByteArray header, const QByteArray &body)
{
    header.replace("\\fromhtml1 ", "");
    return QString::fromLatin1(header + body + "\\par }");
}

} // namespace

// Text as RTF writers spell it: a double-byte character whose second byte is
// a plain character (a letter, an escaped brace or backslash), control words
// the HTML does not use, control symbols. The HTML carried in RTF reads it
// as the RTF reader reads the same RTF.
TEST(EncapsulatedHtml, ReadsTextAsTheRtfReaderDoes)
{
    // 日本語のテスト表示: テ ス ト end in "e", "X", "g"; 本 in "{", 表 in "\".
    const QByteArray japanese = "\\'93\\'fa\\'96\\{\\'8c\\'ea\\'82\\'cc\\'83e\\'83X\\'83g\\'95\\\\\\'8e\\'a6";
    const QString japaneseText = QStringLiteral("日本語のテスト表示");
    struct Case
    {
        const char *Header;
        QByteArray Body;
        QString Shown;
    } cases[] = {
        {kJapaneseHeader, japanese, japaneseText},
        {kWesternHeader, "{\\f5 " + japanese + "}", japaneseText},
        {kWesternHeader, "\\htmlrtf {\\f5\\htmlrtf0 " + japanese + "\\htmlrtf }\\htmlrtf0 ", japaneseText},
        {kJapaneseHeader, "{\\f1\\lang1049 " + QByteArray(kHello) + "}", QStringLiteral("Привет")},
        {kWesternHeader, "{\\f1\\lang1049\\langfe1041\\loch\\hich\\dbch " + QByteArray(kHello) + "}",
         QStringLiteral("Привет")},
        {kWesternHeader, "{\\b\\i\\ul Hello}", QStringLiteral("Hello")},
        {kWesternHeader, "{\\cf1\\highlight2\\strike0\\ulnone\\kerning0\\expnd-2 Hello}", QStringLiteral("Hello")},
        {kWesternHeader, "a\\~b\\-c\\_d", QStringLiteral("a\u00A0bc\u2011d")},
        {kWesternHeader, "\\bullet  x\\emdash y", QStringLiteral("\u2022 x\u2014y")},
        {kWesternHeader, "{\\*\\bkmkstart note}x{\\*\\bkmkend note}", QStringLiteral("x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Body.constData());
        EXPECT_EQ(ExtractedText(Page(c.Header, c.Body)).toStdString(),
                  (QStringLiteral("<html><p>") + c.Shown + QStringLiteral("</p>")).toStdString());
        EXPECT_EQ(RTFToText(PlainDocument(c.Header, c.Body)).trimmed().toStdString(), c.Shown.toStdString());
    }
}
