/*
 * Drives TPaperProperties from its fresh state through sizes, margins, options, command-line text
 * and storage, reading each result back through the public getters. Most tests use a paper with no
 * owner. TPaperJob supplies an owner where the outcome depends on one: saving and loading, wizard
 * pages, and jobs made for the command line. Sides and margins are expected in inches unless a
 * unit is passed, which is why so many numbers carry a division by 25.4. Several tests change the
 * default locale, because decimal separators affect how texts are read and written.
 */
#include "Formats/Paper/PaperProp.h"
#include "cmProp.h"

#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Paper;

namespace {

// Job options that hold a paper block, as the HTML and print options do.
class TPaperJob : public TCustomProperties
{
    Q_OBJECT
public:
    enum TJobType { jtPDF, jtDOC, jtHTML };
    Q_ENUM(TJobType)

private:
    // The store later holds the paper's values under the key "Paper", which is this property's
    // name, so renaming the property breaks settings already saved. Paper has no WRITE function:
    // loading has to fill the object the job already owns and cannot replace it.
    Q_PROPERTY(TJobType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TPaperProperties *Paper READ Paper)

public:
    TJobType ConvertType() const { return FType; }
    void SetConvertType(TJobType Value) { FType = Value; }
    TPaperProperties *Paper() const { return FPaper.get(); }

private:
    TJobType FType = jtPDF;
    // The paper receives its job as owner, so its behaviour can differ between a normal job and
    // one made by CreateCmd. As a member it is destroyed before the job's base part.
    std::unique_ptr<TPaperProperties> FPaper = std::make_unique<TPaperProperties>(this);
};

} // namespace

TEST(PaperPropTest, StartsAsA4PortraitWithFitOptions)
{
    TPaperProperties paper(nullptr);
    EXPECT_EQ(paper.Size(), TPaperProperties::papA4);
    EXPECT_EQ(paper.WindowPaperSize(), 9);
    EXPECT_EQ(paper.SizeStr(), QStringLiteral("A4"));
    EXPECT_EQ(paper.Orientation(), poPortrait);
    EXPECT_EQ(paper.Options(), TPaperProperties::ppoFitToPage | TPaperProperties::ppoAutosize);
    // The explicit TPaperOptions turns the single enumerator into a flag set, so that both sides
    // of the comparison have the same type.
    EXPECT_EQ(paper.AvailableOptions(), TPaperProperties::TPaperOptions(TPaperProperties::ppoFitToPage));
    EXPECT_EQ(paper.Units(), puInches);
    EXPECT_EQ(paper.TopMarginStr(), QStringLiteral("0.3"));
    EXPECT_NEAR(paper.Width(puMM), 210, 1e-9);
    EXPECT_NEAR(paper.Height(puMM), 297, 1e-9);
    // 210 mm is 210 / 25.4 * 96 = 793.7 pixels, so the integer getter has to round to 794; cutting
    // off the fraction would give 793.
    EXPECT_EQ(paper.WidthI(puPixels), 794);
    // The real width is the paper width less the left and right margins, 0.3 inch each, hence the
    // 0.6.
    EXPECT_NEAR(paper.RealWidth(puInches), 210 / 25.4 - 0.6, 1e-9);
    EXPECT_EQ(paper.PageSize().id(), QPageSize::A4);
    // Autosize counts only where the output supports it.
    EXPECT_FALSE(paper.AutoSizeCmd());
    paper.SetAvailableOptions(TPaperProperties::ppoFitToPage | TPaperProperties::ppoAutosize);
    EXPECT_TRUE(paper.AutoSizeCmd());
}

