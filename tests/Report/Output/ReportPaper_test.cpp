/*
 * Checks the page setup of a report through its public calls: paper size and orientation, margins
 * typed as text, custom sizes, the page titles and the macros in them. The tests share no paper
 * object, so no setting carries over from one to the next. In the save tests a second object reads
 * back what the first one wrote, by way of an XML node or a property store. The last test needs no
 * paper at all and calls ExpandPageTitle with values it fills in itself.
 */
#include "ReportPaper.h"
#include "xXML.h"

#include "TestSupport.h"

#include <QLocale>
#include <QSizeF>
#include <gtest/gtest.h>

using ReportPaper::TPaperProperties;
using namespace Paper;

TEST(ReportPaperTest, StartsAsA4WithTitles)
{
    TPaperProperties paper;
    EXPECT_EQ(paper.Size(), TPaperProperties::papA4);
    EXPECT_EQ(paper.Options(), TPaperProperties::TPaperOptions(TPaperProperties::ppoFitToPage));
    // The margin text follows the current locale's decimal mark, so this line expects a locale
    // that writes a point.
    EXPECT_EQ(paper.TopMarginStr(), QStringLiteral("0.5"));
    // A4 is 210 x 297 mm: 210 / 25.4 = 8.2677 and 297 / 25.4 = 11.6929 inches, with the page
    // upright by default.
    EXPECT_NEAR(paper.CurrentWidth(), 8.2677, 1e-4);
    EXPECT_NEAR(paper.CurrentHeight(), 11.6929, 1e-4);
    // The titles are held with their macros unexpanded; ExpandPageTitle is what puts values in
    // their place.
    EXPECT_EQ(paper.GetColontitul(TPaperProperties::pcTopLeft), QStringLiteral("[report_name]"));
    EXPECT_EQ(paper.GetColontitul(TPaperProperties::pcTopRight),
              QStringLiteral("<u>Halvenport Corvantis</u>  "));
    EXPECT_EQ(paper.GetColontitul(TPaperProperties::pcTopBottom), QStringLiteral("[folder]"));
    EXPECT_EQ(paper.GetColontitul(TPaperProperties::pcBottomRight), QStringLiteral("[page]/[pages]"));
    EXPECT_EQ(paper.GetColontitul(TPaperProperties::pcBottomLeft), QString());
}

TEST(ReportPaperTest, SizesAndOrientation)
{
    TPaperProperties paper;
    paper.SetSize(TPaperProperties::papLedger);
    // Width must answer 17 both times: turning the page does not swap the sides of the sheet that
    // Width reports.
    for (auto orientation : {poPortrait, poLandscape}) {
        paper.SetOrientation(orientation);
        EXPECT_EQ(paper.Width(puInches), 17) << orientation;
    }
    // The loop ended on poLandscape and SetSize keeps the orientation, so CurrentWidth now gives
    // the long side of A4, 297 / 25.4 = 11.6929.
    paper.SetSize(TPaperProperties::papA4);
    EXPECT_NEAR(paper.CurrentWidth(), 11.6929, 1e-4);
    // The same sheet as Ledger with its sides exchanged, but a size of its own: 11 wide and 17
    // high.
    paper.SetSize(TPaperProperties::pap11X17);
    paper.SetOrientation(poPortrait);
    EXPECT_EQ(paper.Width(puInches), 11);
    EXPECT_EQ(paper.Height(puInches), 17);
    // A point is 1/72 inch, so 11 inches make 792.
    EXPECT_EQ(paper.Width(puPoints), 11 * 72);
    // The printing system's numbers, not the ordinal + 1 (no Env9 here).
    const std::pair<TPaperProperties::TPaperSize, int> numbers[] = {
        {TPaperProperties::papLetter, 1}, {TPaperProperties::papNote, 18}, {TPaperProperties::papEnv10, 20},
        {TPaperProperties::papISOB4, 42}, {TPaperProperties::papCustom, 256}};
    for (const auto &[size, number] : numbers) {
        paper.SetSize(size);
        EXPECT_EQ(paper.PaperNumber(), number) << size;
    }
}

