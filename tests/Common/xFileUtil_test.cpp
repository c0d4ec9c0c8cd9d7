/*
 * Exercises a wide set of helper routines: rectangle and size arithmetic, colours, text and markup
 * conversion, window styles, and above all paths, folders and temporary files. Many tests walk a
 * table of inputs with expected results and print the input when a row fails. The disk tests build
 * their files in a QTemporaryDir or use the private folder that GetRunTempDir gives. Some tests
 * change state the whole process shares, such as the default locale, the colour hook, the main
 * form and TMPDIR, and they have to undo this before they end, or later tests would start from
 * other values.
 */
#include "xFileUtil.h"

#include <QLocale>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "xDateFormat.h"
#include "UndeletableEntries.h"
#include "FileNameBytes.h"
#include "RawNameFiles.h"
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Sets the user's locale for one test and puts the old one back.
class LocaleGuard
{
public:
    // FOld takes the current default in the initializer list, before the body replaces it; the
    // other way round the guard would put back its own locale. Two guards in one function work
    // because locals are destroyed in reverse order, so the German one gives back English and the
    // English one the first default.
    explicit LocaleGuard(const QLocale &loc) : FOld(QLocale()) { QLocale::setDefault(loc); }
    ~LocaleGuard() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

} // namespace

// GoogleTest finds PrintTo through the namespace of the printed type, so for QString it has to
// stand at global scope and not in the unnamed namespace. With it a failed comparison shows the
// text in quotes.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// ---------------------------------------------------------------------------
// Rectangles and numbers

TEST(GeneralRoutines, RectangleArithmetic)
{
    // Rect takes the left, top, right and bottom edges, so the width is 11 - 1 = 10 and the height
    // 22 - 2 = 20. Offsetting keeps the size, while inflating by (1, 2) moves all four edges
    // outwards and so adds 2 to the width and 4 to the height.
    TRect r = Rect(1, 2, 11, 22);
    EXPECT_EQ(RectWidth(r), 10);
    EXPECT_EQ(HeightOfRect(r), 20);
    OffsetRectBy(r, 5, -2);
    EXPECT_EQ(r, Rect(6, 0, 16, 20));
    InflateRectBy(r, 1, 2);
    EXPECT_EQ(r, Rect(5, -2, 17, 22));
    int a = 1, b = 2;
    SwapInt(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
}

TEST(GeneralRoutines, FloatSignAndMulDiv64)
{
    EXPECT_EQ(FloatSign(2.5), 1);
    EXPECT_EQ(FloatSign(-0.1), -1);
    EXPECT_EQ(FloatSign(0.0), 0);
    // NaN is neither zero nor below it, and the sign expected for it is 1, not 0.
    EXPECT_EQ(FloatSign(std::nan("")), 1);
    // A zero divisor gives 0 instead of a crash. In the next row 21 / 2 is 10.5 and comes back as
    // 10, not rounded up to 11.
    EXPECT_EQ(MulDiv64(10, 20, 0), 0);
    EXPECT_EQ(MulDiv64(7, 3, 2), 10);
    // The product does not fit in 64 bits but the quotient does.
    const qint64 big = std::numeric_limits<qint64>::max() / 2;
    // big is 2^62 - 1, an odd number, so both big * 4 / 8 and big / 2 end in a half; both drop it
    // and give 2^61 - 1.
    EXPECT_EQ(MulDiv64(big, 4, 8), big / 2);
}

TEST(GeneralRoutines, FitRect)
{
    // Without Cover the content is scaled to lie wholly inside the box: 200x100 in 100x100 becomes
    // 100x50, with 25 left above and below. With Cover it fills the box and spills over: the
    // height fits, the width stays 200, and 50 sticks out on either side. A side that would shrink
    // to nothing is one pixel and starts at the middle, as 25 of 50.
    struct Case
    {
        bool Cover, Force;
        int W, H, w, h;
        TRect Expected;
    } cases[] = {
        {false, false, 100, 100, 200, 100, Rect(0, 25, 100, 75)},
        {true, false, 100, 100, 200, 100, Rect(-50, 0, 150, 100)},
        {false, false, 100, 100, 40, 20, Rect(30, 40, 70, 60)}, // smaller content keeps its size
        {false, true, 100, 100, 40, 20, Rect(0, 25, 100, 75)},  // force scales it up
        {false, false, 100, 50, 1000, 1, Rect(0, 25, 100, 26)}, // a height below 1 becomes 1
        {false, false, 10, 10, 0, 50, Rect(5, 0, 6, 10)},       // zero width does not divide by 0
        {true, false, 10, 10, 0, 50, Rect(0, 5, 10, 6)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FitRect(c.Cover, c.Force, c.W, c.H, c.w, c.h), c.Expected)
            << c.W << "x" << c.H << " " << c.w << "x" << c.h << " cover " << c.Cover;
}

TEST(GeneralRoutines, RectangleAndSizeTexts)
{
    EXPECT_EQ(RectToStr(Rect(1, -2, 3, 4)), QStringLiteral("[1,-2,3,4]"));
    const TRect def = Rect(9, 9, 9, 9);
    // The rows follow one rule: the first three numbers count only when a comma comes after them,
    // and the fourth is all that is left. So "1,2" sets just the left edge and "5" sets nothing. A
    // part that is no number keeps the default's value in its place.
    struct Case
    {
        const char *Text;
        TRect Expected;
    } cases[] = {
        {"[1, 2, 3, 4]", Rect(1, 2, 3, 4)},
        {"(1,2,3,4)", Rect(1, 2, 3, 4)},
        {"{ -5 ,6,7, 8 }", Rect(-5, 6, 7, 8)},
        {"1,2", Rect(1, 9, 9, 9)},
        {"5", def},
        {"1,x,3,4", Rect(1, 9, 3, 4)},
        {"1,2,3,4,5", Rect(1, 2, 3, 9)},          // the rest "4,5" is not a number
        {"[1,2,3,12345678901]", Rect(1, 2, 3, 1234567890)}, // 10 characters at most
        {"[1,2,3,4)", Rect(1, 2, 3, 4)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StrToRectDef(QString::fromLatin1(c.Text), def), c.Expected) << c.Text;
    // StrToRect fills what it cannot read with 0. The line after it checks that RectToStr writes a
    // form that StrToRectDef reads back, negative edges included.
    EXPECT_EQ(StrToRect(QStringLiteral("1,2")), Rect(1, 0, 0, 0));
    EXPECT_EQ(StrToRectDef(RectToStr(Rect(-1, 2, -3, 4)), def), Rect(-1, 2, -3, 4));

    // The two defaults differ so that the test shows which one is used. Text without a lower-case
    // x is read as one number for both sides; if that fails, both sides take the second default,
    // which gives {22, 22} and not {11, 22}.
    const TPoint d{11, 22};
    EXPECT_EQ(StrToSizeDef(QStringLiteral("640x480"), d), (TPoint{640, 480}));
    EXPECT_EQ(StrToSizeDef(QStringLiteral(" 300 "), d), (TPoint{300, 300}));
    EXPECT_EQ(StrToSizeDef(QStringLiteral("a x 7"), d), (TPoint{11, 7}));
    EXPECT_EQ(StrToSizeDef(QStringLiteral("abc"), d), (TPoint{22, 22}));
    EXPECT_EQ(StrToSizeDef(QStringLiteral("5X6"), d), (TPoint{22, 22})); // only a lower-case x splits
}

TEST(GeneralRoutines, StrToFloatAnySep)
{
    // Either '.' or ',' is the decimal mark, and blanks are dropped even inside the number.
    // Grouping is not understood, so text with two separators returns the default instead of a
    // guess.
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral("1,5"), -1), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral(" 2 .25"), -1), 2.25);
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral("1.000,5"), -1), -1); // two separators
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral("abc"), 7), 7);
    // In German the locale's own decimal mark is ',' and '.' groups thousands, so a parser that
    // asked the locale would misread "3.5".
    LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral("3.5"), -1), 3.5);
}

// ---------------------------------------------------------------------------
// Sizes