TEST(PaperPropTest, SizeAndCustomSizeDropAutosize)
{
    TPaperProperties paper(nullptr);
    // Choosing a size by hand contradicts sizing the paper to its content, so the setter clears
    // ppoAutosize, which a fresh paper has set.
    paper.SetSize(TPaperProperties::papLetter);
    EXPECT_FALSE(paper.Options().testFlag(TPaperProperties::ppoAutosize));
    EXPECT_EQ(paper.CurrentWidth(), 8.5);
    EXPECT_EQ(paper.CustomPaperSizeStr(), QString());

    // Autosize is put back first; otherwise the flag would still be clear from SetSize and the
    // check below would prove nothing about the custom size setter.
    paper.SetOptions(TPaperProperties::ppoAutosize);
    // The text names no unit. Read as inches these sides would be far too large, so they are taken
    // as millimetres and come back as 210 and 297.
    paper.SetCustomPaperSizeStr(QStringLiteral("210x297"));
    EXPECT_FALSE(paper.Options().testFlag(TPaperProperties::ppoAutosize));
    EXPECT_EQ(paper.Size(), TPaperProperties::papCustom);
    EXPECT_EQ(paper.WindowPaperSize(), 256);
    EXPECT_NEAR(paper.Width(puMM), 210, 1e-9);
    EXPECT_NEAR(paper.Height(puMM), 297, 1e-9);
    // The current width and height stay as the last standard size's.
    EXPECT_EQ(paper.CurrentWidth(), 8.5);

    paper.SetCustomPaperSizeStr(QStringLiteral("8.5x11"));
    EXPECT_EQ(paper.CustomPaperSizeStr(), QStringLiteral("8.5x11"));
    // A lone number replaces just the width. The height of 11 remains from the "8.5x11" set
    // before, so the order of these calls matters.
    paper.SetCustomPaperSizeStr(QStringLiteral("9"));
    EXPECT_EQ(paper.CustomPaperSizeStr(), QStringLiteral("9x11"));
    // The text has to be parsed completely before anything is stored: after the exception the size
    // is still 9x11.
    EXPECT_THROW(paper.SetCustomPaperSizeStr(QStringLiteral("ax")), EConvertError);
    EXPECT_EQ(paper.CustomPaperSizeStr(), QStringLiteral("9x11"));
}

TEST(PaperPropTest, FindsTheFirstRowOfASize)
{
    TPaperProperties paper(nullptr);
    // The height comes before the width in FindPaperSize and InitFromPaperSize, the reverse of the
    // usual order. Swapping the two turns a portrait sheet into a landscape one.
    EXPECT_EQ(paper.FindPaperSize(puMM, 297, 210), TPaperProperties::papA4);
    EXPECT_EQ(paper.FindPaperSize(puInches, 11, 8.5), TPaperProperties::papLetter);
    // Both sides are off by 0.005 inch and still match Letter. On the next line the height is off
    // by 0.02 inch and the result is papCustom, so the tolerance lies between the two.
    EXPECT_EQ(paper.FindPaperSize(puInches, 11.005, 8.495), TPaperProperties::papLetter);
    EXPECT_EQ(paper.FindPaperSize(puInches, 11.02, 8.5), TPaperProperties::papCustom);
    EXPECT_EQ(paper.FindPaperSize(puMM, 1189, 841), TPaperProperties::papA0);
    EXPECT_EQ(paper.FindPaperSize(puMM, 594, 420), TPaperProperties::papA2);
    // The size table also has a row named 11X17 with the same sides. The search stops at the first
    // match, so the order of the rows decides that Tabloid is the answer.
    EXPECT_EQ(paper.FindPaperSize(puInches, 17, 11), TPaperProperties::papTabloid);

    // Height 210 and width 297 fit A4 once the sides are swapped, so the size becomes papA4 and
    // the orientation landscape. Width and CurrentWidth then both report the long side.
    paper.InitFromPaperSize(puMM, 210, 297);
    EXPECT_EQ(paper.Size(), TPaperProperties::papA4);
    EXPECT_EQ(paper.Orientation(), poLandscape);
    EXPECT_NEAR(paper.Width(puMM), 297, 1e-9);
    EXPECT_NEAR(paper.CurrentWidth(), 297 / 25.4, 1e-9);

    paper.InitFromPaperSize(puInches, 11, 8.5);
    EXPECT_EQ(paper.Size(), TPaperProperties::papLetter);
    EXPECT_EQ(paper.Orientation(), poPortrait);

    // At 72 points to the inch, 360 is a height of 5 inches and 288 a width of 4. No standard size
    // matches, so the sides go to CustomPaperSize, converted to inches.
    paper.InitFromPaperSize(puPoints, 360, 288);
    EXPECT_EQ(paper.Size(), TPaperProperties::papCustom);
    EXPECT_NEAR(paper.CustomPaperSize.Width, 4, 1e-9);
    EXPECT_NEAR(paper.CustomPaperSize.Height, 5, 1e-9);
}

