/*
 * Checks the paper table and the free functions around it: lookup by number, matching Qt page
 * sizes, unit conversion, and reading and writing of sizes and margins. Inches are the common
 * unit: rows store them, parsers return them and conversions pass through them. Rows are addressed
 * by index, which differs from the paper number; A4 has index 8 and number 9. The text tests run
 * under several locales, since users may type either decimal separator.
 */
#include "Formats/Paper/PaperSizes.h"

#include "TestSupport.h"

#include <QLocale>
#include <QSet>
#include <QSizeF>
#include <cmath>
#include <gtest/gtest.h>

using namespace Paper;

namespace {

// Anything other than millimetres is taken as inches and returned unchanged, so a definition in a
// further unit would need its own conversion here.
double DefinitionInches(double value, QPageSize::Unit unit)
{
    return unit == QPageSize::Millimeter ? value / 25.4 : value;
}

} // namespace

TEST(PaperSizesTest, EveryRowHasItsOwnPaperNumber)
{
    QSet<int> numbers;
    for (int i = 0; i < PaperSizeCount; ++i)
        EXPECT_TRUE(!numbers.contains(PaperSizeInfo(i).PaperNumber)) << PaperSizeInfo(i).Name;
    for (int i = 0; i < PaperSizeCount; ++i)
        numbers.insert(PaperSizeInfo(i).PaperNumber);
    // A set drops duplicates, so two rows sharing a number would make it smaller than the table.
    EXPECT_EQ(numbers.size(), PaperSizeCount);
    // The printing system's numbers where it has them; the custom size is
    // its "user defined" number.
    const std::pair<const char *, int> known[] = {{"Letter", 1},  {"A4", 9},     {"Env10", 20}, {"ISOB4", 42},
                                                  {"Custom", 256}, {"A2", 66},   {"FanfoldStdGerman", 40}};
    for (const auto &[name, number] : known) {
        const int index = PaperIndexOfNumber(number);
        // A missing number yields -1, which must not reach PaperSizeInfo, so the test stops here
        // rather than continuing.
        ASSERT_GE(index, 0) << name;
        EXPECT_STREQ(PaperSizeInfo(index).Name, name);
    }
    EXPECT_EQ(PaperIndexOfNumber(41), -1);
}

TEST(PaperSizesTest, QtPageSizesAgreeWithTheRows)
{
    for (int i = 0; i < PaperSizeCount; ++i) {
        const TPaperSizeInfo &info = PaperSizeInfo(i);
        // Custom marks a row for which Qt has no page size, so there is no definition to compare
        // with.
        if (info.PageSizeId == QPageSize::Custom)
            continue;
        const QSizeF def = QPageSize::definitionSize(info.PageSizeId);
        // Qt gives the definition size in the unit the size was defined in, so the unit has to be
        // fetched with it. The tolerance of 0.01 inch absorbs rounding between the two tables.
        const QPageSize::Unit unit = QPageSize::definitionUnits(info.PageSizeId);
        EXPECT_NEAR(DefinitionInches(def.width(), unit), info.Width, 0.01) << info.Name;
        EXPECT_NEAR(DefinitionInches(def.height(), unit), info.Height, 0.01) << info.Name;
    }
    const TPaperSizeInfo &tabloid = PaperSizeInfo(16); // 11X17
    EXPECT_STREQ(tabloid.Name, "11X17");
    EXPECT_EQ(tabloid.Width, 11);
    EXPECT_EQ(tabloid.Height, 17);

    // The passed sides, in inches, count for the custom row. A standard row takes its dimensions
    // from the table, so the zeros passed below do no harm.
    const QPageSize custom = PageSizeOf(CustomPaperIndex, 5, 7);
    EXPECT_NEAR(custom.size(QPageSize::Inch).width(), 5, 0.01);
    EXPECT_NEAR(custom.size(QPageSize::Inch).height(), 7, 0.01);
    EXPECT_EQ(PageSizeOf(8, 0, 0).id(), QPageSize::A4);
    // A row Qt has no size of keeps its own dimensions.
    const QPageSize quarto = PageSizeOf(14, 0, 0);
    EXPECT_NEAR(quarto.size(QPageSize::Millimeter).width(), 215, 0.5);
    EXPECT_NEAR(quarto.size(QPageSize::Millimeter).height(), 275, 0.5);
}

