/*
 * Checks how a font description converts between points, pixel height, command text and QFont, and
 * how its properties are saved and copied by name. Unusable input is ignored or brought into
 * range, and a command text changes only the parts that can be read.
 */
#include "Formats/FontObject.h"
#include "FormatTestSupport.h"

#include <QFontInfo>
#include <gtest/gtest.h>

TEST(FontObject, SizesHeightAndCommandText)
{
    TFontObject font(QStringLiteral("Calibri"), 11, 0xC0C0C0, TFontObject::fsUnderline);
    // Height is the negative pixel size at 96 per inch: 11 * 96 / 72 = 14.67, rounded to 15. In
    // reverse, -16 gives 12 points.
    EXPECT_EQ(font.Height(), -15);
    font.SetHeight(-16);
    EXPECT_EQ(font.Size(), 12);
    font.SetHeight(0);
    EXPECT_EQ(font.Size(), 12);
    font.SetSize(0);
    EXPECT_EQ(font.Size(), 1);
    font.SetSize(100000);
    EXPECT_EQ(font.Size(), TFontObject::MaxSize);
    font.SetName(QStringLiteral("  "));
    EXPECT_EQ(font.Name(), QStringLiteral("Calibri"));

    // One font takes the cases in turn, so "Verdana,x" keeps 14 and red from the first, and "[,9]"
    // keeps Verdana.
    struct TCase
    {
        const char *text;
        const char *result;
    } cases[] = {
        {"[Arial,14,#FF0000]", "[Arial,14,red]"},
        {"Verdana,x", "[Verdana,14,red]"},
        {"[,9]", "[Verdana,9,red]"},
        {"[Georgia,10,navy", "[Georgia,10,navy]"},
    };
    for (const TCase &c : cases) {
        font.SetCommandText(QString::fromLatin1(c.text));
        EXPECT_EQ(font.CommandText(), QLatin1String(c.result)) << c.text;
    }
    EXPECT_EQ(StripCommandBrackets(QStringLiteral(" [a,b] ")), QStringLiteral("a,b"));
    EXPECT_EQ(StripCommandBrackets(QStringLiteral("[a,b")), QStringLiteral("a,b"));
    // A closing bracket goes only together with an opening one.
    EXPECT_EQ(StripCommandBrackets(QStringLiteral("a,b]")), QStringLiteral("a,b]"));

    const QFont q = font.ToQFont(20);
    EXPECT_EQ(q.pixelSize(), 20);
    // The underline dates from the constructor; command texts leave the style alone.
    EXPECT_TRUE(q.underline());
    EXPECT_FALSE(q.bold());
    EXPECT_EQ(font.ToQColor(), QColor(0, 0, 128));
}

TEST(FontObject, SavedInTheDesktopFontOrder)
{
    TFontObject font(QStringLiteral("Calibri"), 11);
    TRecordingPropertyStore store;
    SaveNestedObject(font, store, false);
    QStringList names;
    // Starting at propertyOffset skips inherited properties such as objectName.
    for (int i = font.metaObject()->propertyOffset(); i < font.metaObject()->propertyCount(); ++i)
        names << QString::fromLatin1(font.metaObject()->property(i).name());
    EXPECT_EQ(names, (QStringList{"Charset", "Color", "Height", "Name", "Orientation", "Pitch", "Size", "Style",
                                  "Quality"}));
    EXPECT_EQ(store.Values.value(QStringLiteral("Style")), QStringLiteral("<empty>"));
    EXPECT_EQ(store.Values.value(QStringLiteral("Height")), QStringLiteral("-15"));

    TFontObject back(QStringLiteral("x"), 1);
    font.SetStyle(TFontObject::fsBold | TFontObject::fsStrikeOut);
    font.SetColor(0x123456);
    AssignByNames(font, back);
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(font)), "");
}
