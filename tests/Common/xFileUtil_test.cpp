#include "xFileUtil.h"

#include <QLocale>
#include <QObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Sets the user's locale for one test and puts the old one back.
class LocaleGuard
{
public:
    explicit LocaleGuard(const QLocale &loc) : FOld(QLocale()) { QLocale::setDefault(loc); }
    ~LocaleGuard() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

} // namespace

// ---------------------------------------------------------------------------
// Rectangles and numbers

TEST(GeneralRoutines, RectangleArithmetic)
{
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
    EXPECT_EQ(FloatSign(std::nan("")), 1);
    EXPECT_EQ(MulDiv64(10, 20, 0), 0);
    EXPECT_EQ(MulDiv64(7, 3, 2), 10);
    // The product does not fit in 64 bits but the quotient does.
    const qint64 big = std::numeric_limits<qint64>::max() / 2;
    EXPECT_EQ(MulDiv64(big, 4, 8), big / 2);
}

TEST(GeneralRoutines, FitRect)
{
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
    EXPECT_EQ(StrToRect(QStringLiteral("1,2")), Rect(1, 0, 0, 0));
    EXPECT_EQ(StrToRectDef(RectToStr(Rect(-1, 2, -3, 4)), def), Rect(-1, 2, -3, 4));

    const TPoint d{11, 22};
    EXPECT_EQ(StrToSizeDef(QStringLiteral("640x480"), d), (TPoint{640, 480}));
    EXPECT_EQ(StrToSizeDef(QStringLiteral(" 300 "), d), (TPoint{300, 300}));
    EXPECT_EQ(StrToSizeDef(QStringLiteral("a x 7"), d), (TPoint{11, 7}));
    EXPECT_EQ(StrToSizeDef(QStringLiteral("abc"), d), (TPoint{22, 22}));
    EXPECT_EQ(StrToSizeDef(QStringLiteral("5X6"), d), (TPoint{22, 22})); // only a lower-case x splits
}

TEST(GeneralRoutines, StrToFloatAnySep)
{
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral("1,5"), -1), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral(" 2 .25"), -1), 2.25);
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral("1.000,5"), -1), -1); // two separators
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral("abc"), 7), 7);
    LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(StrToFloatAnySep(QStringLiteral("3.5"), -1), 3.5);
}

// ---------------------------------------------------------------------------
// Sizes

TEST(GeneralRoutines, FormatFileSize)
{
    LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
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

    LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ParseFileSize(QStringLiteral("1,5 KB")), 1536);
}

// ---------------------------------------------------------------------------
// Colours and drawing

TEST(GeneralRoutines, HSLRoundTripsAndGreys)
{
    double h, s, l;
    RGBToHSL(RGBToColor(255, 0, 0), h, s, l);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(l, 0.5);
    RGBToHSL(RGBToColor(0, 0, 255), h, s, l);
    EXPECT_NEAR(h, 2.0 / 3, 1e-12);
    RGBToHSL(RGBToColor(128, 128, 128), h, s, l);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(HSLToRGB(-1, 0, 0.5), RGBToColor(128, 128, 128));

    for (TColor c : {RGBToColor(12, 200, 99), RGBToColor(250, 128, 3), RGBToColor(1, 2, 3),
                     RGBToColor(255, 255, 254), RGBToColor(77, 0, 160)}) {
        RGBToHSL(c, h, s, l);
        EXPECT_EQ(HSLToRGB(h, s, l), c) << std::hex << c;
    }
    EXPECT_EQ(ScaleColorLightness(RGBToColor(255, 0, 0), 0), RGBToColor(0, 0, 0));
    EXPECT_EQ(ScaleColorLightness(RGBToColor(255, 0, 0), 5), RGBToColor(255, 255, 255));
    EXPECT_EQ(ScaleColorLightness(RGBToColor(200, 0, 0), 0.5), RGBToColor(100, 0, 0));
}

TEST(GeneralRoutines, SystemColoursResolveThroughTheHook)
{
    const TColor systemWindow = TColor(0xFF000005);
    EXPECT_EQ(ColorToRGB(systemWindow), 0);
    SetSystemColorHook([](int index) { return index == 5 ? RGBToColor(1, 2, 3) : 0; });
    EXPECT_EQ(ColorToRGB(systemWindow), RGBToColor(1, 2, 3));
    SetSystemColorHook(nullptr);
    EXPECT_EQ(ColorToRGB(RGBToColor(9, 8, 7)), RGBToColor(9, 8, 7));
}