TEST(PaperSizesTest, UnitsConvertThroughInches)
{
    const std::tuple<TPaperUnit, double> cases[] = {
        {puInches, 1}, {puMM, 25.4}, {puPoints, 72}, {puPixels, 96}};
    for (const auto &[unit, perInch] : cases) {
        // For millimetres this expects 2 inches to give 50.8, and the line after it 76.2 mm to
        // give 3 inches.
        EXPECT_DOUBLE_EQ(InchToUnit(unit, 2), 2 * perInch) << unit;
        EXPECT_DOUBLE_EQ(UnitToInch(unit, 3 * perInch), 3) << unit;
    }
}

TEST(PaperSizesTest, MarginTextsReadInEveryLocale)
{
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German), QLocale(QLocale::French)}) {
        TLocaleGuard guard(locale);
        // The flag permits a millimetre suffix; it does not make millimetres the default, so "1,5"
        // stays 1.5 with the flag set. The same "12mm" is refused below, where the flag is false.
        // A blank between digits is accepted as grouping.
        const std::tuple<const char *, bool, double> cases[] = {
            {"12mm", true, 12 / 25.4}, {"12 M", true, 12 / 25.4}, {"1,5", true, 1.5},
            {"1.5", false, 1.5},       {" 2 ", true, 2},          {"1 000", false, 1000},
        };
        for (const auto &[text, mm, inches] : cases)
            EXPECT_DOUBLE_EQ(ReadMarginText(QString::fromUtf8(text), mm), inches) << text << " " << locale.name().toStdString();
        for (const char *bad : {"", "abc", "1.000,5", "12mm", "--1"})
            EXPECT_THROW(ReadMarginText(QString::fromUtf8(bad), false), EConvertError) << bad;
    }
}

TEST(PaperSizesTest, CustomSizeTextsTellTheirUnit)
{
    // An explicit suffix beats the guess by size: 300x400in stays in inches although the smaller
    // 150x190 is already read as millimetres. A lone number is a width, with HasHeight false and
    // the height left at 0.
    const std::tuple<const char *, double, double, bool> cases[] = {
        {"210x297", 210 / 25.4, 297 / 25.4, true},  // too large for inches
        {"150x190", 150 / 25.4, 190 / 25.4, true},  // likewise
        {"8.5x11", 8.5, 11, true},
        {"8,5 x 11", 8.5, 11, true},
        {"100x150mm", 100 / 25.4, 150 / 25.4, true},
        {"20x30mm", 20 / 25.4, 30 / 25.4, true},
        {"300x400in", 300, 400, true},
        {"12", 12, 0, false},
    };
    for (const auto &[text, width, height, hasHeight] : cases) {
        const TCustomSizeText size = ReadCustomSizeText(QString::fromUtf8(text));
        EXPECT_NEAR(size.Width, width, 1e-9) << text;
        EXPECT_NEAR(size.Height, height, 1e-9) << text;
        EXPECT_EQ(size.HasHeight, hasHeight) << text;
    }
    for (const char *bad : {"x297", "210x", "", "1.2.3x4"})
        EXPECT_THROW(ReadCustomSizeText(QString::fromUtf8(bad)), EConvertError) << bad;
}

TEST(PaperSizesTest, DecimalsFollowTheLocale)
{
    EXPECT_EQ(FormatDecimal(0.3), QStringLiteral("0.3"));
    // The quotient is 0.47244094488188976..., so the result is rounded rather than written with
    // the full digits of a double.
    EXPECT_EQ(FormatDecimal(12 / 25.4), QStringLiteral("0.47244094488189"));
    TLocaleGuard guard{QLocale(QLocale::German)};
    EXPECT_EQ(FormatDecimal(0.3), QStringLiteral("0,3"));
    // German would group this as 1.000, which could be read back as one, so no group separator may
    // appear.
    EXPECT_EQ(FormatDecimal(1000), QStringLiteral("1000"));
}
