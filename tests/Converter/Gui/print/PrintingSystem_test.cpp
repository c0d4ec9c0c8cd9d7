/*
 * Checks the paper captions, the mapping between Qt page sizes and paper records, and the
 * translation of CUPS printer states into status flags. Most cases are rows of tables run through
 * one loop. The measuring unit and decimal separator are state shared by the whole process, set
 * through TPaperInfo::Init, so the caption test has to put them back.
 */
#include "print/PrintingSystem.h"

#include "TestSupport.h"

#include <QLocale>
#include <QPageSize>
#include <gtest/gtest.h>

namespace {

// Restores the system's measure in its destructor, so it also happens when a failed ASSERT leaves
// the test early. Otherwise later tests would inherit the German or American setting.
struct TMeasureReset
{
    ~TMeasureReset() { TPaperInfo::Init(QLocale::system()); }
};

} // namespace

TEST(PrintingSystem, PaperCaptionsInCentimetresAndInches)
{
    TMeasureReset guard;
    struct Case
    {
        // Size counts tenths of a millimetre: 2159 is 21.59 cm, and 2159 / 254 = 8.5 inch.
        QSize Size;
        bool Metric;
        const char *Caption;
    };
    const Case cases[] = {
        {{2159, 2794}, true, "21.6 cm x 27.94 cm"}, // Letter: 21.59 is shown as 21.6
        {{2159, 2794}, false, "8.5 inch x 11 inch"},
        {{2100, 2970}, true, "21 cm x 29.7 cm"},
        {{2100, 2970}, false, "8.27 inch x 11.7 inch"}, // 11.69 is shown as 11.7
        {{1480, 2100}, true, "14.8 cm x 21 cm"},
        {{2159, 3556}, false, "8.5 inch x 14 inch"},
    };
    for (const Case &c : cases) {
        // The country decides the unit, not the language: Australia gives centimetres and the
        // United States inches, both with a decimal point.
        TPaperInfo::Init(QLocale(c.Metric ? QLocale::English : QLocale::English,
                                 c.Metric ? QLocale::Australia : QLocale::UnitedStates));
        ASSERT_EQ(TPaperInfo::Metric(), c.Metric);
        TPaperInfo paper;
        paper.Size = c.Size;
        EXPECT_EQ(paper.SizeCaption(), QLatin1String(c.Caption)) << c.Caption;
    }
    // The locale's decimal separator.
    TPaperInfo::Init(QLocale(QLocale::German, QLocale::Germany));
    TPaperInfo letter;
    letter.Size = {2159, 2794};
    EXPECT_EQ(letter.SizeCaption(), QStringLiteral("21,6 cm x 27,94 cm"));
}

TEST(PrintingSystem, PapersOfQtPageSizesCarryTheirNumbersAndSizes)
{
    const TPaperInfo letter = PaperInfoOf(QPageSize(QPageSize::Letter));
    EXPECT_EQ(letter.Code, 1);
    EXPECT_EQ(letter.Size, QSize(2159, 2794));
    const TPaperInfo a4 = PaperInfoOf(QPageSize(QPageSize::A4));
    EXPECT_EQ(a4.Code, 9);
    EXPECT_EQ(a4.Size, QSize(2100, 2970));
    // The way back: the paper record alone has to lead to the same Qt page size.
    EXPECT_EQ(PageSizeOf(a4).id(), QPageSize::A4);
}

TEST(PrintingSystem, CupsStatesAndReasonsBecomeStatusFlags)
{
    struct Case
    {
        int State;
        QStringList Reasons;
        quint32 Flags;
    };
    // A recognised reason replaces the state's own flag: state 4 with an open door and low toner
    // gives those two flags without psPrinting. Reasons are matched with or without an ending such
    // as -error, -warning or -report, and several of them are combined.
    const Case cases[] = {
        {3, {}, 0},
        {3, {QStringLiteral("none")}, 0},
        {4, {}, psPrinting},
        {5, {}, psPaused},
        {5, {QStringLiteral("paused")}, psPaused},
        {3, {QStringLiteral("media-jam-error")}, psPaperJam},
        {3, {QStringLiteral("media-empty-warning")}, psPaperOut},
        {3, {QStringLiteral("offline-report")}, psOffline},
        {3, {QStringLiteral("toner-low-report")}, psTonerLow},
        {3, {QStringLiteral("marker-supply-empty-error")}, psNoToner},
        {3, {QStringLiteral("cover-open")}, psDoorOpen},
        {4, {QStringLiteral("door-open-error"), QStringLiteral("toner-low-warning")}, psDoorOpen | psTonerLow},
        // A reason nobody knows says nothing; the state speaks.
        {4, {QStringLiteral("com.example-thing-report")}, psPrinting},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CupsStatusFlags(c.State, c.Reasons), c.Flags) << c.Reasons.join(u',').toStdString();
}