TEST(PaperPropTest, CommandLineGivesSizeOrientationAndMargins)
{
    TPaperProperties paper(nullptr);
    paper.SetOrientation(poLandscape);
    // The text starts with a blank so that it can be appended to a command. The orientation is
    // written for landscape but left out for portrait, as the next expected text shows.
    EXPECT_EQ(paper.GetCommandLine(), QStringLiteral(" -ps A4 -po Landscape -lm 0.3 -rm 0.3 -tm 0.3 -bm 0.3"));
    paper.SetOrientation(poPortrait);
    paper.SetSize(TPaperProperties::pap10X14);
    paper.SetLeftMarginStr(QStringLiteral("12mm"));
    // Just the sides in the set change: 36 points / 72 = 0.5 inch for top and bottom, while the
    // right margin keeps 0.3. The left margin comes from "12mm", where the suffix leads to 12 /
    // 25.4.
    paper.SetMargin({TPaperProperties::pmTop, TPaperProperties::pmBottom}, puPoints, 36);
    EXPECT_EQ(paper.GetCommandLine(), QStringLiteral(" -ps 10X14 -lm 0.47244094488189 -rm 0.3 -tm 0.5 -bm 0.5"));

    TLocaleGuard guard{QLocale(QLocale::German)};
    TPaperProperties german(nullptr);
    // A dot is accepted although the German separator is a comma, yet the command line is written
    // with the comma of the current locale.
    german.SetRightMarginStr(QStringLiteral("1.5"));
    EXPECT_EQ(german.GetCommandLine(), QStringLiteral(" -ps A4 -lm 0,3 -rm 1,5 -tm 0,3 -bm 0,3"));
}

TEST(PaperPropTest, CommandLineOptionsTakeTheOrientationAsGiven)
{
    auto cmd = TCustomProperties::CreateCmd<TPaperJob>();
    cmd->Paper()->SetAvailableOptions(TPaperProperties::ppoFitToPage | TPaperProperties::ppoAutoRotate);
    cmd->Paper()->SetAutoRotateCmd(true);
    EXPECT_TRUE(cmd->Paper()->AutoRotateCmd());
    // On a command-line job an orientation given explicitly wins, so setting it switches auto
    // rotation off. The ordinary job below keeps auto rotation after the same call.
    cmd->Paper()->SetOrientation(poLandscape);
    EXPECT_FALSE(cmd->Paper()->AutoRotateCmd());

    TPaperJob job;
    job.Paper()->SetAutoRotateCmd(true); // not available: refused
    EXPECT_FALSE(job.Paper()->AutoRotateCmd());
    // The option has to be made available before it is set; the identical SetAutoRotateCmd call
    // just above had no effect.
    job.Paper()->SetAvailableOptions(TPaperProperties::ppoAutoRotate);
    job.Paper()->SetAutoRotateCmd(true);
    job.Paper()->SetOrientation(poLandscape);
    EXPECT_TRUE(job.Paper()->AutoRotateCmd());
    job.Paper()->SetAutoRotateCmd(false);
    EXPECT_FALSE(job.Paper()->AutoRotateCmd());
}

TEST(PaperPropTest, SavesItsPaperButNotItsCommandForms)
{
    TPaperJob job;
    TPaperProperties &paper = *job.Paper();
    paper.SetSize(TPaperProperties::papLegal);
    paper.SetOrientation(poLandscape);
    paper.SetUnits(puMM);
    // The comma is accepted on input, but the stored text has a dot. A number without a suffix is
    // kept as it stands: the margin reads 1.25 after loading although the units are millimetres.
    paper.SetTopMarginStr(QStringLiteral("1,25"));
    paper.SetFitToWidthCmd(true);
    TMemPropertyStore store;
    job.SaveToIni(store);
    ASSERT_TRUE(store.EnterKey(QStringLiteral("Paper"), false));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Size")), QStringLiteral("papLegal"));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Orientation")), QStringLiteral("poLandscape"));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Units")), QStringLiteral("puMM"));
    // A fresh paper has fit-to-page and autosize. SetSize removed autosize and SetFitToWidthCmd
    // added its own flag, which leaves these two names.
    EXPECT_EQ(store.ReadValue(QStringLiteral("Options")), QStringLiteral("ppoFitToPage,ppoFitToWidth"));
    EXPECT_EQ(store.ReadValue(QStringLiteral("TopMarginStr")), QStringLiteral("1.25"));
    // These are other views of values already saved, or settings the program supplies itself.
    // Storing them too would let one file hold two answers for the same thing.
    for (const char *name : {"WindowPaperSize", "SizeStr", "CustomPaperSizeStr", "AutoSizeCmd", "FitToPageCmd",
                             "AvailableOptions", "WizardOptions"})
        EXPECT_FALSE(store.HasValue(QLatin1String(name))) << name;

    // A stored margin that is no number leaves the margin as it was.
    store.WriteValue(QStringLiteral("LeftMarginStr"), QStringLiteral("wide"));
    // Loading starts from the level above "Paper", so the key must be left before the store is
    // handed to LoadFromIni.
    store.LeaveKey();
    TPaperJob loaded;
    loaded.LoadFromIni(store);
    EXPECT_EQ(loaded.Paper()->Size(), TPaperProperties::papLegal);
    EXPECT_EQ(loaded.Paper()->Orientation(), poLandscape);
    EXPECT_EQ(loaded.Paper()->GetMarginIdx(TPaperProperties::pmTop), 1.25);
    EXPECT_EQ(loaded.Paper()->LeftMarginStr(), QStringLiteral("0.3"));
    // Legal is 8.5 by 14 inches; the loaded landscape orientation makes the long side the width.
    EXPECT_NEAR(loaded.Paper()->Width(puInches), 14, 1e-9);

    TPaperProperties copy(nullptr);
    copy.Assign(*loaded.Paper());
    EXPECT_EQ(copy.Size(), TPaperProperties::papLegal);
    EXPECT_EQ(copy.TopMarginStr(), QStringLiteral("1.25"));
}

