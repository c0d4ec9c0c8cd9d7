/*
 * Compiles small catalogs into a temporary folder and checks which language codes and display
 * names the list derives from them, with and without the restriction to installed languages. The
 * list tests run in a fixture because the gettext engine is one shared instance: its folder and
 * language are saved, redirected and put back around each test. The last test reads the language
 * table directly and needs no such setup.
 */
#include "GTLanguageList.h"

#include "GTLanguagesEx.h"
#include "xGetText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace {

// Points the process-wide engine at a folder of its own for one test.
class GTLanguageListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedBase = TGetText::Instance().BaseDirectory();
        FSavedLanguage = TGetText::Instance().CurrentLanguage();
        TGetText::Instance().SetBaseDirectory(FDir.path());
    }
    void TearDown() override
    {
        // FDir is deleted only after TearDown, when the fixture is destroyed, so the engine has
        // left the folder before it disappears.
        TGetText::Instance().SetBaseDirectory(FSavedBase);
        TGetText::Instance().UseLanguage(FSavedLanguage);
    }
    QTemporaryDir FDir;
    QString FSavedBase, FSavedLanguage;
};

} // namespace

TEST_F(GTLanguageListTest, InstalledLanguagesWithEnglishAlwaysOffered)
{
    ASSERT_TRUE(CompileCatalog(FDir.path(), "de", "default", "msgid \"a\"\nmsgstr \"b\"\n"));
    ASSERT_TRUE(CompileCatalog(FDir.path(), "ru", "default", "msgid \"a\"\nmsgstr \"b\"\n"));
    TGTLanguageList list;
    list.LoadLanguages();
    // English has no catalog here, so it comes last; once it has one, below, it sorts between "de"
    // and "pt_BR".
    EXPECT_EQ(list.Codes(), (QStringList{"de", "ru", "en"}));
    EXPECT_EQ(list.Names(), (QStringList{"German", "Russian", "English"}));
    // No "de_CH" catalog exists: the region is dropped and the entry for "de" answers.
    EXPECT_EQ(list.getName("de_CH"), "German");
    EXPECT_EQ(list.getName("x"), "");
    EXPECT_EQ(list.getCode("Russian"), "ru");
    EXPECT_EQ(list.getCode("Klingon"), "");

    ASSERT_TRUE(CompileCatalog(FDir.path(), "en", "default", "msgid \"a\"\nmsgstr \"b\"\n"));
    ASSERT_TRUE(CompileCatalog(FDir.path(), "pt_BR", "default", "msgid \"a\"\nmsgstr \"b\"\n"));
    // Names are translated in the "languages" domain of the current language.
    ASSERT_TRUE(CompileCatalog(FDir.path(), "de", "languages",
                               "msgid \"German\"\nmsgstr \"Deutsch\"\n\nmsgid \"English\"\nmsgstr \"Englisch\"\n"));
    TGetText::Instance().SetBaseDirectory(FDir.path()); // forget cached catalogs
    TGetText::Instance().UseLanguage("de");
    list.LoadLanguages();
    EXPECT_EQ(list.Codes(), (QStringList{"de", "en", "pt_BR", "ru"}));
    // The "languages" catalog translates just two names; the other two keep their English text.
    EXPECT_EQ(list.Names(), (QStringList{"Deutsch", "Englisch", "Portuguese (Brazil)", "Russian"}));
}

TEST_F(GTLanguageListTest, FixedListWhenNotInstalledOnly)
{
    TGTLanguageList list;
    EXPECT_TRUE(list.InstalledOnly());
    // No LoadLanguages call follows: the switch alone must refresh the codes and names.
    list.SetInstalledOnly(false);
    EXPECT_EQ(list.Codes(), (QStringList{"da", "de", "en", "es", "fr", "it", "nl", "no", "ru", "sv"}));
    EXPECT_EQ(list.Names().first(), "Danish");
    EXPECT_EQ(list.Names().last(), "Swedish");
    list.SetInstalledOnly(true);
    EXPECT_EQ(list.Codes(), QStringList{"en"}); // nothing installed here
}

TEST(TLanguagesEx, LookUps)
{
    const TLanguagesEx &l = LanguagesEx();
    ASSERT_GT(l.Count(), 10);
    const int en = l.GetGNUGetTextID("en");
    // An ID of 0 means not found, so a real language must have another.
    EXPECT_NE(en, 0);
    EXPECT_EQ(l.GetGNUGetTextID("EN"), en);
    EXPECT_EQ(l.GetGNUGetTextID("xx_YY"), 0);
    EXPECT_EQ(l.GetGNUGetTextNames(0), "<unknown>");
    EXPECT_EQ(l.GetGNUGetTextNames(en), "en");

    const int deAT = l.GetGNUGetTextID("de_at");
    ASSERT_NE(deAT, 0);
    EXPECT_NE(deAT, l.GetGNUGetTextID("de"));
    // One ID carries both parts: "de_at" splits into language "de" and region "AT", whatever the
    // case asked for.
    EXPECT_EQ(l.GetISO639NameFromID(deAT), "de");
    EXPECT_EQ(l.GetISO3166NameFromID(deAT), "AT");
    EXPECT_EQ(l.Name(deAT), "German (Austria)");
    EXPECT_EQ(l.GetGNUGetTextNames(deAT), "de_AT");
    EXPECT_EQ(l.GetISO639NameFromID(l.GetIDFromFromISO639Name("ru")), "ru");
    EXPECT_EQ(l.GetISO3166NameFromID(l.GetIDFromISO3166Name("fr")), "FR");
    EXPECT_EQ(l.GetIDFromFromISO639Name("qq"), 0);
    EXPECT_EQ(l.GetISO639NameFromID(12345), "");
}
