/*
 * Builds small gettext catalogs at run time and checks two layers over them: TMoCatalog, which
 * parses the bytes of one .mo file, and TGetText, which chooses a catalog by language and text
 * domain. CompileCatalog puts each catalog under language/LC_MESSAGES/domain.mo in a temporary
 * directory.
 */
#include "xGetText.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include "TestSupport.h"
#include <gtest/gtest.h>

TEST(TMoCatalog, ReadsCompiledCatalogs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(CompileCatalog(dir.path(), "de", "default",
                        "msgid \"Open\"\nmsgstr \"Öffnen\"\n\n"
                        "msgctxt \"menu\"\nmsgid \"File\"\nmsgstr \"Datei\"\n\n"
                        "msgid \"one file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"eine Datei\"\nmsgstr[1] \"%d Dateien\"\n\n"
                        "msgid \"Untranslated\"\nmsgstr \"\"\n"));
    TMoCatalog catalog;
    const QByteArray bytes = ReadTestFile(dir.filePath("de/LC_MESSAGES/default.mo"));
    ASSERT_TRUE(catalog.Load(bytes));
    EXPECT_EQ(catalog.Translate("Open"), QString::fromUtf8("Öffnen"));
    // A .mo key joins context and msgid with byte 0x04. The literal is split because a hex escape
    // would also swallow the F of File.
    EXPECT_EQ(catalog.Translate(QStringLiteral("menu\x04" "File")), "Datei");
    EXPECT_EQ(catalog.Translate("one file"), "eine Datei");
    EXPECT_TRUE(catalog.Translate("missing").isNull());

    // Damaged catalogs are refused whole, never read beyond their bytes.
    EXPECT_FALSE(catalog.Load(bytes.left(bytes.size() - 3)));
    // A failed load also drops the entries of the earlier successful one.
    EXPECT_TRUE(catalog.IsEmpty());
    QByteArray badOffset = bytes;
    qToLittleEndian<quint32>(0x7fffffff, badOffset.data() + 12); // originals table
    EXPECT_FALSE(catalog.Load(badOffset));
    // The text is longer than the 28-byte header, so its length alone does not rule it out.
    EXPECT_FALSE(catalog.Load("not a catalog at all, just text......"));
    QByteArray bigEndian(28, '\0');
    qToBigEndian<quint32>(0x950412de, bigEndian.data());
    EXPECT_TRUE(catalog.Load(bigEndian)); // empty but well-formed
}

TEST(TGetText, LanguagesDomainsAndFallback)
{
    QTemporaryDir dir;
    ASSERT_TRUE(CompileCatalog(dir.path(), "de", "default", "msgid \"Open\"\nmsgstr \"Öffnen\"\n"));
    ASSERT_TRUE(CompileCatalog(dir.path(), "ru", "default", "msgid \"Open\"\nmsgstr \"Открыть\"\n"));
    ASSERT_TRUE(CompileCatalog(dir.path(), "fr", "other", "msgid \"Open\"\nmsgstr \"Ouvrir\"\n"));
    const QString langs = dir.filePath("langs");
    ASSERT_TRUE(CompileCatalog(langs, "de", "languages", "msgid \"German\"\nmsgstr \"Deutsch\"\n"));

    TGetText gt;
    gt.SetBaseDirectory(dir.path());
    gt.BindTextDomain("languages", langs);
    // "fr" is missing because it has a catalog only for the domain "other".
    EXPECT_EQ(gt.GetListOfLanguages("default"), (QStringList{"de", "ru"}));
    EXPECT_EQ(gt.GetListOfLanguages("languages"), QStringList{"de"});

    // No de_AT catalog exists, so the lookup falls back to "de".
    gt.UseLanguage("de_AT.UTF-8");
    EXPECT_EQ(gt.dgettext("default", "Open"), QString::fromUtf8("Öffnen"));
    EXPECT_EQ(gt.dgettext("languages", "German"), "Deutsch");
    EXPECT_EQ(gt.dgettext("default", "Close"), "Close");
    gt.UseLanguage("ru"); // changes at run time
    EXPECT_EQ(gt.dgettext("default", "Open"), QString::fromUtf8("Открыть"));
    // "ru" has no "languages" catalog, so the msgid comes back, not the German text used before.
    EXPECT_EQ(gt.dgettext("languages", "German"), "German");
    gt.UseLanguage("../ru");
    EXPECT_EQ(gt.dgettext("default", "Open"), "Open");
}
