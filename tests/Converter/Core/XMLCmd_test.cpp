/*
 * Reads command-line keys from a scheme, writes options back as a command line and describes them
 * as HTML. For the round trip one key table generates a line, the shell splits it into words, and
 * a second, fresh table processes these words, after which the options of both are compared.
 * Passwords have to stay out of the generated line and of the description. The helpers for value
 * patterns and shell quoting are checked on their own with small tables.
 */
#include "XMLCmd.h"
#include "CmdTestScheme.h"
#include "ConvCmdGen.h"
#include "TestSupport.h"
#include "dmProject.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What /bin/sh makes of a command line: its words.
QStringList ShellWords(const QString &Line)
{
    QProcess sh;
    // printf repeats its format for each argument, so each word comes out closed by a NUL and may
    // itself hold blanks or quotes: -t 'a b' gives "-t", NUL, "a b", NUL. With an empty Line the
    // result is one empty word.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + Line});
    // EXPECT is used because the ASSERT macros return without a value, which a function that
    // returns a list does not allow.
    EXPECT_TRUE(sh.waitForFinished(10000));
    QStringList words = QString::fromUtf8(sh.readAllStandardOutput()).split(QChar(0));
    // The output ends with a NUL, so the split leaves one empty piece behind the last word.
    words.removeLast();
    return words;
}

TEST(XMLCommandKeys, ReadsTheSchemesKeys)
{
    TCmdTestScheme scheme;
    auto keys = scheme.MakeKeys();
    const TCommandRecord *c = keys->FindCommand(QStringLiteral("c"));
    ASSERT_NE(c, nullptr);
    // The count is asserted before an item is read by index. Items count from 0, so Items(1) is
    // the second format.
    ASSERT_EQ(c->Format->Count(), 2); // HTML says nocmd
    EXPECT_EQ(c->Format->Items(1).LongName, QStringLiteral("TXT"));
    EXPECT_EQ(c->Format->Items(1).Description, QStringLiteral("Plain text"));
    EXPECT_EQ(c->Category->Name(), QStringLiteral("Conversion"));
    EXPECT_EQ(keys->GetDefaultExtensions(), QStringLiteral("eml;msg"));
    EXPECT_EQ(keys->FindCommand(QStringLiteral("pack")), nullptr); // "ignore" removed the built-in key
    const TCommandRecord *fit = keys->FindCommand(QStringLiteral("fit"));
    ASSERT_NE(fit, nullptr);
    ASSERT_EQ(fit->Format->Count(), 3); // "fitBogus" is no member
    EXPECT_EQ(fit->Format->Items(1).ShortName, QStringLiteral("w"));
    EXPECT_EQ(fit->Format->Items(1).LongName, QStringLiteral("width"));
    EXPECT_EQ(fit->Format->Items(1).Value.toInt(), int(TCmdTestBlock::fitWidth));
    const TCommandRecord *quality = keys->FindCommand(QStringLiteral("quality"));
    // The entity stays as the scheme writes it; reading the description does not turn it into a
    // plain ampersand.
    EXPECT_EQ(quality->Description, QStringLiteral("Quality &amp; size"));
    EXPECT_EQ(quality->Category->Index(), 600);
    EXPECT_EQ(keys->FindCommand(QStringLiteral("title"))->Comment, QStringLiteral("Line one<br>Line two"));
    EXPECT_FALSE(keys->IsHelpCommandVisible(keys->FindCommand(QStringLiteral("password"))));
    EXPECT_EQ(keys->Category(QString())->Examples().first().first, QStringLiteral("<source> <destination> -c PDF"));
    // Comes last because MakeKeys throws once this is empty, so no further table could be built
    // here.
    PropertiesClass = {};
    EXPECT_THROW(scheme.MakeKeys(), Exception);
}