TEST(ReportPaperTest, MarginTextsInEveryLocale)
{
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German), QLocale(QLocale::French)}) {
        // Set before the paper is made, so that both reading and writing of the texts run under
        // this locale.
        TLocaleGuard guard(locale);
        TPaperProperties paper;
        // The comma counts as a decimal mark even in the C locale, whose own mark is a point.
        paper.SetTopMarginStr(QStringLiteral("1,5"));
        EXPECT_EQ(paper.GetMarginIdx(TPaperProperties::pmTop), 1.5);
        // The space is read as a separator of thousands, which gives 1000 rather than 1 or an
        // error.
        paper.SetBottomMarginStr(QStringLiteral("1 000"));
        EXPECT_EQ(paper.GetMarginIdx(TPaperProperties::pmBottom), 1000);
        // A text with a unit is refused, and the refusal must leave the margin at its earlier
        // value, here the default 0.5.
        EXPECT_THROW(paper.SetLeftMarginStr(QStringLiteral("12mm")), EConvertError);
        EXPECT_EQ(paper.GetMarginIdx(TPaperProperties::pmLeft), 0.5);
        // Margins are held in inches: 1.5 * 25.4 = 38.1 mm.
        EXPECT_NEAR(paper.GetMargin(TPaperProperties::pmTop, puMM), 38.1, 1e-9);
        // Reading takes either mark, but writing follows the locale: "1,5" for German and French,
        // "1.5" for C.
        EXPECT_EQ(paper.TopMarginStr(), locale.decimalPoint() == u"," ? QStringLiteral("1,5") : QStringLiteral("1.5"));
    }
}

TEST(ReportPaperTest, CustomSizeTexts)
{
    TPaperProperties paper;
    // A lone number is stored as the width, yet it does not make the paper a custom one: the size
    // stays A4 and the custom text stays empty.
    paper.SetCustomPaperSizeStr(QStringLiteral("12"));
    EXPECT_EQ(paper.Size(), TPaperProperties::papA4);
    EXPECT_EQ(paper.CustomPaperSize.Width, 12);
    EXPECT_EQ(paper.CustomPaperSizeStr(), QString());

    // A complete "width x height" text switches the size to papCustom by itself, without a call of
    // SetSize.
    paper.SetCustomPaperSizeStr(QStringLiteral("210x297"));
    EXPECT_EQ(paper.Size(), TPaperProperties::papCustom);
    EXPECT_NEAR(paper.Width(puMM), 210, 1e-9);
    EXPECT_NEAR(paper.Height(puMM), 297, 1e-9);
    EXPECT_NEAR(paper.PageSize().size(QPageSize::Millimeter).width(), 210, 0.1);

    paper.SetCustomPaperSizeStr(QStringLiteral("8.5x11"));
    EXPECT_EQ(paper.CustomPaperSizeStr(), QStringLiteral("8.5x11"));
    // An empty text is ignored, so the size entered before it stays.
    paper.SetCustomPaperSizeStr(QString());
    EXPECT_EQ(paper.CustomPaperSizeStr(), QStringLiteral("8.5x11"));
}