TEST(PaperPropTest, ACustomSizeComesBackAfterSavingAndLoading)
{
    // A locale whose decimal separator is a comma: the saved size must not
    // depend on it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TPaperJob job;
    job.Paper()->SetCustomPaperSizeStr(QStringLiteral("100x150mm"));
    job.Paper()->SetOrientation(poLandscape);
    TMemPropertyStore store;
    job.SaveToIni(store);
    ASSERT_TRUE(store.EnterKey(QStringLiteral("Paper"), false));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Size")), QStringLiteral("papCustom"));
    store.LeaveKey();

    TPaperJob loaded;
    loaded.LoadFromIni(store);
    EXPECT_EQ(loaded.Paper()->Size(), TPaperProperties::papCustom);
    // Landscape swaps the sides in Width and Height, giving 150 by 100 mm. CustomPaperSize,
    // checked on the copy, keeps them unswapped as 100 by 150 mm, in inches.
    EXPECT_NEAR(loaded.Paper()->Width(puMM), 150, 1e-6);
    EXPECT_NEAR(loaded.Paper()->Height(puMM), 100, 1e-6);
    TPaperProperties copy(nullptr);
    copy.Assign(*loaded.Paper());
    EXPECT_NEAR(copy.CustomPaperSize.Width, 100 / 25.4, 1e-9);
    EXPECT_NEAR(copy.CustomPaperSize.Height, 150 / 25.4, 1e-9);

    // A standard size saves no custom size; a stored text that is no size
    // leaves the custom size as it was.
    for (const char *text : {"", "0x5", "8,5x11", "8.5", "ax5", "-2x3"}) {
        TPaperProperties paper(nullptr);
        // This reader of stored text is stricter than SetCustomPaperSizeStr: it wants two positive
        // sides with a dot as separator, and ignores a bad text instead of throwing. The 10 by 10
        // expected below is the initial custom size.
        paper.SetCustomSizeText(QString::fromLatin1(text));
        EXPECT_EQ(paper.CustomPaperSize.Width, 10) << text;
        EXPECT_EQ(paper.CustomPaperSize.Height, 10) << text;
    }
    TPaperJob standard;
    TMemPropertyStore plain;
    standard.SaveToIni(plain);
    ASSERT_TRUE(plain.EnterKey(QStringLiteral("Paper"), false));
    EXPECT_TRUE(plain.ReadValue(QStringLiteral("CustomSize")).isEmpty());
    // The default locale belongs to the whole process, so tests that run later would otherwise
    // still see the German one.
    QLocale::setDefault(saved);
}

TEST(PaperPropTest, PaperPagesShowForPDFAndDOC)
{
    TPaperJob job;
    // The job has no page logic of its own. The inherited ShowWizardPage has to give a different
    // answer when nothing but ConvertType changes.
    const std::pair<TPaperJob::TJobType, bool> cases[] = {
        {TPaperJob::jtPDF, true}, {TPaperJob::jtDOC, true}, {TPaperJob::jtHTML, false}};
    for (const auto &[type, shown] : cases) {
        job.SetConvertType(type);
        EXPECT_EQ(job.ShowWizardPage(QStringLiteral("PaperSize")), shown) << type;
    }
}

TEST(PaperPropTest, LocaleMeasureUnits)
{
    {
        // The inner block ends this guard before the next one is set up, so the two locales never
        // overlap.
        TLocaleGuard guard{QLocale(QLocale::German, QLocale::Germany)};
        EXPECT_EQ(GetLocaleMeasureUnits(), puMM);
    }
    TLocaleGuard guard{QLocale(QLocale::English, QLocale::UnitedStates)};
    EXPECT_EQ(GetLocaleMeasureUnits(), puInches);
}

#include "PaperProp_test.moc"