TEST(XMLCommandKeys, GeneratedLineReadsBack)
{
    TCmdTestScheme scheme;
    QTemporaryDir dir;
    const QString src = WriteTestFile(dir.path() + QStringLiteral("/in/a.eml"), "x");
    auto keys = scheme.MakeKeys();
    TCmdTestProperties *p = scheme.Props(*keys);
    // Numbers, Booleans and sets that keep their defaults are left out;
    // texts and enumerations are written.
    EXPECT_EQ(keys->GenerateCommandLine(), QStringLiteral("-c PDF -fit none"));

    // The quote, the blanks, the dollar sign and the backticks would each be changed by an
    // unquoted shell line. The closing slash makes this a folder, to which a file name is added on
    // reading.
    p->SetDestination(dir.path() + QStringLiteral("/it's $HOME `x` out/"));
    p->SetConvertType(TCmdTestProperties::cctTXT);
    // A negative number begins like a key. It has to come back from the line as a value and not be
    // taken for a key "5".
    p->SetLimitCount(-5);
    p->SetKeepFolderStructure(false);
    p->SetKeepFolderLevel(2);
    p->SetCheckFileMode(cfmRename);
    p->WriteCombineFiles(true);
    p->ProcessedFiles()->SetDeleteOriginals(true);
    p->ProcessedFiles()->SetErrorFolder(QStringLiteral("/bad files/2024-01-31"));
    p->PDF()->SetQuality(35);
    p->PDF()->SetZoom(1.25);
    // The " -x" inside the title must stay part of one word and not start a key of its own.
    p->PDF()->SetTitle(QStringLiteral("Q1 \"report\" & 'more' -x"));
    p->PDF()->SetPassword(QStringLiteral("secret"));
    p->PDF()->SetFit(TCmdTestBlock::fitPage);
    p->PDF()->SetParts(TCmdTestBlock::tpFooter | TCmdTestBlock::tpNumbers);
    p->PDF()->SetCompress(false);
    p->SetLogFileName(dir.path() + QStringLiteral("/run.log"));
    // The log file name is set by now but is left out of the line; only the log mode appears,
    // which the comparison at the end removes.
    const QString line = keys->GenerateCommandLine();
    EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral(" -log "))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("-verbosity"))) << line.toStdString();
    // Booleans changed from on to off are written as the key with ":off" instead of being left
    // out.
    EXPECT_TRUE(line.contains(QStringLiteral("-kfs:off"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("-compress:off"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("-fit page"))) << line.toStdString();
    // The brackets need quotes because the shell would otherwise read them as a file name pattern.
    EXPECT_TRUE(line.contains(QStringLiteral("-parts '[tpFooter,tpNumbers]'"))) << line.toStdString();

    // What the shell hands over applies to a fresh table as the same options.
    QStringList args{QStringLiteral("prog"), src};
    args << ShellWords(line);
    ASSERT_GT(args.size(), 4) << line.toStdString();
    // A new table starts from defaults, so the changed values found in it below can only have come
    // from the line.
    auto again = scheme.MakeKeys();
    again->ProcessArguments(args);
    TCmdTestProperties *q = scheme.Props(*again);
    // The folder has been completed with the source's base name and the extension of the TXT type.
    // This is why the final comparison swaps the one destination for the other before it compares
    // the lines.
    EXPECT_EQ(q->Destination(), p->Destination() + QStringLiteral("a.txt"));
    EXPECT_EQ(q->ConvertType(), TCmdTestProperties::cctTXT);
    EXPECT_EQ(q->LimitCount(), -5);
    EXPECT_FALSE(q->KeepFolderStructure());
    EXPECT_EQ(q->KeepFolderLevel(), 2);
    EXPECT_EQ(q->CheckFileMode(), cfmRename);
    EXPECT_TRUE(q->CombineFiles());
    EXPECT_TRUE(q->ProcessedFiles()->DeleteOriginals());
    EXPECT_EQ(q->ProcessedFiles()->ErrorFolder(), p->ProcessedFiles()->ErrorFolder());
    EXPECT_EQ(q->PDF()->Quality(), 35);
    EXPECT_DOUBLE_EQ(q->PDF()->Zoom(), 1.25);
    EXPECT_EQ(q->PDF()->Title(), p->PDF()->Title());
    EXPECT_TRUE(q->PDF()->Password().isEmpty());
    EXPECT_EQ(q->PDF()->Fit(), TCmdTestBlock::fitPage);
    EXPECT_EQ(q->PDF()->Parts(), p->PDF()->Parts());
    EXPECT_FALSE(q->PDF()->Compress());
    // And it writes the same line again (the log mode shows only with a log).
    EXPECT_EQ(again->GenerateCommandLine().toStdString(), QString(line)
                                                              .replace(ShellQuote(p->Destination()), ShellQuote(q->Destination()))
                                                              .remove(QStringLiteral(" -logmode o"))
                                                              .toStdString());
}

TEST(XMLCommandKeys, DescriptionListsCaptionsAndValues)
{
    TCmdTestScheme scheme;
    auto keys = scheme.MakeKeys();
    TCmdTestProperties *p = scheme.Props(*keys);
    // Markup characters in a value have to arrive escaped, since the description is HTML: "<b>&"
    // becomes "&lt;b&gt;&amp;".
    p->SetDestination(QStringLiteral("/out/<b>&"));
    p->PDF()->SetQuality(35);
    p->PDF()->SetTitle(QStringLiteral("<script>x</script>"));
    p->PDF()->SetPassword(QStringLiteral("secret"));
    p->PDF()->SetFit(TCmdTestBlock::fitWidth);
    p->SetLogFileName(QString());
    const QString html = keys->GenerateDescription(p);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<UL><li>Destination: /out/&lt;b&gt;&amp;</li>"))) << html.toStdString();
    EXPECT_TRUE(html.endsWith(QStringLiteral("</UL>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<li>Image quality: 35 %</li>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<li>Document title: &lt;script&gt;x&lt;/script&gt;</li>")));
    // The description shows the short name of the enumeration member, "w", whereas the command
    // line writes long names such as "page".
    EXPECT_TRUE(html.contains(QStringLiteral("<li>Fit to paper: w</li>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<li>Delete originals: No</li>")));
    EXPECT_FALSE(html.contains(QStringLiteral("secret")));
    EXPECT_FALSE(html.contains(QStringLiteral("Compress"))); // visible="false"
    // With the log file name emptied above, the entry for the log mode drops out as well.
    EXPECT_FALSE(html.contains(QStringLiteral("Log file mode")));
}

TEST(XMLCommandKeys, ValuePatternsAreNoPrintfFormats)
{
    // Only the first placeholder is filled and "%%" gives one percent sign; later ones such as
    // "%s" or "%n" stay as plain text and never read an argument. The value 2.25 is exact in
    // binary and is rounded away from zero to 2.3, where C's printf commonly gives 2.2.
    const std::tuple<const char *, QVariant, const char *> cases[] = {
        {"%d %%", 35, "35 %"},
        {"%.1f mm", 2.25, "2.3 mm"},
        {"%s and %s %n %p", QStringLiteral("a"), "a and %s %n %p"},
        {"no pattern", 1, "no pattern"},
        {"%s", true, "True"},
    };
    for (const auto &[pattern, value, out] : cases)
        EXPECT_EQ(ApplyValueFormat(QString::fromUtf8(pattern), value), QString::fromUtf8(out)) << pattern;
    // A single quote inside a word closes the quoting, is written as \' and opens it again. A
    // leading dash calls for quotes but dashes further on do not, and an empty text becomes '' so
    // that the word is not lost.
    const std::pair<const char *, const char *> quotes[] = {
        {"/plain/path.eml", "/plain/path.eml"}, {"a b", "'a b'"}, {"it's", "'it'\\''s'"},
        {"-5", "'-5'"}, {"", "''"}, {"$x`y`", "'$x`y`'"}, {"2024-01-31", "2024-01-31"},
    };
    for (const auto &[in, out] : quotes)
        EXPECT_EQ(ShellQuote(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

} // namespace
