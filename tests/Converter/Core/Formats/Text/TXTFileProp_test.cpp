/*
 * Checks the text output settings and their font, above all the font's Enabled switch. Changing
 * the name, size, spacing or style turns the switch on as a side effect, while SetEnabled can turn
 * it off again without losing the values. The second test sends a job through a settings file into
 * a fresh job and expects the switch as it was saved.
 */
#include "Formats/Text/TXTFileProp.h"
#include "../FormatTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Owns the text settings and exposes them as a property, so that they can be saved and loaded as
// part of a job.
class TTextJob : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TTXTFileProperties *TXT READ TXT)
public:
    TTXTFileProperties *TXT() const { return FTXT.get(); }

private:
    std::unique_ptr<TTXTFileProperties> FTXT = std::make_unique<TTXTFileProperties>(this);
};
} // namespace

TEST(TXTFileProp, FontSwitchesOnWhenSet)
{
    TTXTFileProperties text(nullptr);
    EXPECT_EQ(text.CodePage(), TTXTFileProperties::tcpUTF8);
    EXPECT_TRUE(text.Justify());
    EXPECT_TRUE(text.WordWrap());
    TTextFont *font = text.Font();
    EXPECT_EQ(font->Name(), QStringLiteral("Courier New"));
    EXPECT_EQ(font->Size(), 10);
    EXPECT_EQ(font->StyleStr(), QString());
    EXPECT_FALSE(font->Enabled());
    // Letters are accepted in either case and any order; reading them back gives capitals in a
    // fixed order, so "ib" becomes "BI".
    font->SetStyleStr(QStringLiteral("ib"));
    EXPECT_EQ(font->Style(), TFontObject::fsBold | TFontObject::fsItalic);
    EXPECT_EQ(font->StyleStr(), QStringLiteral("BI"));
    EXPECT_TRUE(font->Enabled());
    struct TCase
    {
        void (TTextFont::*set)(int);
        int value;
    } cases[] = {{&TTextFont::SetSize, 12}, {&TTextFont::SetCharSpacing, 2}};
    for (const TCase &c : cases) {
        // Switching off before each call makes sure that the setter under test, not an earlier
        // one, turned the font on.
        font->SetEnabled(false);
        (font->*c.set)(c.value);
        EXPECT_TRUE(font->Enabled());
    }
    font->SetEnabled(false);
    font->SetName(QStringLiteral("Consolas"));
    EXPECT_TRUE(font->Enabled());
}

TEST(TXTFileProp, RoundTripKeepsTheFontSwitchAsSaved)
{
    TTextJob job;
    job.TXT()->SetCodePage(TTXTFileProperties::tcpUnicode);
    job.TXT()->SetJustify(false);
    TTextFont *font = job.TXT()->Font();
    font->SetName(QStringLiteral("Consolas"));
    font->SetSize(9);
    font->SetCharSpacing(1);
    font->SetStyleStr(QStringLiteral("us"));
    // Switched off after the values were set: the writer keeps its font.
    font->SetEnabled(false);
    QTemporaryDir dir;
    TTextJob back;
    const QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(text.contains("StyleStr=\"US\""));
    EXPECT_TRUE(text.contains("tcpUnicode"));
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(job)), "");
    // Loading must not leave the side effect of the setters behind: a name or size applied after
    // the switch would turn the font on again.
    EXPECT_FALSE(back.TXT()->Font()->Enabled());
    EXPECT_EQ(back.TXT()->Font()->Style(), TFontObject::fsUnderline | TFontObject::fsStrikeOut);

    // The opposite case rules out a loader that simply leaves the font switched off.
    font->SetEnabled(true);
    TTextJob again;
    RoundTripThroughSettings(job, again, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(again.TXT()->Font()->Enabled());
}

#include "TXTFileProp_test.moc"
