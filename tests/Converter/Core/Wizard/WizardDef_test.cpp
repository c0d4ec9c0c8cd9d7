/*
 * Tests the logic that decides which wizard pages are shown, how their captions are translated and
 * how large the window is. Two small option classes stand in for real ones: conditions name their
 * Qt properties as text, so the properties must be declared to the meta-object system. The step
 * test loads a fixture file and changes the options between calls, so each expected list depends
 * on the values left by the lines before it. The caption test switches the shared translator to a
 * temporary catalog and has to switch it back.
 */
#include "Wizard/WizardDef.h"

#include "TestSupport.h"
#include "cmFormatProp.h"
#include "cmProp.h"
#include "xGetText.h"
#include "xXML.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A nested block of options with one property, reached in conditions by a dotted name such as
// Watermark.Visible. It starts invisible, so a test has to turn it on before that condition holds.
class TStepBlock : public TCustomFormatProperties
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    using TCustomFormatProperties::TCustomFormatProperties;
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }

private:
    bool FVisible = false;
};

// The options that the conditions are evaluated against. They offer one property of each kind the
// tests need: an enumeration, a read-only boolean, a text and a pointer to a nested block.
class TStepProperties : public TCustomProperties
{
    Q_OBJECT
public:
    enum TStepConvertType { tctPDF, tctTIFF, tctCopy };
    // Registers the member names with the meta-object system, which lets a condition compare with
    // text such as tctPDF instead of a number.
    Q_ENUM(TStepConvertType)

private:
    Q_PROPERTY(TStepConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(bool wizardShowFolder READ WizardShowFolder)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(TStepBlock *Watermark READ Watermark)

public:
    TStepConvertType ConvertType() const { return FConvertType; }
    void SetConvertType(TStepConvertType Value) { FConvertType = Value; }
    // Derived from the convert type and not stored, so it has no setter: tctPDF and tctTIFF give
    // true, tctCopy gives false.
    bool WizardShowFolder() const { return FConvertType != tctCopy; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &Value) { FTitle = Value; }
    // The caller gets a plain pointer; the block stays owned by this object and dies with it.
    TStepBlock *Watermark() const { return FWatermark.get(); }

private:
    TStepConvertType FConvertType = tctPDF;
    QString FTitle;
    // The block receives this while the object is still being built. The convert type and title
    // are declared earlier and so already have their values.
    std::unique_ptr<TStepBlock> FWatermark = std::make_unique<TStepBlock>(this);
};

// Reduces the entries to their captions in order, so a test can compare a whole step list at once.
QStringList Captions(const QList<TWizardPageEntry> &Pages)
{
    QStringList out;
    for (const TWizardPageEntry &p : Pages)
        out << p.Caption;
    return out;
}

} // namespace