namespace {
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
    GradientFillRect(canvas, Rect(0, 0, 4, 4), black, 1, 0, white);
    ASSERT_EQ(canvas.Fills.size(), 1u);
    EXPECT_EQ(canvas.Fills[0], std::make_pair(Rect(0, 0, 4, 4), black));
}

// ---------------------------------------------------------------------------
// Text

TEST(GeneralRoutines, HTMLDecode)
{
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
    EXPECT_EQ(HTMLEncode(QStringLiteral("a-b.c")), QStringLiteral("a&#45;b&#46;c"));
    EXPECT_EQ(HTMLEncode(QStringLiteral("<x>"), heKeepMarkup), QStringLiteral("<x>"));
    EXPECT_EQ(HTMLEncode(QStringLiteral("<\"&>")), QStringLiteral("&lt;&quot;&amp;&gt;"));
    EXPECT_EQ(HTMLEncode(QStringLiteral(u"Az 09/;=\u00E9\u4F60")), QStringLiteral("Az 09/;=&#233;&#20320;"));
    QString withControls = QStringLiteral("a") + QChar(1) + QStringLiteral("b") + QChar(9)
                           + QStringLiteral("c") + QChar(0) + QStringLiteral("d");
    EXPECT_EQ(HTMLEncode(withControls), QStringLiteral("ab&#9;c"));
    // A character beyond the basic plane is one reference and decodes back.
    const QString emoji = QStringLiteral(u"\U0001F600");
    EXPECT_EQ(HTMLEncode(emoji), QStringLiteral("&#128512;"));
    const QString mixed = QStringLiteral(u"x<\u00E9\U0001F600&y");
    EXPECT_EQ(HTMLDecode(HTMLEncode(mixed)), mixed);

    EXPECT_EQ(HTMLToText(QStringLiteral("a<b>c</b>d")), QStringLiteral("acd"));
    EXPECT_EQ(HTMLToText(QStringLiteral("<p>x &amp; y</p>")), QStringLiteral("x & y"));
    EXPECT_EQ(HTMLToText(QString()), QString());
}

TEST(GeneralRoutines, UnquoteAndUtf8)
{
    EXPECT_EQ(UnquoteStr(QStringLiteral("\"a \"\"b\"\" c\" rest"), QLatin1Char('"')),
              QStringLiteral("a \"b\" c"));
    EXPECT_EQ(UnquoteStr(QStringLiteral("'open"), QLatin1Char('\'')), QStringLiteral("open"));
    EXPECT_EQ(UnquoteStr(QStringLiteral("plain"), QLatin1Char('"')), QStringLiteral("plain"));
    EXPECT_EQ(UnquoteStr(QStringLiteral("\"\""), QLatin1Char('"')), QString());

    EXPECT_EQ(StrToUTF8(QStringLiteral(u"\u00E9x")), QByteArray("\xC3\xA9x"));
    EXPECT_EQ(StrToUTF8(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), QByteArray("ab"));
}

TEST(GeneralRoutines, DelimitedParts)
{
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
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("en_US")), QStringLiteral("1252"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("ru_RU.UTF-8")), QStringLiteral("1251"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("zh_CN")), QStringLiteral("936"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("zh_TW")), QStringLiteral("950"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("ja_JP")), QStringLiteral("932"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("C")), QStringLiteral("1252"));
    EXPECT_EQ(AnsiCodePageOfLocale(QStringLiteral("hi_IN")), QString());
    // The tests run in the C locale, whose ANSI code page is 1252.
    EXPECT_EQ(GetDefaultAnsiCodePage(), QStringLiteral("1252"));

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
    SetAppWindowStyle(w, true, true);
    EXPECT_EQ(w.Calls, (QStringList{"hide", "style", "show"}));
    w.Calls.clear();
    SetAppWindowStyle(w, true, true); // no change, nothing happens
    EXPECT_TRUE(w.Calls.isEmpty());

    FakeWindow hidden;
    SetAppWindowStyle(hidden, true, true);
    EXPECT_EQ(hidden.Calls, (QStringList{"style"}));

    FakeWindow minimized;
    minimized.Minimized = true;
    minimized.Button = true;
    SetAppWindowStyle(minimized, false, false);
    EXPECT_EQ(minimized.Calls, (QStringList{"hide", "style", "minimized"}));

    FakeWindow quiet;
    quiet.Visible = true;
    SetAppWindowStyle(quiet, true, false);
    EXPECT_EQ(quiet.Calls, (QStringList{"hide", "style"}));
}

TEST(GeneralRoutines, SetMainForm)
{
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
