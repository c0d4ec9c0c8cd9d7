#include "LineShaper.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <vector>

namespace {

using TSpans = std::vector<std::pair<qsizetype, qsizetype>>;

QFont WrapFont(int PixelSize, bool Bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

// The lines the text layout makes, as the PDF report asks for them.
TSpans LayoutLines(const QString &Text, const QFont &Font, double Width, int MaxLines)
{
    QTextLayout layout(Text, Font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    TSpans spans;
    while (int(spans.size()) < MaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(Width);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return spans;
}

// The shaper's lines; none when it leaves the text to the layout.
std::optional<TSpans> ShaperLines(TLineShaper &Shaper, const QString &Text, double Width, int MaxLines)
{
    QVarLengthArray<TLineShaper::TLineSpan, 8> lines;
    if (!Shaper.Wrap(Text, Width, MaxLines, lines))
        return std::nullopt;
    TSpans spans;
    for (const TLineShaper::TLineSpan &line : lines)
        spans.emplace_back(line.Start, line.Length);
    return spans;
}

std::string Shown(const QString &Text)
{
    return QString(Text).replace(QChar::LineSeparator, u'|').toStdString();
}

struct TWrapCase
{
    const char16_t *Text;
    // Whether the shaper takes it once it has learnt its characters (unset:
    // where no ligature's glyph ends up at a line's end).
    std::optional<bool> Fast;
};

const TWrapCase WrapCases[] = {
    {u"Plain words that wrap over a few lines of a narrow cell", true},
    {u"Runs  of   blanks    between     words      here", true},
    {u"Blanks at the end          ", true},
    {u"   Leading blanks and then words", true},
    {u"a                                                                    b", true}, // blanks wider than a line
    {u"Supercalifragilisticexpialidocious", true},                                 // longer than the line
    {u"Short Supercalifragilisticexpialidocious tail", true},
    {u"https://example.org/path/to/some/really/long/resource?query=value&other=1", true},
    {u"alpha-beta gamma/delta a-b a/b (x) [y] {z} \"q\" 'r' 1,000.50 -5 +7 50% $3", true},
    {u"First line\u2028second line\u2028\u2028fourth after an empty one", true},     // hard breaks
    {u"Words before a break that do not fit on the line\u2028next", true},
    {u"Ends in a break\u2028", true},
    {u"\u2028Starts with a break", true},
    {u"Ångström Café Straße — naïve Œuvre ÿ \u2018quoted\u2019 \u201Cso\u201D \u2013 5 \u20AC", true},
    {u"AVATAR To Wa. LT-P V.A.T. Yo", true},                                       // kerned pairs
    {u"office affiliation difficult fluff offer official wifi", std::nullopt},     // ligatures
    {u"office affiliation difficult offer", std::nullopt},
    {u"no\u00A0break\u00A0here but here", true},
    {u"a\tb tabs", false},
    {u"soft\u00ADhyphen\u00ADated words", false},
    {u"e\u0301te\u0301 combining marks", false},
    {u"\u0645\u0631\u062D\u0628\u0627 right to left", false},
    {u"\u05E9\u05DC\u05D5\u05DD abc", false},
    // Cyrillic, Japanese (breaks between any two ideographs, none before
    // closing punctuation), and both with Latin.
    {u"\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57 kanji", true},
    {u"Счёт отчёт встреча договор поставка бюджет проект график заказ клиент", true},
    {u"会議予定報告見積契約納品請求確認資料日程連絡案件お願い変更打合せ", true},
    {u"会議、予定。「報告」（見積）契約・納品…請求！確認？資料ー日程", true},
    {u"Re: 会議予定 12345 報告 example.jp 山田太郎 <s1@example.jp>", true},
    {u"Иван Петров <s3@example.ru>\u2028会議 Оплата сроки", true},
    {u"ｶﾀｶﾅ ＡＢＣ１２３ かなカナ", true},
    {u"会議\u3000予定\u3000報告", false},
    {u"и\u0306 combining breve", false},
    {u"か\u3099 voicing mark", false},
    {u"zero\u200Bwidth", false},
};

} // namespace

// Each text broken at several widths (tiny, narrow, the report's, wide) in
// three fonts gives the text layout's lines, line for line, the first time
// (learning) and the second (from what was kept); texts with characters the
// shaper does not take are left to the layout.
TEST(LineShaperWrapTest, BreaksLinesAsTheTextLayoutDoes)
{
    for (const auto &[size, bold] : {std::pair{9, false}, {9, true}, {13, false}}) {
        const QFont font = WrapFont(size, bold);
        TLineShaper shaper(font);
        for (const TWrapCase &c : WrapCases) {
            const QString text = QString::fromUtf16(c.Text);
            for (const double width : {8.0, 23.3, 47.0, 111.0, 160.7, 1000.0}) {
                SCOPED_TRACE(Shown(text) + " at " + std::to_string(width) + ", " + std::to_string(size)
                             + (bold ? " bold" : ""));
                const TSpans expected = LayoutLines(text, font, width, 8);
                for (int twice = 0; twice < 2; ++twice) {
                    const std::optional<TSpans> got = ShaperLines(shaper, text, width, 8);
                    if (got) {
                        EXPECT_EQ(*got, expected);
                    }
                    if (twice == 1 && c.Fast) {
                        EXPECT_EQ(got.has_value(), *c.Fast);
                    }
                }
            }
        }
    }
}

// A text that just fits the line stays on it; a 64th of a unit narrower and
// its last word goes to the next line; a word longer than the line is cut
// where it no longer fits.
TEST(LineShaperWrapTest, AWordThatJustFitsStaysOneThatJustDoesNotGoes)
{
    const QFont font = WrapFont(9, false);
    TLineShaper shaper(font);
    const QString words = QStringLiteral("Just so wide");
    const double fits = QFontMetricsF(font).horizontalAdvance(words);
    for (const double width : {fits, fits - 1 / 64.0, fits + 1 / 64.0, fits / 2, fits / 3 + 1 / 64.0}) {
        for (const QString &text : {words, words + QStringLiteral(" and more"), QString(words).remove(u' ')}) {
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
            const TSpans expected = LayoutLines(text, font, width, 8);
            ShaperLines(shaper, text, width, 8);
            const std::optional<TSpans> got = ShaperLines(shaper, text, width, 8);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, expected);
        }
    }
    const TSpans fitting = LayoutLines(words, font, fits, 8);
    EXPECT_EQ(fitting, (TSpans{{0, words.size()}}));
}

// Texts made of words, blanks, punctuation that breaks and hard breaks, at
// widths around the words' own: every break the layout makes, the shaper
// makes. (It leaves a text to the layout where a ligature's glyph ends up at
// the line's end, whose overhang it does not know.) Latin words; and
// Cyrillic and Japanese ones (a fallback font draws those) with Latin
// words, numbers and addresses among them, as subjects and bodies of mails
// in those languages.
TEST(LineShaperWrapTest, BreaksMadeUpTextsAsTheTextLayoutDoes)
{
    struct TPieces
    {
        QStringList Pieces;
        unsigned Seed;
        int Taken; // at least, of 400 texts
    };
    const TPieces sets[] = {
        {{QStringLiteral("budget"), QStringLiteral("office"), QStringLiteral("Über"), QStringLiteral("a"),
          QStringLiteral("review."), QStringLiteral("x-y"), QStringLiteral("path/to"), QStringLiteral("(note)"),
          QStringLiteral("AVATAR"), QStringLiteral("1,234"), QStringLiteral("fluffier"), QStringLiteral("é"),
          QStringLiteral("Supercalifragilistic"), QStringLiteral("--"), QStringLiteral("\u2014"), QStringLiteral("i")},
         7, 300},
        {{QStringLiteral("счёт"), QStringLiteral("Отчёт,"), QStringLiteral("встреча."), QStringLiteral("Иван Петров"),
          QStringLiteral("会議"), QStringLiteral("予定"), QStringLiteral("報告。"), QStringLiteral("「見積」"),
          QStringLiteral("お願い"), QStringLiteral("打合せ、"), QStringLiteral("（資料）"), QStringLiteral("ｶﾀｶﾅ"),
          QStringLiteral("Re:"), QStringLiteral("12345"), QStringLiteral("<s1@example.jp>"), QStringLiteral("office")},
         5, 350},
    };
    for (const auto &[pieces, seed, least] : sets) {
        std::mt19937 random(seed);
        for (const bool bold : {false, true}) {
            const QFont font = WrapFont(9, bold);
            TLineShaper shaper(font);
            int taken = 0;
            for (int round = 0; round < 400; ++round) {
                QString text;
                const int words = 1 + int(random() % 24);
                for (int w = 0; w < words; ++w) {
                    text += pieces[int(random() % pieces.size())];
                    const unsigned gap = random() % 10;
                    text += gap < 6 ? QStringLiteral(" ") : gap < 8 ? QStringLiteral("  ") : gap < 9 ? QString(QChar::LineSeparator) : QString();
                }
                const double width = 4 + (random() % 4000) / 25.0;
                SCOPED_TRACE(Shown(text) + " at " + std::to_string(width));
                const TSpans expected = LayoutLines(text, font, width, 6);
                ShaperLines(shaper, text, width, 6);
                const std::optional<TSpans> got = ShaperLines(shaper, text, width, 6);
                if (got) {
                    EXPECT_EQ(*got, expected);
                    ++taken;
                }
            }
            EXPECT_GT(taken, least);
        }
    }
}

// Long texts (a message's body) of numbers, quotes, brackets, dashes,
// slashes and hard breaks are broken as the layout breaks them, over the
// report's four lines and over many more.
TEST(LineShaperWrapTest, LongTextsBreakAsTheLayoutWhereverTheLinesReach)
{
    const QStringList pieces = {
        QStringLiteral("invoice"), QStringLiteral("1,234.50"), QStringLiteral("\"quoted\""), QStringLiteral("(see"),
        QStringLiteral("below)"),  QStringLiteral("x-y"),      QStringLiteral("path/to/it"), QStringLiteral("$12"),
        QStringLiteral("50%"),     QStringLiteral("--"),       QStringLiteral("\u2014"),     QStringLiteral("e.g."),
        QStringLiteral("Re:"),     QStringLiteral("[1]"),      QStringLiteral("co-op"),      QStringLiteral("Übermaß")};
    std::mt19937 random(11);
    const QFont font = WrapFont(9, false);
    TLineShaper shaper(font);
    int taken = 0, long_ = 0;
    for (int round = 0; round < 300; ++round) {
        QString text;
        const qsizetype size = 150 + qsizetype(random() % 1800);
        while (text.size() < size) {
            text += pieces[int(random() % pieces.size())];
            const unsigned gap = random() % 12;
            // Every third text is one paragraph: longer than the clusters'
            // buffers hold in place (512).
            const bool hardBreak = gap == 10 && round % 3 != 0;
            text += gap < 8 ? QStringLiteral(" ") : gap < 10 ? QStringLiteral("  ") : hardBreak ? QString(QChar::LineSeparator) : QString();
        }
        const double width = 30 + (random() % 4000) / 20.0;
        const int lines = round % 2 ? 4 : 60;
        SCOPED_TRACE(Shown(text) + " at " + std::to_string(width) + ", " + std::to_string(lines) + " lines");
        const TSpans expected = LayoutLines(text, font, width, lines);
        ShaperLines(shaper, text, width, lines);
        const std::optional<TSpans> got = ShaperLines(shaper, text, width, lines);
        if (got) {
            EXPECT_EQ(*got, expected);
            ++taken;
            long_ += !expected.empty() && expected.back().first > 200;
        }
    }
    EXPECT_GT(taken, 200);
    EXPECT_GT(long_, 60);
}

// Eliding at the right gives what the font's metrics give: the whole text
// where it fits, else the characters that fit before an ellipsis, a
// ligature counted with its first character; nothing where not even the
// ellipsis fits.
TEST(LineShaperWrapTest, ElidesAsTheFontMetricsDo)
{
    const QStringList texts = {QStringLiteral("Budget review of the quarter, figures attached\u2026\u2026"),
                               QStringLiteral("office official affluent fluffy\u2026\u2026"),
                               QStringLiteral("AVATAR To Wa. Ångström Café"), QStringLiteral("ab"),
                               QStringLiteral("x"), QStringLiteral("Счёт отчёт встреча договор поставка\u2026\u2026"),
                               QStringLiteral("会議予定報告見積契約納品請求確認資料\u2026\u2026"),
                               QStringLiteral("Re: 山田太郎 Иван office 12")};
    for (const bool bold : {false, true}) {
        const QFont font = WrapFont(9, bold);
        const QFontMetricsF metrics(font);
        TLineShaper shaper(font);
        for (const QString &text : texts) {
            const double natural = metrics.horizontalAdvance(text);
            for (const double width : {0.5, 6.0, 20.3, 47.0, natural - 1 / 64.0, natural, 111.0, 300.0}) {
                SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
                const QString expected = metrics.elidedText(text, Qt::ElideRight, width);
                for (int twice = 0; twice < 2; ++twice) {
                    QString got;
                    const bool taken = shaper.ElideRight(text, width, got);
                    if (taken) {
                        EXPECT_EQ(got, expected);
                    }
                    if (twice == 1) {
                        EXPECT_TRUE(taken);
                    }
                }
            }
        }
        // Widths at which the kept characters and the ellipsis just fit.
        const QString plain = QStringLiteral("budget minutes review");
        for (qsizetype k = 1; k < plain.size(); ++k) {
            const double width = metrics.horizontalAdvance(plain.left(k)) + metrics.horizontalAdvance(QChar(u'\u2026'));
            SCOPED_TRACE(plain.toStdString() + " at " + std::to_string(width));
            QString got;
            shaper.ElideRight(plain, width, got);
            EXPECT_TRUE(shaper.ElideRight(plain, width, got));
            EXPECT_EQ(got, metrics.elidedText(plain, Qt::ElideRight, width));
        }
        QString got;
        EXPECT_FALSE(shaper.ElideRight(QStringLiteral("tab\there and more text than fits"), 20, got));
    }
}