TEST(ReportPaperTest, TitlesSurviveSaveAndLoadOnce)
{
    TPaperProperties paper;
    paper.SetColontitul(TPaperProperties::pcBottomLeft, QStringLiteral("[date]"));
    TxmlNode root(QStringLiteral("paper"));
    paper.SaveToNode(&root);
    // The second save into the same node must not add another colontitul node beside the first.
    paper.SaveToNode(&root);
    ASSERT_EQ(root.List(QStringLiteral("colontitul"))->Count(), 1);
    const TxmlNode *titles = root.FindNode(QStringLiteral("colontitul"));
    EXPECT_EQ(titles->GetValues(QStringLiteral("TopRight")), QStringLiteral("<u>Halvenport Corvantis</u>  "));
    EXPECT_EQ(titles->GetValues(QStringLiteral("BottomLeft")), QStringLiteral("[date]"));
    EXPECT_EQ(titles->GetValues(QStringLiteral("TopCenter")), QString());

    TPaperProperties loaded;
    loaded.SetColontitul(TPaperProperties::pcTopCenter, QStringLiteral("kept"));
    // Without this value in the node, loading has nothing to put in the top centre and must keep
    // the text already there.
    root.FindNode(QStringLiteral("colontitul"))->DeleteValue(QStringLiteral("TopCenter"));
    loaded.LoadFromNode(&root);
    EXPECT_EQ(loaded.GetColontitul(TPaperProperties::pcTopRight), QStringLiteral("<u>Halvenport Corvantis</u>  "));
    EXPECT_EQ(loaded.GetColontitul(TPaperProperties::pcTopCenter), QStringLiteral("kept"));
    EXPECT_EQ(loaded.GetColontitul(TPaperProperties::pcBottomLeft), QStringLiteral("[date]"));
}

TEST(ReportPaperTest, SavedPropertiesRoundTrip)
{
    TPaperProperties paper;
    paper.SetSize(TPaperProperties::papCustom);
    paper.SetCustomPaperSizeStr(QStringLiteral("5x7"));
    paper.SetOrientation(poLandscape);
    paper.SetOptions(TPaperProperties::ppoFitToPage | TPaperProperties::ppoAutosize);
    paper.SetRightMarginStr(QStringLiteral("0.25"));
    TMemPropertyStore store;
    paper.SaveToIni(store);
    // Options are stored as a comma-separated list of their names, not as a number.
    EXPECT_EQ(store.ReadValue(QStringLiteral("Options")), QStringLiteral("ppoFitToPage,ppoAutosize"));
    TPaperProperties loaded;
    loaded.LoadFromIni(store);
    EXPECT_EQ(loaded.Size(), TPaperProperties::papCustom);
    EXPECT_EQ(loaded.Orientation(), poLandscape);
    EXPECT_EQ(loaded.Options(), paper.Options());
    EXPECT_EQ(loaded.GetMarginIdx(TPaperProperties::pmRight), 0.25);
    EXPECT_EQ(loaded.CustomPaperSizeStr(), QStringLiteral("5x7"));
}

TEST(ReportPaperTest, TitleMacros)
{
    ReportPaper::TPageTitleValues values;
    values.Folder = QStringLiteral("C:\\Mail\\<Inbox> & [page]");
    // The folder holds markup characters and a macro of its own, to show what happens to such text
    // once it is inserted.
    values.ReportName = QStringLiteral("Audit");
    values.Page = 3;
    values.Pages = 12;
    values.Date = QStringLiteral("2024-05-01");
    // Each case is a title, whether it is HTML, and the result. Macro names match in any letter
    // case; an unknown name, or one without its closing bracket, stays as typed.
    const std::tuple<const char *, bool, const char *> cases[] = {
        {"[page] of [pages]", false, "3 of 12"},
        {"[PAGE]/[Pages]", false, "3/12"},
        {"[report_name] - [date]", false, "Audit - 2024-05-01"},
        // A value is not expanded again.
        {"[folder]", false, "C:\\Mail\\<Inbox> & [page]"},
        {"<u>[folder]</u>", true, "<u>C:\\Mail\\&lt;Inbox&gt; &amp; [page]</u>"},
        {"[unknown] [page", false, "[unknown] [page"},
    };
    // For HTML only the inserted value is escaped: the underline tags of the title itself stay,
    // while the angle brackets and the ampersand of the folder become entities.
    for (const auto &[text, html, expected] : cases)
        EXPECT_EQ(ReportPaper::ExpandPageTitle(QString::fromUtf8(text), values, html), QString::fromUtf8(expected))
            << text;
}
