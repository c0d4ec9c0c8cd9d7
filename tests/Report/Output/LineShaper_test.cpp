#include "LineShaper.h"
#include "ReportPdfPage.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A page as the PDF report draws it (300 dots per inch, report units of 96
// per inch), without the parts of the file that differ between two runs.
QByteArray PdfPage(const std::function<void(QPainter &, QPaintDevice &)> &Draw)
{
    const QByteArray pdf = ReportPdfPage([&Draw](QPainter &Painter, QPdfWriter &Writer) { Draw(Painter, Writer); });
    static const QRegularExpression date(QStringLiteral("/CreationDate \\([^)]*\\)"));
    return QString::fromLatin1(pdf).remove(date).toLatin1();
}

struct TCase
{
    const char16_t *Text;
    double Width;              // of the cell; 0: wide enough
    int Align;                 // Qt::AlignLeft or Qt::AlignRight, Qt::TextWordWrap or not
    std::optional<bool> Fast;  // whether the shaper takes it (unset: either)
};

QFont CellFont(int PixelSize, bool Bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

const TCase Cases[] = {
    {u"Plain ASCII text, 42 of them.", 0, Qt::AlignLeft, true},
    {u"AVATAR To Wa. \"Yo\" LT-P V.A.T.", 0, Qt::AlignLeft, true},          // kerned pairs
    {u"Ångström Café Straße — naïve Œuvre ÿ", 0, Qt::AlignLeft, true},
    {u"\u2018Quoted\u2019 \u201Cso\u201D \u2013 5 \u20AC \u2022 more\u2026", 0, Qt::AlignLeft, true},
    {u"Trailing blanks  ", 0, Qt::AlignLeft, true},                           // as a wrapped line ends
    {u"42 ", 0, Qt::AlignRight, false},
    {u"Ångström Café Straße naïve ÿ", 0, Qt::AlignLeft, true},
    {u"Šťastný Łódź Ğ", 0, Qt::AlignLeft, true},
    {u"15.12.2026 17:04", 0, Qt::AlignLeft, true},
    {u"1. Apple", 0, Qt::AlignLeft, true},
    {u"1234567", 0, Qt::AlignRight, true},
    {u"office file fluff", 0, Qt::AlignLeft, true},                           // ligatures
    {u"figures of the office, off  AVfi\u00E9", 0, Qt::AlignLeft, true},
    {u"fi", 0, Qt::AlignLeft, true},
    {u"Supercalifragilisticexpialidocious", 40, Qt::AlignLeft, false},       // a long word overflows: clipped
    {u"Caption of a column", 0, Qt::AlignLeft | Qt::TextWordWrap, true},
    {u"Caption that wraps", 50, Qt::AlignLeft | Qt::TextWordWrap, false},
    {u"Trailing blank ", 0, Qt::AlignLeft | Qt::TextWordWrap, false},
    {u"", 0, Qt::AlignLeft, std::nullopt},
    {u"a\tb", 0, Qt::AlignLeft, false},
    {u"e\u0301te\u0301", 0, Qt::AlignLeft, false},                            // combining marks
    {u"\u0645\u0631\u062D\u0628\u0627", 0, Qt::AlignLeft, false},            // Arabic
    {u"\u05E9\u05DC\u05D5\u05DD abc", 0, Qt::AlignLeft, false},              // Hebrew
    // Cyrillic and Japanese (the report's font, or a fallback font that
    // holds the script, and lines of both): drawn by the painter without a
    // glyph layer, measured by the shaper.
    {u"Счёт отчёт встреча договор 42", 0, Qt::AlignLeft, false},
    {u"Re: Иван Петров", 0, Qt::AlignRight, false},
    {u"\u6F22\u5B57 kanji", 0, Qt::AlignLeft, false},
    {u"Fwd: 山田太郎 <s12@example.jp>", 0, Qt::AlignLeft, false},
    {u"打合せ、確認（資料）。", 0, Qt::AlignRight, false},
    {u" padded ", 0, Qt::AlignLeft, true},
    {u"  Two blanks before a line of a body", 0, Qt::AlignLeft, true},
    {u"  42", 0, Qt::AlignRight, true},
    // Longer than the glyph buffers hold in place (64).
    {u"A line of a message's body that runs on well past sixty-four characters, as many do.", 0, Qt::AlignLeft, true},
    {u" ", 0, Qt::AlignLeft, true},
    {u"a\u00A0b\u00ADc", 0, Qt::AlignLeft, false},                           // soft hyphen
    {u"zero\u200Bwidth", 0, Qt::AlignLeft, false},
    {u"no\u00A0break", 0, Qt::AlignLeft, std::nullopt},
};

} // namespace