TEST(GeneralRoutines, FormatFileSize)
{
    // The marks for thousands and decimals come from the default locale, so it is fixed here;
    // otherwise the expected texts would depend on the machine.
    LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Small decides how soon a larger unit is taken. With it, 1536 bytes already read as 1.50 KB;
    // without it, a unit is kept until the number reaches 1024 times 1024, so 1,048,575 is still
    // in bytes, 5 MB reads 5,120.00 KB and 3 TB reads 3,072.00 GB. Plain byte counts have no
    // decimals and no unit, and a negative size is written as one.
    struct Case
    {
        bool Small;
        qint64 Size;
        const char *Text;
    } cases[] = {
        {true, 1023, "1,023"},
        {true, 1536, "1.50 KB"},
        {true, 5 * 1048576LL, "5.00 MB"},
        {false, 1536, "1,536"},
        {false, 5 * 1048576LL, "5,120.00 KB"},
        {false, 1048575, "1,048,575"},
        {false, 3 * 1073741824LL, "3,072.00 MB"},
        {false, 3 * 1099511627776LL, "3,072.00 GB"},
        {true, 1152, "1.13 KB"}, // exactly 1.125: the half goes away from zero
        {true, 1029, "1.00 KB"},
        {true, 0, "0"},
        {true, -5000, "-5,000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatFileSize(c.Small, c.Size), QString::fromLatin1(c.Text)) << c.Size;

    LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatFileSize(true, 1536), QStringLiteral("1,50 KB"));
    EXPECT_EQ(FormatFileSize(true, 1023), QStringLiteral("1.023"));
}

TEST(GeneralRoutines, ParseFileSize)
{
    LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    // The parser takes what it can and stops at the first unit, so "0.5k and 3M" is 512. A minus
    // sign is ignored, and a second decimal point is dropped: "1.2.3K" is read as 1.23 * 1024 =
    // 1259.52 and cut to 1259. Text without a number gives 0, and a size too large for 64 bits
    // gives the largest value instead of wrapping.
    struct Case
    {
        const char *Text;
        qint64 Bytes;
    } cases[] = {
        {"10k", 10240},         {"3 GB", 3221225472LL}, {"abc", 0},       {"1.5 MB", 1572864},
        {"2,048", 2048},        {"512", 512},           {"1.2.3K", 1259}, {"7b", 7},
        {"0.5k and 3M", 512},   {"-4K", 4096},          {"", 0},          {"99999999999 G", std::numeric_limits<qint64>::max()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseFileSize(QString::fromLatin1(c.Text)), c.Bytes) << c.Text;

    // The comma that grouped thousands in "2,048" is the decimal mark here: 1.5 * 1024 = 1536.
    LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ParseFileSize(QStringLiteral("1,5 KB")), 1536);
}

// ---------------------------------------------------------------------------
// Colours and drawing

TEST(GeneralRoutines, HSLRoundTripsAndGreys)
{
    // All three parts are fractions and not degrees or percentages: red has hue 0, blue 2/3, and a
    // pure colour has lightness 0.5.
    double h, s, l;
    RGBToHSL(RGBToColor(255, 0, 0), h, s, l);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(l, 0.5);
    RGBToHSL(RGBToColor(0, 0, 255), h, s, l);
    EXPECT_NEAR(h, 2.0 / 3, 1e-12);
    RGBToHSL(RGBToColor(128, 128, 128), h, s, l);
    // A grey has no hue, which is marked by -1 together with saturation 0, and HSLToRGB has to
    // take that pair back. On the way back 0.5 * 255 = 127.5 is rounded up to 128.
    EXPECT_EQ(h, -1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(HSLToRGB(-1, 0, 0.5), RGBToColor(128, 128, 128));

    // These colours must come back exactly and not just nearly. Two of them lie one or two steps
    // from white and black, where a small rounding error would show as another colour.
    for (TColor c : {RGBToColor(12, 200, 99), RGBToColor(250, 128, 3), RGBToColor(1, 2, 3),
                     RGBToColor(255, 255, 254), RGBToColor(77, 0, 160)}) {
        RGBToHSL(c, h, s, l);
        EXPECT_EQ(HSLToRGB(h, s, l), c) << std::hex << c;
    }
    // Pure red has lightness 0.5, so a factor of 5 would give 2.5; it is held at 1, which is
    // white. A factor of 0 gives black, and halving a dark red keeps its hue.
    EXPECT_EQ(ScaleColorLightness(RGBToColor(255, 0, 0), 0), RGBToColor(0, 0, 0));
    EXPECT_EQ(ScaleColorLightness(RGBToColor(255, 0, 0), 5), RGBToColor(255, 255, 255));
    EXPECT_EQ(ScaleColorLightness(RGBToColor(200, 0, 0), 0.5), RGBToColor(100, 0, 0));
}

TEST(GeneralRoutines, SystemColoursResolveThroughTheHook)
{
    // The high byte FF marks the value as an index into the system colours, here 5, and not as a
    // plain colour. Without a hook such a value resolves to 0; a plain colour passes through
    // unchanged. The hook outlives the test if it is not cleared, so it is set to null again.
    const TColor systemWindow = TColor(0xFF000005);
    EXPECT_EQ(ColorToRGB(systemWindow), 0);
    SetSystemColorHook([](int index) { return index == 5 ? RGBToColor(1, 2, 3) : 0; });
    EXPECT_EQ(ColorToRGB(systemWindow), RGBToColor(1, 2, 3));
    SetSystemColorHook(nullptr);
    EXPECT_EQ(ColorToRGB(RGBToColor(9, 8, 7)), RGBToColor(9, 8, 7));
}

namespace {
// Paints nothing; it keeps each fill in the order of the calls, so that a test can check the edges
// and the colour of every band.
struct RecordingCanvas : IFillCanvas
{
    std::vector<std::pair<TRect, TColor>> Fills;
    void FillRect(const TRect &r, TColor c) override { Fills.emplace_back(r, c); }
};
} // namespace

TEST(GeneralRoutines, GradientFillRectBands)
{
    const TColor black = RGBToColor(0, 0, 0), white = RGBToColor(255, 255, 255);
    RecordingCanvas canvas;
    // 255 bands are asked for, but the rectangle has only 10 rows, so each row becomes one band.
    // Ten bands have nine steps between them, which makes the first and the last exactly the two
    // end colours.
    GradientFillRect(canvas, Rect(0, 0, 50, 10), black, 255, 0, white);
    ASSERT_EQ(canvas.Fills.size(), 10u);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(canvas.Fills[k].first, Rect(0, k, 50, k + 1));
    EXPECT_EQ(canvas.Fills.front().second, black);
    EXPECT_EQ(canvas.Fills.back().second, white);
    EXPECT_EQ(canvas.Fills[1].second, RGBToColor(28, 28, 28)); // 255 * 1 / 9 rounded

    // Left to right, reversed, 3 bands over 10 pixels: bands of 3, the last
    // pixel filled with the end colour.
    canvas.Fills.clear();
    GradientFillRect(canvas, Rect(5, 0, 15, 4), black, 3, 3, white);
    ASSERT_EQ(canvas.Fills.size(), 4u);
    EXPECT_EQ(canvas.Fills[0], std::make_pair(Rect(5, 0, 8, 4), white));
    // 255 + MulDiv(-255, 1, 2): -127.5 rounds away from zero.
    EXPECT_EQ(canvas.Fills[1], std::make_pair(Rect(8, 0, 11, 4), RGBToColor(127, 127, 127)));
    EXPECT_EQ(canvas.Fills[2], std::make_pair(Rect(11, 0, 14, 4), black));
    EXPECT_EQ(canvas.Fills[3], std::make_pair(Rect(14, 0, 15, 4), black));

    canvas.Fills.clear();
    GradientFillRect(canvas, Rect(0, 0, 0, 10), black, 5, 0, white);
    EXPECT_TRUE(canvas.Fills.empty());
    // A single band has no step to divide the colour range by, and it takes the start colour. The
    // empty rectangle before it must not reach the canvas at all.
    GradientFillRect(canvas, Rect(0, 0, 4, 4), black, 1, 0, white);
    ASSERT_EQ(canvas.Fills.size(), 1u);
    EXPECT_EQ(canvas.Fills[0], std::make_pair(Rect(0, 0, 4, 4), black));
}

// ---------------------------------------------------------------------------
// Text

TEST(GeneralRoutines, HTMLDecode)
{
    // Names are matched by letter case, so &AMP; stays, and so does &apos;. A number is decimal,
    // or hexadecimal after x, X or $, and may lack its semicolon at the end of the text: "&#66" is
    // B. A reference that names no character is left as it is written and not dropped, so no text
    // is lost.
    struct Case
    {
        QString In, Out;
    } cases[] = {
        {QStringLiteral("a&amp;b&#65;&#x42;&lt;c&gt;&apos;"), QStringLiteral("a&bAB<c>&apos;")},
        {QStringLiteral("&#128512;"), QStringLiteral(u"\U0001F600")},
        {QStringLiteral("&#x1F600;x"), QStringLiteral(u"\U0001F600x")},
        {QStringLiteral("&#$41;&#X41;"), QStringLiteral("AA")},
        {QStringLiteral("a&nbsp;b&quot;"), QStringLiteral("a b\"")},
        {QStringLiteral("&#66"), QStringLiteral("B")},
        {QStringLiteral("&#zz;"), QStringLiteral("&#zz;")},
        {QStringLiteral("&#1114112;"), QStringLiteral("&#1114112;")}, // beyond Unicode
        {QStringLiteral("&#0;"), QStringLiteral("&#0;")},
        {QStringLiteral("&&amp;"), QStringLiteral("&&amp;")}, // the & after & is skipped with it
        {QStringLiteral("x&"), QStringLiteral("x&")},
        {QStringLiteral("&AMP;"), QStringLiteral("&AMP;")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HTMLDecode(c.In), c.Out) << c.In.toStdString();
}

TEST(GeneralRoutines, HTMLEncodeAndToText)
{
    // By default even '-' and '.' become references, while the blank, '/', ';' and '=' pass as
    // they are. With heKeepMarkup the angle brackets are left alone, for text that is already
    // markup.
    EXPECT_EQ(HTMLEncode(QStringLiteral("a-b.c")), QStringLiteral("a&#45;b&#46;c"));
    EXPECT_EQ(HTMLEncode(QStringLiteral("<x>"), heKeepMarkup), QStringLiteral("<x>"));
    EXPECT_EQ(HTMLEncode(QStringLiteral("<\"&>")), QStringLiteral("&lt;&quot;&amp;&gt;"));
    EXPECT_EQ(HTMLEncode(QStringLiteral(u"Az 09/;=\u00E9\u4F60")), QStringLiteral("Az 09/;=&#233;&#20320;"));
    // Three control characters with three fates: 1 is dropped, the tab is kept as a reference, and
    // 0 ends the text, so the "d" after it is lost.
    QString withControls = QStringLiteral("a") + QChar(1) + QStringLiteral("b") + QChar(9)
                           + QStringLiteral("c") + QChar(0) + QStringLiteral("d");
    EXPECT_EQ(HTMLEncode(withControls), QStringLiteral("ab&#9;c"));
    // A character beyond the basic plane is one reference and decodes back.
    const QString emoji = QStringLiteral(u"\U0001F600");
    EXPECT_EQ(HTMLEncode(emoji), QStringLiteral("&#128512;"));
    const QString mixed = QStringLiteral(u"x<\u00E9\U0001F600&y");
    EXPECT_EQ(HTMLDecode(HTMLEncode(mixed)), mixed);

    // Tags go and the text between them stays, joined without a blank; references in that text are
    // decoded.
    EXPECT_EQ(HTMLToText(QStringLiteral("a<b>c</b>d")), QStringLiteral("acd"));
    EXPECT_EQ(HTMLToText(QStringLiteral("<p>x &amp; y</p>")), QStringLiteral("x & y"));
    EXPECT_EQ(HTMLToText(QString()), QString());
}

TEST(GeneralRoutines, UnquoteAndUtf8)
{
    // Text is only unquoted when it begins with the quote. A doubled quote inside stands for one,
    // whatever follows the closing quote is dropped, and a missing closing quote lets the text run
    // to its end.
    EXPECT_EQ(UnquoteStr(QStringLiteral("\"a \"\"b\"\" c\" rest"), QLatin1Char('"')),
              QStringLiteral("a \"b\" c"));
    EXPECT_EQ(UnquoteStr(QStringLiteral("'open"), QLatin1Char('\'')), QStringLiteral("open"));
    EXPECT_EQ(UnquoteStr(QStringLiteral("plain"), QLatin1Char('"')), QStringLiteral("plain"));
    EXPECT_EQ(UnquoteStr(QStringLiteral("\"\""), QLatin1Char('"')), QString());

    EXPECT_EQ(StrToUTF8(QStringLiteral(u"\u00E9x")), QByteArray("\xC3\xA9x"));
    // The conversion stops at a zero character, as for a C string, so "cd" is lost.
    EXPECT_EQ(StrToUTF8(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), QByteArray("ab"));
}

TEST(GeneralRoutines, DelimitedParts)
{
    // Every delimiter starts another part, so parts may be empty: "a,,b;c" has four, the second of
    // them empty, and a lone "," has two. Only empty text has none. Parts are numbered from 0, and
    // an index outside the range gives an empty string, which looks like an empty part; only the
    // count tells them apart.
    const TCharSet delims{u',', u';'};
    EXPECT_EQ(CountDelimitedParts(QString(), delims), 0);
    EXPECT_EQ(CountDelimitedParts(QStringLiteral("a"), delims), 1);
    EXPECT_EQ(CountDelimitedParts(QStringLiteral("a,,b;c"), delims), 4);
    EXPECT_EQ(CountDelimitedParts(QStringLiteral(","), delims), 2);
    EXPECT_EQ(ExtractDelimitedPart(0, QStringLiteral("a,,b;c"), delims), QStringLiteral("a"));
    EXPECT_EQ(ExtractDelimitedPart(1, QStringLiteral("a,,b;c"), delims), QString());
    EXPECT_EQ(ExtractDelimitedPart(2, QStringLiteral("a,,b;c"), delims), QStringLiteral("b"));
    EXPECT_EQ(ExtractDelimitedPart(3, QStringLiteral("a,,b;c"), delims), QStringLiteral("c"));
    EXPECT_EQ(ExtractDelimitedPart(4, QStringLiteral("a,,b;c"), delims), QString());
    EXPECT_EQ(ExtractDelimitedPart(-1, QStringLiteral("a"), delims), QString());
    // A character above 255 is never a delimiter, whatever its low byte.
    EXPECT_EQ(CountDelimitedParts(QStringLiteral(u"a\u012Cb"), delims), 1);
}

TEST(GeneralRoutines, PosTextFrom)
{
    // Positions count from 1, and 0 means not found. In "xxabcabc" the matches stand at 3 and 6,
    // so a search from 4 gives 6 and one from 7 gives 0. A start of 0, a start beyond the end and
    // an empty search text also give 0. Letter case is ignored for accented and Cyrillic letters
    // too.
    struct Case
    {
        QString Sub, S;
        int Start, Pos;
    } cases[] = {
        {QStringLiteral("ABC"), QStringLiteral("xxabcabc"), 4, 6},
        {QStringLiteral("ABC"), QStringLiteral("xxabcabc"), 1, 3},
        {QStringLiteral("abc"), QStringLiteral("xxabcabc"), 7, 0},
        {QStringLiteral("a"), QStringLiteral("a"), 0, 0},
        {QStringLiteral("a"), QString(), 1, 0},
        {QString(), QStringLiteral("abc"), 1, 0},
        {QStringLiteral(u"\u00C9T\u00C9"), QStringLiteral(u"l'\u00E9t\u00E9"), 1, 3},
        {QStringLiteral(u"\u0416"), QStringLiteral(u"\u0436\u0436"), 2, 2},
        {QStringLiteral("c"), QStringLiteral("abc"), 99, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PosTextFrom(c.Sub, c.S, c.Start), c.Pos) << c.Sub.toStdString() << " in " << c.S.toStdString();
}

TEST(GeneralRoutines, CodePagesOfLocalesAndFits)
{
    // The answer is a page number as text. Language and region both count, as the two Chinese rows
    // show, and an encoding after the dot is ignored. The "C" locale falls back to 1252, while a
    // language without an ANSI page gives an empty string, which callers have to expect.
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("en_US")), QStringLiteral("1252"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("ru_RU.UTF-8")), QStringLiteral("1251"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("zh_CN")), QStringLiteral("936"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("zh_TW")), QStringLiteral("950"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("ja_JP")), QStringLiteral("932"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("C")), QStringLiteral("1252"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("hi_IN")), QString());
    // The tests run in the C locale, whose ANSI code page is 1252.
    EXPECT_EQ(GetDefaultAnsiCodePage(), QStringLiteral("1252"));

    // True only when the default page, 1252 here, cannot hold the text and page 936 can. ASCII
    // fails the first condition and Thai the second.
    EXPECT_TRUE(NeedsCodePage936(QStringLiteral(u"\u4F60\u597D")));
    EXPECT_FALSE(NeedsCodePage936(QStringLiteral("plain ascii")));  // 1252 holds it
    EXPECT_TRUE(NeedsCodePage936(QStringLiteral(u"\u0416")));        // GBK holds Cyrillic
    EXPECT_FALSE(NeedsCodePage936(QStringLiteral(u"\u0E01")));       // Thai: not in 936
    EXPECT_TRUE(FitsCodePage(QStringLiteral(u"\u0416"), 1251));
    EXPECT_FALSE(FitsCodePage(QStringLiteral(u"caf\u00E9"), 1251));
}

// ---------------------------------------------------------------------------
// Windows

namespace {
// Keeps the window's state in plain flags and logs the calls that change it, so that a test can
// check their order and not only the end state. Questions about the state are not logged.
struct FakeWindow : IAppWindow
{
    bool Minimized = false, Visible = false, Button = false;
    QStringList Calls;
    bool IsMinimized() const override { return Minimized; }
    bool IsVisible() const override { return Visible; }
    bool HasTaskBarButton() const override { return Button; }
    void SetTaskBarButton(bool on) override { Button = on; Calls << QStringLiteral("style"); }
    void Hide() override { Visible = false; Calls << QStringLiteral("hide"); }
    void ShowNormal() override { Visible = true; Calls << QStringLiteral("show"); }
    void ShowMinimized() override { Minimized = Visible = true; Calls << QStringLiteral("minimized"); }
};
} // namespace

TEST(GeneralRoutines, SetAppWindowStyle)
{
    FakeWindow w;
    w.Visible = true;
    // The second argument is the taskbar button wanted, the third whether a visible window is
    // shown again. The window has to be hidden before its style changes and shown after it, so the
    // order of the three calls matters.
    SetAppWindowStyle(w, true, true);
    EXPECT_EQ(w.Calls, (QStringList{"hide", "style", "show"}));
    w.Calls.clear();
    SetAppWindowStyle(w, true, true); // no change, nothing happens
    EXPECT_TRUE(w.Calls.isEmpty());

    // A window that was not visible only gets its new style; showing it would make it appear
    // unasked.
    FakeWindow hidden;
    SetAppWindowStyle(hidden, true, true);
    EXPECT_EQ(hidden.Calls, (QStringList{"style"}));

    // A minimized window goes back to being minimized even though the third argument is false;
    // otherwise it would be left hidden, with nothing for the user to restore.
    FakeWindow minimized;
    minimized.Minimized = true;
    minimized.Button = true;
    SetAppWindowStyle(minimized, false, false);
    EXPECT_EQ(minimized.Calls, (QStringList{"hide", "style", "minimized"}));

    // Visible, but the caller does not want it shown again: it stays hidden after the change.
    FakeWindow quiet;
    quiet.Visible = true;
    SetAppWindowStyle(quiet, true, false);
    EXPECT_EQ(quiet.Calls, (QStringList{"hide", "style"}));
}

TEST(GeneralRoutines, SetMainForm)
{
    // The first object lives on the heap so that it can be destroyed while it is still the main
    // form; GetMainForm must then return null and not a dangling pointer. Without the second
    // argument a later call does not replace a form already set. The last call clears the setting
    // for the tests that follow.
    auto first = std::make_unique<QObject>();
    QObject second;
    SetMainForm(first.get());
    SetMainForm(&second);
    EXPECT_EQ(GetMainForm(), first.get());
    SetMainForm(&second, true);
    EXPECT_EQ(GetMainForm(), &second);
    SetMainForm(first.get(), true);
    first.reset();
    EXPECT_EQ(GetMainForm(), nullptr);
    SetMainForm(nullptr, true);
}

// ===========================================================================
// File, path and shell routines
// ===========================================================================

namespace {

// Returns the permission bits without the file type, so that they compare directly with 0700 or
// 0600. A failed stat gives 0, which no test here expects, so a missing file fails the comparison
// too.
mode_t ModeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Returns the path, so that a file can be made and passed on in one expression. Without bytes it
// makes an empty file, and a file that exists is truncated. A failure is recorded but does not
// stop the test.
QString WriteFile(const QString &path, const QByteArray &bytes = QByteArray())
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// Hidden and System are needed to see everything: QDir leaves out dot files without the first and
// dangling links without the second, and a leftover could go unnoticed.
QStringList Names(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

TEST(FileRoutines, TrailingSlashes)
{
    // The slash added is of the kind the text used last: "a\b" gets a backslash, "a\b/c" a slash,
    // and a text without any gets a slash. Either kind at the end counts as already there. Empty
    // text stays empty, since a slash would turn it into the root.
    struct Case
    {
        const char *In, *Included, *Excluded;
    } cases[] = {
        {"", "", ""},
        {"a/b", "a/b/", "a/b"},
        {"a\\b", "a\\b\\", "a\\b"},
        {"a\\", "a\\", "a"},
        {"a/", "a/", "a"},
        {"a\\\\", "a\\\\", "a\\"}, // only one slash goes
        {"C:\\", "C:\\", "C:\\"},  // a drive root stays
        {"C:\\dir\\", "C:\\dir\\", "C:\\dir"},
        {"\\", "\\", "\\"},
        {"/", "/", "/"},
        {"C", "C/", "C"},          // no drive letters on Linux
        {"name", "name/", "name"},
        {"a\\b/c", "a\\b/c/", "a\\b/c"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IncludeTrailingSlash(QString::fromLatin1(c.In)), QString::fromLatin1(c.Included)) << c.In;
        EXPECT_EQ(ExcludeTrailingSlash(QString::fromLatin1(c.In)), QString::fromLatin1(c.Excluded)) << c.In;
    }
}

TEST(FileRoutines, NamePartsWithBothSeparators)
{
    // The path keeps its last separator, so path and name joined give the original text again.
    // Without a separator the path is empty, and after a trailing one the name is.
    EXPECT_EQ(ExtractPathAnySlash(QStringLiteral("C:\\a/b\\f.txt")), QStringLiteral("C:\\a/b\\"));
    EXPECT_EQ(ExtractNameAnySlash(QStringLiteral("/x\\y/f.txt")), QStringLiteral("f.txt"));
    EXPECT_EQ(ExtractPathAnySlash(QStringLiteral("f.txt")), QString());
    EXPECT_EQ(ExtractNameAnySlash(QStringLiteral("dir/")), QString());

    // The extension is looked for only after the last separator of either kind, so the dot of a
    // folder such as "a.d" does not count.
    EXPECT_EQ(GetFileExtLower(QStringLiteral("/a.b/Report.TXT")), QStringLiteral("txt"));
    EXPECT_EQ(GetFileExtLower(QStringLiteral("a.d\\noext")), QString());
    EXPECT_EQ(GetFileExtLower(QStringLiteral(u"x.\u00C9ML")), QStringLiteral(u"\u00C9ml")); // ASCII only
    // Only the last extension goes, so "f.tar.gz" becomes "f.tar". The flag decides whether the
    // folder part is kept.
    EXPECT_EQ(RemoveFileExt(QStringLiteral("c:\\d.x\\f.tar.gz"), true), QStringLiteral("c:\\d.x\\f.tar"));
    EXPECT_EQ(RemoveFileExt(QStringLiteral("/d.x/f.tar.gz"), false), QStringLiteral("f.tar"));
    EXPECT_EQ(RemoveFileExt(QStringLiteral("/d.x/f"), true), QStringLiteral("/d.x/f"));
    EXPECT_EQ(AddDefaultExt(QStringLiteral("a/b"), QStringLiteral("eml")), QStringLiteral("a/b.eml"));
    EXPECT_EQ(AddDefaultExt(QStringLiteral("a\\b"), QStringLiteral(".eml")), QStringLiteral("a\\b.eml"));
    EXPECT_EQ(AddDefaultExt(QStringLiteral("a.d/b.msg"), QStringLiteral("eml")), QStringLiteral("a.d/b.msg"));
    EXPECT_EQ(AddDefaultExt(QStringLiteral("a.d/b"), QStringLiteral("eml")), QStringLiteral("a.d/b.eml"));

    // The dot before the wanted extension is optional. Letter case is ignored for all letters
    // here, unlike in GetFileExtLower, which lowers only ASCII ones. A bare name "eml" has no
    // extension and does not match itself.
    EXPECT_TRUE(HasFileExt(QStringLiteral("x/MAIL.EML"), QStringLiteral("eml")));
    EXPECT_TRUE(HasFileExt(QStringLiteral("x\\mail.eml"), QStringLiteral(".EML")));
    EXPECT_TRUE(HasFileExt(QStringLiteral(u"f.\u00C9ML"), QStringLiteral(u"\u00E9ml")));
    EXPECT_FALSE(HasFileExt(QStringLiteral("mail.emlx"), QStringLiteral("eml")));
    EXPECT_FALSE(HasFileExt(QStringLiteral("eml"), QStringLiteral("eml")));
    // The last argument says whether the list's entries carry their dot: with true, "msg" does not
    // match and ".msg" does. HasAnyFileExt takes both forms, and an empty list matches nothing.
    EXPECT_TRUE(FileExtIn(QStringLiteral("a.MSG"), {QStringLiteral("eml"), QStringLiteral("msg")}, false));
    EXPECT_FALSE(FileExtIn(QStringLiteral("a.msg"), {QStringLiteral("msg")}, true));
    EXPECT_TRUE(FileExtIn(QStringLiteral("a.msg"), {QStringLiteral(".msg")}, true));
    EXPECT_TRUE(HasAnyFileExt(QStringLiteral("a.msg"), {QStringLiteral(".eml"), QStringLiteral(".msg")}));
    EXPECT_TRUE(HasAnyFileExt(QStringLiteral("a.msg"), {QStringLiteral("eml"), QStringLiteral("msg")}));
    EXPECT_FALSE(HasAnyFileExt(QStringLiteral("a.msg"), {}));
}

TEST(FileRoutines, ExpandRelativePath)
{
    // The work is done on the text alone, so the paths need not exist and drive paths work as
    // well. A name and the ".." after it cancel out: "/a/b/../../c/" loses "a" and "b" and becomes
    // "/c/". A single "." segment stays, outer blanks go, a trailing separator is kept, and a ".."
    // with nothing before it is dropped.
    struct Case
    {
        const char *In, *Out;
    } cases[] = {
        {"C:\\a\\b\\..\\c", "C:\\a\\c"},
        {"C:\\a\\b\\..", "C:\\a"},
        {"C:\\a\\b\\..\\c\\", "C:\\a\\c\\"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/..", "/a"},
        {"/a/b/../../c/", "/c/"},
        {" /a/./b/../c ", "/a/./c"},
        {"../x/y", "x/y"},        // a leading ".." is dropped
        {"/../x", "/x"},          // never above the root
        {"/a/..", "/"},
        {"C:\\..\\x", "C:\\x"},
        {"C:\\a\\..", "C:\\"},
        {"a\\b/../c", "a\\c"},
        {"/a../b", "/a../b"},     // "a.." is a name, not the parent
        {"/a/b..", "/a/b.."},
        {"..", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpandRelativePath(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

TEST(FileRoutines, AddLongPathPrefix)
{
    // "C:\" and 252 letters make 255 characters, the longest drive path left alone; one more
    // brings the prefix. The server, http and Linux paths below are 300 characters or longer and
    // stay as they are, since only paths with a drive letter get it.
    const QString drive255 = QStringLiteral("C:\\") + QString(252, QLatin1Char('a'));
    const QString drive256 = drive255 + QLatin1Char('b');
    ASSERT_EQ(drive255.size(), 255);
    EXPECT_EQ(AddLongPathPrefix(drive255), drive255);
    EXPECT_EQ(AddLongPathPrefix(drive256), QStringLiteral("\\\\?\\") + drive256);
    const QString unc = QStringLiteral("\\\\server\\") + QString(291, QLatin1Char('x'));
    EXPECT_EQ(AddLongPathPrefix(unc), unc);
    const QString http = QStringLiteral("http://h/") + QString(291, QLatin1Char('x'));
    EXPECT_EQ(AddLongPathPrefix(http), http);
    const QString linux = QStringLiteral("/home/") + QString(300, QLatin1Char('x'));
    EXPECT_EQ(AddLongPathPrefix(linux), linux);
}

TEST(FileRoutines, MakeValidFileName)
{
    // Reserved and control characters become '_', while outer blanks and trailing dots go. A name
    // made only of dots becomes underscores instead, as "." and ".." mean the folder itself and
    // its parent. mvfStrict also replaces characters such as '#', '%' and '+', and the second dot
    // of a pair, so "a...b" becomes "a._.b". Under mvfAsciiOnly an emoji counts as one character
    // and gives one underscore, although it takes two QChars.
    struct Case
    {
        QString In;
        int Flags;
        QString Out;
    } cases[] = {
        {QStringLiteral("a:b?.txt"), 0, QStringLiteral("a_b_.txt")},
        {QStringLiteral("x..y#z"), mvfStrict, QStringLiteral("x._y_z")},
        {QStringLiteral("a...b"), mvfStrict, QStringLiteral("a._.b")},
        {QStringLiteral("name......"), 0, QStringLiteral("name")},
        {QStringLiteral("  \t re: hi \r\n"), 0, QStringLiteral("re: hi").replace(QLatin1Char(':'), QLatin1Char('_'))},
        {QStringLiteral("a/b\\c|d\"e<f>g*h"), 0, QStringLiteral("a_b_c_d_e_f_g_h")},
        {QStringLiteral("50% & {x}+~"), 0, QStringLiteral("50% & {x}+~")},
        {QStringLiteral("50% & {x}+~"), mvfStrict, QStringLiteral("50_ _ _x___")},
        {QStringLiteral(u"a\u200Eb\u200E.txt"), 0, QStringLiteral("ab.txt")},
        // Bidirectional controls go: no name shows another extension.
        {QStringLiteral(u"invoice\u202Egpj.exe"), 0, QStringLiteral("invoicegpj.exe")},
        {QStringLiteral(u"\u202Ba\u202Ab\u202Cc\u202Dd\u200F.\u2066e\u2067x\u2068e\u2069\u061C"), 0,
         QStringLiteral("abcd.exe")},
        {QStringLiteral(u"\u202E\u202E"), 0, QString()},
        {QStringLiteral(u"caf\u00E9 \U0001F600.txt"), mvfAsciiOnly, QStringLiteral("caf_ _.txt")},
        {QStringLiteral("a") + QChar(0x7F) + QChar(0x85) + QChar(0) + QStringLiteral("b"), 0, QStringLiteral("a___b")},
        {QStringLiteral("."), 0, QStringLiteral("_")},
        {QStringLiteral(".."), 0, QStringLiteral("__")},
        {QStringLiteral(" .. "), 0, QStringLiteral("__")},
        {QStringLiteral("../../etc/passwd"), 0, QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral("   "), 0, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeValidFileName(c.In, c.Flags), c.Out) << c.In.toStdString() << " flags " << c.Flags;
}

TEST(FileRoutines, MakeValidFileNameLengthInBytes)
{
    // The name has 300 characters. The limit is 255 bytes, or 123 with mvfStrict, and the third
    // argument is taken off it, so 10 leaves 245. The cut is made in the stem, and ".eml"
    // survives.
    const QString ascii = QString(296, QLatin1Char('n')) + QStringLiteral(".eml");
    QString r = MakeValidFileName(ascii, mvfLimitLength);
    EXPECT_EQ(r.size(), 255);
    EXPECT_TRUE(r.endsWith(QStringLiteral(".eml")));
    r = MakeValidFileName(ascii, mvfLimitLength | mvfStrict);
    EXPECT_EQ(r.size(), 123);
    EXPECT_TRUE(r.endsWith(QStringLiteral(".eml")));
    r = MakeValidFileName(ascii, mvfLimitLength, 10);
    EXPECT_EQ(r.size(), 245);

    // Three bytes per character: 255 bytes hold 83 characters and a half;
    // the half is not written.
    const QString cjk = QString(200, QChar(0x4F60)) + QStringLiteral(".eml");
    r = MakeValidFileName(cjk, mvfLimitLength);
    EXPECT_LE(r.toUtf8().size(), 255);
    EXPECT_EQ(r, QString(83, QChar(0x4F60)) + QStringLiteral(".eml"));
    // Without the flag the file system's 255 bytes still hold.
    r = MakeValidFileName(cjk);
    // 83 characters of 3 bytes are 249, and 4 more for ".eml" make 253; another character would
    // need 256.
    EXPECT_EQ(r.toUtf8().size(), 253);
    // A pair of surrogates is never split.
    QString emoji;
    // Each emoji takes 4 bytes in UTF-8 and two QChars. 63 of them fill 252 bytes, and a 64th
    // would need 256, so the result is the first 126 QChars.
    for (int i = 0; i < 70; ++i)
        emoji += QStringLiteral(u"\U0001F600");
    r = MakeValidFileName(emoji);
    EXPECT_EQ(r.toUtf8().size(), 252);
    EXPECT_EQ(r, emoji.left(126));
    // An extension longer than the limit: the name is cut as a whole.
    r = MakeValidFileName(QStringLiteral("a.") + QString(300, QLatin1Char('e')), mvfLimitLength);
    EXPECT_EQ(r.size(), 255);
    EXPECT_TRUE(r.startsWith(QStringLiteral("a.eee")));
}

TEST(FileRoutines, ParseURL)
{
    // All outputs start with known values, so that the test can see which ones are written:
    // ParseURL sets only the parts the URL has. The first ':' ends the user, so a later one
    // belongs to the password.
    QString host = QStringLiteral("keep"), path = QStringLiteral("keep"), user = QStringLiteral("keep"),
            password = QStringLiteral("keep");
    int port = 99;
    ParseURL(QStringLiteral("https://joe:s3cr:et@h:8080/x/y"), host, port, path, user, password);
    EXPECT_EQ(host, QStringLiteral("h"));
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(path, QStringLiteral("/x/y"));
    EXPECT_EQ(user, QStringLiteral("joe"));
    EXPECT_EQ(password, QStringLiteral("s3cr:et"));

    host = path = user = password = QStringLiteral("keep");
    port = 99;
    // A bare host changes the host and nothing else; the port stays at the 99 given, which lets
    // callers pass a default.
    ParseURL(QStringLiteral("h"), host, port, path, user, password);
    EXPECT_EQ(host, QStringLiteral("h"));
    EXPECT_EQ(port, 99);
    EXPECT_EQ(path, QStringLiteral("keep"));
    EXPECT_EQ(user, QStringLiteral("keep"));

    // A port that is there but no number gives 0, unlike a missing one, which keeps the caller's
    // value.
    ParseURL(QStringLiteral("http://h:abc/p@q"), host, port, path, user, password);
    EXPECT_EQ(host, QStringLiteral("h"));
    EXPECT_EQ(port, 0);
    EXPECT_EQ(path, QStringLiteral("/p@q")); // an "@" in the path is no user part
    EXPECT_EQ(user, QStringLiteral("keep"));

    // An empty URL changes nothing, so the host is still the one from the call before.
    ParseURL(QString(), host, port, path, user, password);
    EXPECT_EQ(host, QStringLiteral("h"));
}

TEST(FileRoutines, ExistenceSizesAndBytes)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    // -1 means there is no such file. 0 is the answer both for an empty file and for a folder, so
    // it does not prove that a file is there.
    EXPECT_EQ(GetFileSize64(d + QStringLiteral("missing")), -1);
    EXPECT_EQ(GetFileSize64(WriteFile(d + QStringLiteral("empty"))), 0);
    const QString data = WriteFile(d + QStringLiteral(u"d\u00E9j\u00E0.bin"), QByteArray("0123456789"));
    EXPECT_EQ(GetFileSize64(data), 10);
    EXPECT_EQ(GetFileSize64(dir.path()), 0);

    EXPECT_TRUE(FileOrFolderExists(data));
    EXPECT_TRUE(FileOrFolderExists(d));
    EXPECT_FALSE(FileOrFolderExists(d + QStringLiteral("missing")));
    EXPECT_FALSE(FileOrFolderExists(QString()));
    // The link's target does not exist. A check that follows links would say there is nothing, yet
    // the name is taken, so the answer has to be true.
    ASSERT_TRUE(QFile::link(d + QStringLiteral("nowhere"), d + QStringLiteral("dangling")));
    EXPECT_TRUE(FileOrFolderExists(d + QStringLiteral("dangling")));

    EXPECT_EQ(LoadFileToBytes(data), QByteArray("0123456789"));
    // The second argument is the most bytes to read. A missing file gives empty bytes without an
    // error, the same as an empty file.
    EXPECT_EQ(LoadFileToBytes(data, 4), QByteArray("0123"));
    EXPECT_TRUE(LoadFileToBytes(d + QStringLiteral("missing")).isEmpty());

    EXPECT_FALSE(ForceFolders(QString()));
    EXPECT_TRUE(ForceFolders(d + QStringLiteral("x/y/z")));
    EXPECT_TRUE(QFileInfo(d + QStringLiteral("x/y/z")).isDir());
}

TEST(FileRoutines, FileDates)
{
    QTemporaryDir dir;
    const QString f = WriteFile(dir.path() + QStringLiteral("/f"));
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The odd second and the milliseconds show the two-second steps of the result: 05:06:07.890
    // reads as 05:06:06.
    const QDateTime odd(QDate(2021, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    ASSERT_TRUE(file.setFileTime(odd, QFileDevice::FileModificationTime));
    file.close();
    // TZ is UTC in the tests: local time equals UTC; the odd second goes.
    EXPECT_DOUBLE_EQ(GetFileDate(f), DateTimeFromQDateTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 6))));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // One hour before 1980 gives 0, the same answer as for a missing file, so a caller has to take
    // 0 as no date.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(1979, 12, 31), QTime(23, 0), Qt::UTC),
                                 QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(GetFileDate(f), 0);
    EXPECT_EQ(GetFileDate(dir.path() + QStringLiteral("/missing")), 0);

    // A FILETIME counts steps of 100 nanoseconds from 1601. 864000000000 of them are one day, so
    // half of that moves the result from 25569.0 to 25569.5. A value with the top bit set, which
    // is negative as a signed number, gives 0.
    EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(116444736000000000ULL), 25569.0); // 1970-01-01
    EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(116444736000000000ULL + 864000000000ULL / 2), 25569.5);
    EXPECT_EQ(FileTimeToLocalDateTime(0x8000000000000000ULL), 0);
}

TEST(FileRoutines, SaveTextFileUTF8)
{
    QTemporaryDir dir;
    const QString f = dir.path() + QStringLiteral("/new/sub/t.txt");
    // The folders "new" and "sub" do not exist yet and are made by the call. The flag chooses
    // UTF-8 with a byte order mark, or the ANSI code page. The second save shrinks the file from 8
    // bytes to 4, which shows that the old content is replaced and not just written over.
    SaveTextFileUTF8(f, QStringLiteral(u"caf\u00E9"), true);
    EXPECT_EQ(LoadFileToBytes(f), QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9"));
    SaveTextFileUTF8(f, QStringLiteral(u"caf\u00E9"), false);
    EXPECT_EQ(LoadFileToBytes(f), QByteArray("caf\xE9")); // the ANSI code page of the C locale
    // A folder in the way: the file cannot be written.
    EXPECT_THROW(SaveTextFileUTF8(dir.path() + QStringLiteral("/new"), QStringLiteral("x"), true), EInOutError);
}

TEST(FileRoutines, DeleteFolderTree)
{
    QTemporaryDir dir;
    // The second argument of DeleteFolderTree says whether folders are removed, the third whether
    // subfolders are entered. The result is true only if all that was asked for is done, so the
    // order of the calls below matters: each works on what the one before it left.
    const QString root = dir.path() + QStringLiteral("/tree");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub/deeper")));
    WriteFile(root + QStringLiteral("/a.txt"));
    WriteFile(root + QStringLiteral("/.hidden"));
    WriteFile(root + QStringLiteral("/sub/b.txt"));
    WriteFile(root + QStringLiteral("/sub/deeper/c.txt"));
    // On Linux deleting a file needs write permission on its folder, not on the file, so this one
    // must go with the rest.
    const QString ro = WriteFile(root + QStringLiteral("/readonly"));
    QFile::setPermissions(ro, QFileDevice::ReadOwner);

    // Without recursion: own files go, the subfolder stays, and the folder
    // cannot be removed.
    EXPECT_FALSE(DeleteFolderTree(root, true, false));
    EXPECT_EQ(Names(root), QStringList{QStringLiteral("sub")});
    EXPECT_EQ(Names(root + QStringLiteral("/sub")), (QStringList{"b.txt", "deeper"}));

    // Recursive without removing folders: every file goes, folders stay.
    EXPECT_TRUE(DeleteFolderTree(root + QLatin1Char('/'), false, true));
    EXPECT_EQ(Names(root), QStringList{QStringLiteral("sub")});
    EXPECT_TRUE(Names(root + QStringLiteral("/sub/deeper")).isEmpty());

    EXPECT_TRUE(DeleteFolderTree(root, true, true));
    EXPECT_FALSE(QFileInfo::exists(root));
    // The folder is gone by now, and deleting a missing folder is reported as a failure.
    EXPECT_FALSE(DeleteFolderTree(root, true, true));
}

TEST(FileRoutines, DeleteFolderTreeNeverFollowsLinks)
{
    QTemporaryDir dir;
    const QString outside = dir.path() + QStringLiteral("/outside");
    const QString root = dir.path() + QStringLiteral("/tree");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(root));
    WriteFile(outside + QStringLiteral("/precious"));
    // Following this link would delete the file outside the tree, and following the loop below
    // would never end. The links themselves still have to go as entries, or the tree could not be
    // removed.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/link-to-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/precious"), root + QStringLiteral("/link-to-file")));
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/loop")));

    EXPECT_TRUE(DeleteFolderTree(root, true, true));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious")));
    // A link given as the folder itself is refused.
    ASSERT_TRUE(QFile::link(outside, dir.path() + QStringLiteral("/alias")));
    EXPECT_FALSE(DeleteFolderTree(dir.path() + QStringLiteral("/alias"), true, true));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious")));
}

TEST(FileRoutines, DeleteFolderTreeReportsALinkItCouldNotRemove)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/tree");
    ASSERT_TRUE(QDir().mkpath(root));
    for (const char *target : {"/nowhere", "/tmp"}) { // dangling and living
        const QString link = root + QStringLiteral("/link");
        // In the second round the link of the first is still there, as the deletions were meant to
        // fail, and QFile::link does not replace an existing name.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QLatin1String(target), link));
        {
            // While the guard lives, the entries of root cannot be deleted, so both calls have to
            // return false, the one that keeps folders too. The block ends the guard before the
            // next round replaces the link and before the last call removes the tree.
            TUndeletableEntries guard(root);
            if (!guard.Active())
                GTEST_SKIP() << "no way to make a folder's entries undeletable here";
            EXPECT_FALSE(DeleteFolderTree(root, false, false)) << target;
            EXPECT_FALSE(DeleteFolderTree(root, true, true)) << target;
        }
        EXPECT_TRUE(QFileInfo(root + QStringLiteral("/link")).isSymLink());
    }
    EXPECT_TRUE(DeleteFolderTree(root, true, true));
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST(FileRoutines, FindFilesRecursive)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/b-sub/inner")));
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/other")));
    WriteFile(r + QStringLiteral("/a.EML"));
    WriteFile(r + QStringLiteral("/b-note.msg"));
    WriteFile(r + QStringLiteral(u"/b-\u00E9t\u00E9.txt"));
    WriteFile(r + QStringLiteral("/b-sub/b-x.eml"));
    WriteFile(r + QStringLiteral("/b-sub/inner/b-y.msg"));
    WriteFile(r + QStringLiteral("/b-sub/inner/z.msg"));
    WriteFile(r + QStringLiteral("/other/b-o.eml"));
    // A link back to the top: must not make the walk loop.
    ASSERT_TRUE(QFile::link(r, r + QStringLiteral("/b-sub/inner/b-up")));

    QStringList all;
    // Seven files were written above. The link is neither counted nor entered, and the folders are
    // left out because the last argument is false.
    FindFilesRecursive(r, all, true, false);
    EXPECT_EQ(all.size(), 7);
    EXPECT_TRUE(all.contains(r + QStringLiteral("/b-sub/inner/z.msg")));

    QStringList top;
    // The third argument turns the search of subfolders on, the fourth adds folders to the list.
    // The slash at the end of the start folder must not show up doubled in the results.
    FindFilesRecursive(r + QLatin1Char('/'), top, false, true);
    EXPECT_EQ(top, (QStringList{r + "/a.EML", r + "/b-note.msg", r + "/b-sub", r + QStringLiteral(u"/b-\u00E9t\u00E9.txt"),
                                r + "/other"}));

    QStringList filtered;
    FindFilesRecursive(r, filtered, true, true, QStringLiteral("msg;EML"), QStringLiteral("b-"));
    // Only names beginning with the prefix, folders too ("inner" is not
    // searched); added folders only from the top.
    EXPECT_EQ(filtered.join(QLatin1Char('\n')).toStdString(),
              QStringList({r + "/b-note.msg", r + "/b-sub", r + "/b-sub/b-x.eml"})
                  .join(QLatin1Char('\n'))
                  .toStdString());

    QStringList none;
    // A missing start folder adds nothing and raises no error.
    FindFilesRecursive(r + QStringLiteral("/missing"), none, true, true);
    EXPECT_TRUE(none.isEmpty());
}

TEST(FileRoutines, GetShortFilePath)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/folder")));
    WriteFile(r + QStringLiteral("/folder/file.txt"));
    // The part that exists is written with forward slashes, and a folder gets one at its end. From
    // the first missing name on, the text stays as given, so "folder\missing\" keeps only its last
    // backslash.
    EXPECT_EQ(GetShortFilePath(r + QStringLiteral("/folder/file.txt")), r + QStringLiteral("/folder/file.txt"));
    EXPECT_EQ(GetShortFilePath(r + QStringLiteral("/folder")), r + QStringLiteral("/folder/"));
    EXPECT_EQ(GetShortFilePath(r + QStringLiteral("/folder\\missing\\")), r + QStringLiteral("/folder/missing\\"));
    EXPECT_EQ(GetShortFilePath(r + QStringLiteral("/nothing/here")), r + QStringLiteral("/nothing/here"));
    EXPECT_EQ(GetShortFilePath(QStringLiteral("C:")), QStringLiteral("C:"));
    EXPECT_EQ(GetShortFilePath(QString()), QString());
    EXPECT_EQ(GetShortFilePath(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(FileRoutines, IsFolderReadOnly)
{
    QTemporaryDir dir;
    EXPECT_FALSE(IsFolderReadOnly(dir.path()));
    EXPECT_TRUE(Names(dir.path()).isEmpty()); // the probe is gone
    // A missing folder counts as read-only, since nothing can be written there. /proc takes no new
    // files from any user, so that row holds for the superuser too.
    EXPECT_TRUE(IsFolderReadOnly(dir.path() + QStringLiteral("/missing")));
    EXPECT_TRUE(IsFolderReadOnly(QStringLiteral("/proc")));
}

TEST(FileRoutines, UniqueNamesAndTemplates)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    EXPECT_EQ(MakeUniqueFileName(d + QStringLiteral("r.txt")), d + QStringLiteral("r.txt"));
    WriteFile(d + QStringLiteral("r.txt"));
    EXPECT_EQ(MakeUniqueFileName(d + QStringLiteral("r.txt")), d + QStringLiteral("r (1).txt"));
    ASSERT_TRUE(QDir().mkdir(d + QStringLiteral("r (1).txt")));       // a folder counts as used
    ASSERT_TRUE(QFile::link(d + QStringLiteral("gone"), d + QStringLiteral("r (2).txt"))); // so does a dangling link
    EXPECT_EQ(MakeUniqueFileName(d + QStringLiteral("r.txt")), d + QStringLiteral("r (3).txt"));

    // The question marks become a number with as many digits, counted up until the name is free.
    EXPECT_EQ(MakeNameFromTemplate(d + QStringLiteral("log ????.log")), d + QStringLiteral("log 0000.log"));
    WriteFile(d + QStringLiteral("log 0000.log"));
    EXPECT_EQ(MakeNameFromTemplate(d + QStringLiteral("log ????.log")), d + QStringLiteral("log 0001.log"));
    // Question marks are counted together wherever they stand, and the number goes where the first
    // one was: two of them give "a00b". A percent sign is plain text, and a template without
    // question marks comes back unchanged.
    EXPECT_EQ(MakeNameFromTemplate(d + QStringLiteral("a?b?")), d + QStringLiteral("a00b"));
    EXPECT_EQ(MakeNameFromTemplate(d + QStringLiteral("100% ??")), d + QStringLiteral("100% 00"));
    EXPECT_EQ(MakeNameFromTemplate(d + QStringLiteral("plain")), d + QStringLiteral("plain"));
    for (int i = 0; i < 10; ++i)
        WriteFile(d + QStringLiteral("n%1").arg(i));
    EXPECT_EQ(MakeNameFromTemplate(d + QStringLiteral("n?")), d + QStringLiteral("n10")); // more digits when needed
}

TEST(FileRoutines, FreeNamesHaveOneForm)
{
    // Taken: the names listed, without regard to letter case.
    const auto freeAmong = [](const QString &Name, const QStringList &Taken) {
        // FreeFileName asks this function whether a candidate is taken, so the naming rule can be
        // tested without any files.
        return FreeFileName(Name, [&](const QString &N) { return Taken.contains(N, Qt::CaseInsensitive); });
    };
    const QString long200 = QString(200, u'\u00e9'); // 400 bytes in UTF-8
    // The number goes before the last extension, and only dots after the last slash count. Where
    // nothing stands before the number, as in "(1).pdf", it is the name itself and not a counter,
    // so a new one is added.
    struct Case
    {
        QString Name;
        QStringList Taken;
        QString Expected;
    };
    const Case cases[] = {
        {"/o/notes.txt", {}, "/o/notes.txt"},
        {"/o/notes.txt", {"/o/NOTES.TXT"}, "/o/notes (1).txt"},
        {"/o/notes.txt", {"/o/notes.txt", "/o/notes (1).txt"}, "/o/notes (2).txt"},
        // A number of the name's own reads as one: counted on, never piled up.
        {"/o/note-01.txt", {"/o/note-01.txt"}, "/o/note-01 (1).txt"},
        {"/o/Report (1).pdf", {"/o/Report (1).pdf"}, "/o/Report (2).pdf"},
        {"/o/(1).pdf", {"/o/(1).pdf"}, "/o/(1) (1).pdf"},
        {"/o/archive.tar.gz", {"/o/archive.tar.gz"}, "/o/archive.tar (1).gz"},
        {"/o/.ics", {"/o/.ics"}, "/o/ (1).ics"},
        {"/o/Makefile", {"/o/Makefile"}, "/o/Makefile (1)"},
        {"/o.d/plain", {"/o.d/plain"}, "/o.d/plain (1)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(freeAmong(c.Name, c.Taken), c.Expected) << c.Name.toStdString();
    // A long name gives way in its stem, whole characters, and keeps its
    // number and extension within 255 bytes.
    const QString numbered = NumberedFileName(QStringLiteral("/o/") + long200 + QStringLiteral(".pdf"), 12);
    EXPECT_TRUE(numbered.endsWith(QStringLiteral(" (12).pdf")));
    EXPECT_LE(numbered.mid(3).toUtf8().size(), 255);
    EXPECT_GT(numbered.mid(3).toUtf8().size(), 250);
}

TEST(FileRoutines, TemporaryFilesAreCreatedPrivately)
{
    const QString run = GetRunTempDir();
    ASSERT_FALSE(run.isEmpty());
    EXPECT_TRUE(run.startsWith(GetTempDir()));
    EXPECT_TRUE(run.endsWith(QLatin1Char('/')));
    EXPECT_EQ(ModeOf(run), 0700u);

    // The extension may be given with or without its dot. The file is created by the call itself
    // with mode 0600, so the name is taken at once and a second call has to find another.
    const QString a = MakeTempFileNameInTempDir(QStringLiteral("pdf"));
    const QString b = MakeTempFileNameInTempDir(QStringLiteral(".pdf"));
    EXPECT_NE(a, b);
    for (const QString &name : {a, b}) {
        EXPECT_TRUE(name.startsWith(run));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")));
        EXPECT_TRUE(QFileInfo(name).isFile()) << "created, not only named";
        EXPECT_EQ(QFileInfo(name).size(), 0);
        EXPECT_EQ(ModeOf(name), 0600u);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+_\\d+_\\d{3}\\.pdf$"))
                        .match(QFileInfo(name).fileName())
                        .hasMatch())
            << name.toStdString();
    }

    QTemporaryDir dir;
    // Without an extension no dot is written either, and in a fresh folder the counter at the end
    // is still 000. If the folder is missing, the result is empty instead of a name that cannot be
    // used.
    const QString inFolder = MakeTempFileName(dir.path(), QString());
    EXPECT_TRUE(inFolder.endsWith(QStringLiteral("_000")));
    EXPECT_TRUE(QFileInfo(inFolder).isFile());
    EXPECT_TRUE(MakeTempFileName(dir.path() + QStringLiteral("/missing"), QStringLiteral("x")).isEmpty());

    const QString folder = CreateTempFolderName();
    EXPECT_TRUE(folder.startsWith(run));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_NE(CreateTempFolderName(), folder);
}

TEST(FileRoutines, TemporaryFileStream)
{
    // Called first so that the folder exists when its names are read; the stream must not change
    // that list while it is open or after it is gone.
    const QString run = GetRunTempDir();
    const QStringList before = Names(run);
    {
        TTemporaryFileStream stream;
        EXPECT_TRUE(stream.isOpen());
        EXPECT_EQ(Names(run), before) << "the file has no name anyone could open";
        EXPECT_EQ(stream.write("hello world"), 11);
        stream.seek(0);
        EXPECT_EQ(stream.readAll(), QByteArray("hello world"));
        // Clear has to move back to the start as well as truncate. Otherwise the next write would
        // begin at 11, and the file would have 13 bytes instead of 2.
        stream.Clear();
        EXPECT_EQ(stream.size(), 0);
        EXPECT_EQ(stream.pos(), 0);
        stream.write("ab");
        EXPECT_EQ(stream.size(), 2);
    }
    EXPECT_EQ(Names(run), before);
}

TEST(FileRoutines, TemporaryFileStreamFailure)
{
    // The folder of this run is kept between calls, so it has to go first; otherwise the stream
    // would still be made there, and the changed TMPDIR would have no effect.
    RemoveRunTempDir();
    const QByteArray oldTmp = qgetenv("TMPDIR");
    QTemporaryDir dir;
    // A file where the temporary folder should be: nothing can be made in it.
    qputenv("TMPDIR", QFile::encodeName(WriteFile(dir.path() + QStringLiteral("/not-a-folder"))));
    try {
        TTemporaryFileStream stream;
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create file \""))) << e.what();
    }
    EXPECT_TRUE(MakeTempFileNameInTempDir(QStringLiteral("x")).isEmpty());
    qputenv("TMPDIR", oldTmp);
    // Dropped once more after TMPDIR is back, so that the call below makes a new folder in the
    // usual place for the tests that follow.
    RemoveRunTempDir();
    EXPECT_FALSE(GetRunTempDir().isEmpty());
}

TEST(FileRoutines, FoldersOfTheSystem)
{
    EXPECT_TRUE(GetAppFolder().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(GetAppFolder()).isDir());
    EXPECT_EQ(GetTempDir(), QDir::tempPath() + QLatin1Char('/'));
    // Compared with the variable itself, so this line depends on the environment the tests run in.
    EXPECT_EQ(GetSpecialFolder(), qEnvironmentVariable("XDG_DATA_HOME"));
    EXPECT_FALSE(GetLastErrorText(ENOENT).isEmpty());
    // An unknown number gives an empty text, not a made-up message such as the C library returns.
    EXPECT_TRUE(GetLastErrorText(987654).isEmpty());
    // Without an argument the text is the one for errno, so errno is set right before the call;
    // any library call in between could change it.
    errno = EACCES;
    EXPECT_EQ(GetLastErrorText(), GetLastErrorText(EACCES));
}

TEST(FileRoutines, RealPathCaseFollowsTheDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Mail/Inbox")));
    QFile file(root + QStringLiteral("/Mail/Inbox/Note.EML"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Each part of the path is compared with the names on disk without regard to case and takes
    // their spelling. A trailing slash is kept, and empty text or a bare drive comes back
    // unchanged.
    const struct
    {
        QString Asked;
        QString Expected;
    } rows[] = {
        {root + QStringLiteral("/mail/INBOX/note.eml"), root + QStringLiteral("/Mail/Inbox/Note.EML")},
        {root + QStringLiteral("/MAIL/inbox/"), root + QStringLiteral("/Mail/Inbox/")},
        {root + QStringLiteral("/Mail/Inbox/Note.EML"), root + QStringLiteral("/Mail/Inbox/Note.EML")},
        // What is not found stays as written, below the part that is.
        {root + QStringLiteral("/mail/missing/x.eml"), root + QStringLiteral("/Mail/missing/x.eml")},
        {QStringLiteral("C:"), QStringLiteral("C:")},
        {QString(), QString()},
    };
    for (const auto &row : rows)
        EXPECT_EQ(GetRealPathCase(row.Asked), row.Expected) << qPrintable(row.Asked);
}

TEST(FileRoutines, FolderWritableProbeLeavesNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(IsFolderWritable(dir.path()));
    EXPECT_TRUE(IsFolderWritable(dir.path() + QStringLiteral("/")));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(IsFolderWritable(dir.path() + QStringLiteral("/missing")));
    EXPECT_FALSE(IsFolderWritable(QString()));
    const QString readOnly = dir.path() + QStringLiteral("/ro");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Mode 0500 lets the folder be read and entered but not written to. It is set back to 0700 at
    // the end, whatever the check in between says.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0500), 0);
    if (::geteuid() != 0) { // the superuser writes everywhere
        EXPECT_FALSE(IsFolderWritable(readOnly));
    }
    ::chmod(QFile::encodeName(readOnly).constData(), 0700);
}

// A folder whose name is no UTF-8 beside its U+FFFD look-alike: every
// routine that probes, makes or empties a folder acts on the folder it is
// given, by its bytes, and leaves the look-alike (and the parent) alone.
TEST(FileRoutines, FolderRoutinesActOnTheNamedFolderNeverItsLookAlike)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    // A lone byte E9 is not valid UTF-8, and a lossy conversion turns it into U+FFFD, whose bytes
    // make up the second name. A routine that converts the path that way would reach the wrong
    // folder without any error; DecodeFileName has to keep the byte.
    const QByteArray raw = RawPath(dir.path(), "dossier-\xe9"), lookAlike = RawPath(dir.path(), "dossier-\xef\xbf\xbd");
    const QString rawPath = DecodeFileName(raw);
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    // A shared_ptr made from null and a deleter still runs the deleter, so the tree is removed on
    // every way out, a failed ASSERT included. It is declared after dir and therefore runs before
    // the QTemporaryDir cleans up.
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(root); });

    // The look-alike stands there in the first round and is removed at its end. In the second
    // round a routine that goes wrong finds no folder and would have to make one, which the list
    // of names below would show.
    for (const bool withLookAlike : {true, false}) {
        SCOPED_TRACE(withLookAlike ? "beside its look-alike" : "alone");
        if (withLookAlike) {
            ASSERT_EQ(::mkdir(lookAlike.constData(), 0700), 0);
            ASSERT_TRUE(WriteRawFile(lookAlike + "/kept.txt", "the user's"));
        }
        TCreationWatch watch({root, raw});
        ASSERT_TRUE(watch.IsOpen());
        EXPECT_TRUE(IsFolderWritable(rawPath));
        EXPECT_FALSE(IsFolderReadOnly(rawPath));
        // One probe from each of the two calls, both inside the folder itself; a probe in the
        // parent would be listed as root.
        EXPECT_EQ(watch.Take(), (QList<QByteArray>{raw, raw})) << "a probe made elsewhere";
        // A folder below it is made there, and emptied and removed there.
        ASSERT_TRUE(ForceFolders(rawPath + QStringLiteral("/a/b")));
        // Only "a" is made directly in the watched folder. "b" is made inside "a", which is not
        // watched, so there is one entry and not two.
        EXPECT_EQ(watch.Take(), QList<QByteArray>{raw});
        ASSERT_TRUE(WriteRawFile(raw + "/a/b/out.pdf", "made"));
        ASSERT_TRUE(WriteRawFile(raw + "/a/caf\xe9.pdf", "made"));
        if (withLookAlike) {
            // The look-alike gets the same path below it, so a deletion that goes astray would
            // find something to delete there and be noticed.
            ASSERT_EQ(::mkdir((lookAlike + "/a").constData(), 0700), 0);
            ASSERT_TRUE(WriteRawFile(lookAlike + "/a/caf\xef\xbf\xbd.pdf", "the user's"));
        }
        EXPECT_TRUE(DeleteFolderTree(rawPath + QStringLiteral("/a"), true, true));
        EXPECT_FALSE(RawExists(raw + "/a"));
        EXPECT_EQ(RawFolderNames(root), withLookAlike ? (QList<QByteArray>{"dossier-\xe9", "dossier-\xef\xbf\xbd"})
                                                      : QList<QByteArray>{"dossier-\xe9"});
        if (withLookAlike) {
            EXPECT_EQ(ReadRawFile(lookAlike + "/kept.txt"), "the user's");
            EXPECT_EQ(ReadRawFile(lookAlike + "/a/caf\xef\xbf\xbd.pdf"), "the user's");
            RemoveRawTree(lookAlike);
        }
    }
    // Folders with such names made where none stood; files found by them.
    ASSERT_TRUE(ForceFolders(dir.path() + u'/' + DecodeFileName("n\xe9w/gr\xfc\xdf")));
    EXPECT_TRUE(RawExists(root + "/n\xe9w/gr\xfc\xdf"));
    EXPECT_FALSE(RawExists(root + "/n\xef\xbf\xbdw"));
    ASSERT_TRUE(WriteRawFile(root + "/n\xe9w/gr\xfc\xdf/caf\xe9.eml", "mail"));
    QStringList found;
    FindFilesRecursive(dir.path(), found, true, false, QStringLiteral("eml"));
    // The path found has to keep the raw bytes in both folder names and in the file name, so that
    // it can be used to open the file.
    EXPECT_EQ(found, QStringList{dir.path() + u'/' + DecodeFileName("n\xe9w/gr\xfc\xdf/caf\xe9.eml")});
}