TEST(WizardDef, ConditionsReadTheOptionsByName)
{
    TStepProperties props;
    props.SetTitle(QStringLiteral("Quarterly"));
    props.Watermark()->SetVisible(true);
    // A condition is a name, an operator and a value. With the title "Quarterly", "Title<>"
    // compares it with an empty value and is true, while "Title =Quarterly" looks for a name
    // ending in a blank, finds none and is false.
    const struct
    {
        const char *Condition;
        bool Expected;
    } cases[] = {
        {"wizardShowFolder=True", true},
        {"wizardshowfolder=TRUE", true},     // names and values in any letter case
        {"wizardShowFolder<>True", false},
        {"wizardShowFolder=False", false},
        {"wizardShowFolder==>True", true},   // a run of separators is one
        {"ConvertType=tctPDF", true},        // enumerations by member name
        {"ConvertType<>tctTIFF", true},
        {"Title=quarterly", true},
        {"Title =Quarterly", false},         // blanks belong to the words
        {"Title<>", true},                   // a missing value is empty
        {"Watermark.Visible=True", true},    // a block's property
        {"Paper.Title=Quarterly", true},   // no such block: the options' own
        {"Missing=True", false},             // no such property: false, also negated
        {"Missing<>True", false},
        {"Watermark.Missing<>x", false},
        {"=True", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EvaluatePageCondition(QString::fromLatin1(c.Condition), &props), c.Expected) << c.Condition;
    // With an empty title the two operators swap their results: "Title=" now holds and "Title<>"
    // no longer does.
    props.SetTitle(QString());
    EXPECT_TRUE(EvaluatePageCondition(QStringLiteral("Title="), &props)); // both empty
    EXPECT_FALSE(EvaluatePageCondition(QStringLiteral("Title<>"), &props));
    // Without options there is nothing to read, so the condition is false and no property is
    // touched.
    EXPECT_FALSE(EvaluatePageCondition(QStringLiteral("wizardShowFolder=True"), nullptr));
}

TEST(WizardDef, CategoriesAndConditionsChooseTheSteps)
{
    // The nodes used below belong to this document, so it must live until the end of the test.
    const auto doc = LoadXMLFile(FixturePath(QStringLiteral("wizard/Steps.xml")));
    const TxmlNode *wizard = doc->FindNode(QStringLiteral("wizard"));
    ASSERT_TRUE(wizard);
    TStepProperties props;
    // Accepts every page class, so that only the conditions decide here.
    const auto all = [](const QString &) { return true; };
    // The category's own condition holds, the nested one not (no title).
    EXPECT_EQ(Captions(CollectWizardPages(wizard, &props, all)),
              QStringList({QStringLiteral("Start"), QStringLiteral("Output\\PDF"), QStringLiteral("Finish")}));
    props.SetTitle(QStringLiteral("Report"));
    props.SetConvertType(TStepProperties::tctTIFF);
    const QList<TWizardPageEntry> steps = CollectWizardPages(wizard, &props, all);
    EXPECT_EQ(Captions(steps), QStringList({QStringLiteral("Start"), QStringLiteral("Output\\PDF"),
                                            QStringLiteral("Output\\TIFF"), QStringLiteral("Finish")}));
    // Index 2 is the TIFF step; its entry must lead back to the page's own element, from which the
    // class is read.
    EXPECT_EQ(steps[2].Node->GetValues(QStringLiteral("class")), QStringLiteral("TIFFOptions"));
    // A false category hides its pages even when their own conditions hold.
    props.SetConvertType(TStepProperties::tctCopy);
    EXPECT_EQ(Captions(CollectWizardPages(wizard, &props, all)),
              QStringList({QStringLiteral("Start"), QStringLiteral("Finish")}));
    // Without a condition the options decide by the page class.
    props.SetConvertType(TStepProperties::tctPDF);
    // Only the PDF class is turned down. The TIFF step is missing as well, although the title is
    // still set, because the convert type is back to tctPDF.
    const auto noPdf = [](const QString &Class) { return Class != QLatin1String("PDFOptions"); };
    EXPECT_EQ(Captions(CollectWizardPages(wizard, &props, noPdf)),
              QStringList({QStringLiteral("Start"), QStringLiteral("Finish")}));
    // Every page, conditions aside, for the scheme's self-check.
    QStringList classes;
    // The list includes the class Secret, which none of the collected step lists above showed.
    for (const TxmlNode *page : WizardPageNodes(wizard))
        classes << page->GetValues(QStringLiteral("class"));
    EXPECT_EQ(classes, QStringList({QStringLiteral("Start"), QStringLiteral("PDFOptions"), QStringLiteral("TIFFOptions"),
                                    QStringLiteral("Secret"), QStringLiteral("Finish")}));
}

TEST(WizardDef, CaptionsTranslateWholeOrByPart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The backslash is escaped once for C++ and once for the catalog text, so four here stand for
    // one in the caption.
    ASSERT_TRUE(CompileCatalog(dir.path(), QStringLiteral("de"), QStringLiteral("default"),
                               "msgid \"Output\"\nmsgstr \"Ausgabe\"\n"
                               "msgid \"Output\\\\TIFF\"\nmsgstr \"Bilder\\\\TIFF-Seiten\"\n"
                               "msgid \"Report columns\"\nmsgstr \"Berichtsspalten\"\n"));
    // The translator is shared by the whole program, so the former directory is kept to be put
    // back at the end.
    const QString savedBase = TGetText::Instance().BaseDirectory();
    TGetText::Instance().SetBaseDirectory(dir.path());
    TGetText::Instance().UseLanguage(QStringLiteral("de"));
    const struct
    {
        const char *Caption;
        const char *Expected;
    } cases[] = {
        {"Report columns", "Berichtsspalten"},
        {"Output\\PDF", "Ausgabe\\PDF"},            // part by part
        {"Output\\TIFF", "Bilder\\TIFF-Seiten"},    // whole, not split
        {"Destination", "Destination"},
        {"", ""},                                   // never the catalog's header
    };
    // "Output\PDF" has no entry of its own, so "Output" is translated and "PDF" stays.
    // "Output\TIFF" has one, and its "Bilder" shows that the entry for "Output" was not used.
    for (const auto &c : cases)
        EXPECT_EQ(TranslatePageCaption(QString::fromUtf8(c.Caption)), QString::fromUtf8(c.Expected)) << c.Caption;
    // An EXPECT that fails does not leave the test, so these lines still run and later tests do
    // not see the German catalog.
    TGetText::Instance().SetBaseDirectory(savedBase);
    TGetText::Instance().UseLanguage(QStringLiteral("en"));
}

TEST(WizardDef, ClientSizeHasAMinimum)
{
    // Width and height are limited separately: 560 by 700 becomes 800 by 700, since only the width
    // is below the minimum. Text that is no number and a negative number both give the minimum.
    const QSize minimum(800, 600);
    const struct
    {
        const char *Width;
        const char *Height;
        QSize Expected;
    } cases[] = {
        {"560", "700", {800, 700}},
        {"1000", "", {1000, 600}},
        {"wide", "-5", {800, 600}},
    };
    for (const auto &c : cases) {
        TxmlNode wizard(QStringLiteral("wizard"));
        // An empty string in the table means that the attribute is left out, not that it is set to
        // an empty value.
        if (*c.Width)
            wizard.SetValues(QStringLiteral("width"), QString::fromLatin1(c.Width));
        if (*c.Height)
            wizard.SetValues(QStringLiteral("height"), QString::fromLatin1(c.Height));
        EXPECT_EQ(WizardClientSize(&wizard, minimum), c.Expected) << c.Width << "x" << c.Height;
    }
    EXPECT_EQ(WizardClientSize(nullptr, minimum), minimum);
}

#include "WizardDef_test.moc"