// Every cell drawn by the shaper (or by drawText where it declines) makes
// the same page, byte for byte, as drawText alone: the same glyphs at the
// same positions. Each text is drawn twice, the second time from what the
// shaper kept; the cells sit at fractional positions as the report's do.
TEST(LineShaperTest, DrawsEveryLineAsTheTextLayoutDoes)
{
    for (const auto &[size, bold] : {std::pair{9, false}, {9, true}, {13, false}, {7, true}}) {
        const QFont font = CellFont(size, bold);
        const QFontMetricsF metrics(font);
        for (const TCase &c : Cases) {
            const QString text = QString::fromUtf16(c.Text);
            SCOPED_TRACE(text.toStdString() + " " + std::to_string(size) + (bold ? " bold" : ""));
            const double natural = metrics.horizontalAdvance(text);
            const double width = c.Width > 0 ? c.Width : std::ceil(natural) + 30.3;
            // The second cell is as low as the line allows (fonts that stand
            // in for the family differ in height): a line that does not fit
            // is clipped, which the shaper leaves to the layout.
            const double low = std::max(15.125, metrics.height() + 0.125);
            const QRectF cells[] = {QRectF(39.7953, 101.29, width, 22.68), QRectF(412.061, 777.777, width, low)};
            const int flags = c.Align | Qt::AlignVCenter;
            const QByteArray byLayout = PdfPage([&](QPainter &painter, QPaintDevice &) {
                painter.setFont(font);
                for (const QRectF &cell : cells)
                    painter.drawText(cell, flags, text);
            });
            std::vector<bool> taken;
            const QByteArray byShaper = PdfPage([&](QPainter &painter, QPaintDevice &device) {
                painter.setFont(font);
                TLineShaper shaper(font, &device);
                for (const QRectF &cell : cells) {
                    taken.push_back(shaper.Draw(painter, cell, flags, text));
                    if (!taken.back())
                        painter.drawText(cell, flags, text);
                }
            });
            EXPECT_EQ(byShaper, byLayout);
            // The first time a text with a ligature is learnt, and left to
            // the layout; the second time every text is taken as expected.
            if (c.Fast) {
                EXPECT_EQ(taken[1], *c.Fast);
                EXPECT_TRUE(taken[0] <= taken[1]);
            }
            // Measured as the font's metrics measure it, where it is taken.
            TLineShaper measure(font);
            bool measured = false;
            for (int twice = 0; twice < 2; ++twice) {
                double advance = -1;
                measured = measure.Advance(text, advance);
                if (measured) {
                    EXPECT_EQ(advance, natural);
                }
            }
            // (Some texts it measures are still not drawn by it: clipped or
            // wrapped ones, blanks at the right edge.)
            if (c.Fast && *c.Fast && !text.isEmpty()) {
                EXPECT_TRUE(measured);
            }
        }
    }
}

// A text that just fits its cell takes the shaper; one a 64th of a unit
// wider than the cell is clipped by drawText and left to it.
TEST(LineShaperTest, ATextThatJustFitsIsDrawnOneThatJustDoesNotIsLeft)
{
    const QFont font = CellFont(9, false);
    const QString text = QStringLiteral("Just so, or not");
    double width = 0;
    TLineShaper measure(font);
    ASSERT_TRUE(measure.Advance(text, width));
    for (const auto &[cellWidth, fast] : {std::pair{width, true}, {width - 1 / 64.0, false}}) {
        const QRectF cell(40, 100, cellWidth, 22.68);
        bool taken = false;
        const QByteArray byShaper = PdfPage([&](QPainter &painter, QPaintDevice &device) {
            painter.setFont(font);
            TLineShaper shaper(font, &device);
            taken = shaper.Draw(painter, cell, Qt::AlignLeft | Qt::AlignVCenter, text);
            if (!taken)
                painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
        });
        const QByteArray byLayout = PdfPage([&](QPainter &painter, QPaintDevice &) {
            painter.setFont(font);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
        });
        EXPECT_EQ(taken, fast);
        EXPECT_EQ(byShaper, byLayout);
    }
}

// A shaper keeps the pairs of the first characters of other scripts it
// meets in rows of its own and the pairs of later ones by their indices:
// texts of both kinds, and of both mixed with each other and with Latin
// and Cyrillic met after them, measure as the font's metrics measure them.
TEST(LineShaperTest, TextsOfCharactersMetEarlyAndLateMeasureAlike)
{
    const QFont font = CellFont(9, false);
    const QFontMetricsF metrics(font);
    TLineShaper shaper(font);
    QString early, late;
    for (int i = 0; i < 300; ++i)
        (i < 200 ? early : late) += QChar(char16_t(0x4E00 + i * 7));
    const QString texts[] = {
        early,
        late,
        early.left(20) + late.left(20) + early.mid(40, 10),
        late.mid(30, 5) + QStringLiteral(" Счёт отчёт ") + early.mid(5, 5) + QStringLiteral(" office"),
        QStringLiteral("Re: ") + late.right(12) + QStringLiteral(" <s1@example.jp>"),
        QStringLiteral("Иван Петров ") + late.left(3),
    };
    int taken = 0;
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        for (int twice = 0; twice < 2; ++twice) {
            double advance = -1;
            if (shaper.Advance(text, advance)) {
                EXPECT_EQ(advance, metrics.horizontalAdvance(text));
                taken += twice;
            }
        }
    }
    EXPECT_GE(taken, 4);
}
