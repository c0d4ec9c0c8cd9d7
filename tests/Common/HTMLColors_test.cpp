#include "HTMLColors.h"

#include <QColor>
#include <QSet>
#include <gtest/gtest.h>

namespace {

TColor Rgb(int r, int g, int b)
{
    return RGBToColor(r, g, b);
}

} // namespace

TEST(HTMLColors, TextToColour)
{
    const struct
    {
        const char *Text;
        bool IsColour;
        TColor Expected;
    } rows[] = {
        {"#FF0000", true, Rgb(255, 0, 0)},
        {"FF0000", true, Rgb(255, 0, 0)},
        {"Red", true, Rgb(255, 0, 0)},
        {"#ff6347", true, Rgb(255, 99, 71)},
        {"#010203trailing", true, Rgb(1, 2, 3)}, // after six digits nothing counts
        {"LightGrey", true, Rgb(0xD3, 0xD3, 0xD3)},
        {"#FFF", false, 0},                      // three digits are no colour
        {"#GG0000", false, 0},
        {"lightgray", false, 0},                 // only "lightgrey" is known
        {" red", false, 0},
        {"", false, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Text);
        TColor colour = 12345;
        EXPECT_EQ(TryHTMLColorToColor(QString::fromLatin1(row.Text), colour), row.IsColour);
        EXPECT_EQ(colour, row.IsColour ? row.Expected : 12345);
        EXPECT_EQ(HTMLColorToColor(QString::fromLatin1(row.Text)), row.Expected);
    }
}

TEST(HTMLColors, ColourToText)
{
    EXPECT_EQ(ColorToHTMLColor(Rgb(255, 99, 71)), QStringLiteral("tomato"));
    EXPECT_EQ(ColorToHTMLColor(Rgb(1, 2, 3)), QStringLiteral("#010203"));
    EXPECT_EQ(ColorToHTMLColor(Rgb(0xAB, 0xCD, 0xEF)), QStringLiteral("#ABCDEF"));
    // Two names for one colour: the first in the table wins.
    EXPECT_EQ(ColorToHTMLColor(Rgb(0, 255, 255)), QStringLiteral("aqua"));
    EXPECT_EQ(ColorToHTMLColor(Rgb(255, 0, 255)), QStringLiteral("fuchsia"));
    // A system colour constant (high byte set) is written from its low bytes.
    EXPECT_EQ(ColorToHTMLColor(TColor(0xFF000000u | quint32(Rgb(1, 2, 3)))), QStringLiteral("#010203"));
}

TEST(HTMLColors, TableHasTheHundredFortyNamesWithTheirCssValues)
{
    ASSERT_EQ(HTMLColorNameCount(), 140);
    EXPECT_STREQ(HTMLColorNameAt(0).Name, "aliceblue");
    EXPECT_STREQ(HTMLColorNameAt(139).Name, "yellowgreen");
    QSet<QString> names;
    for (int i = 0; i < HTMLColorNameCount(); ++i) {
        const THTMLColorName &entry = HTMLColorNameAt(i);
        ASSERT_NE(entry.Name, nullptr) << i;
        const QString name = QString::fromLatin1(entry.Name);
        SCOPED_TRACE(entry.Name);
        if (i > 0) {
            EXPECT_LT(QString::fromLatin1(HTMLColorNameAt(i - 1).Name), name); // alphabetical
        }
        names.insert(name);
        // Qt knows the same names with the same values.
        const QColor reference = QColor::fromString(name);
        ASSERT_TRUE(reference.isValid());
        EXPECT_EQ(entry.Color, Rgb(reference.red(), reference.green(), reference.blue()));
        // Each name reads back as its own colour.
        EXPECT_EQ(HTMLColorToColor(name.toUpper()), entry.Color);
    }
    EXPECT_EQ(names.size(), 140);
}
