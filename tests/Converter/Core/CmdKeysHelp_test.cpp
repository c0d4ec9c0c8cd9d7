/*
 * Builds help pages from the command keys of a test scheme and looks in them for exact pieces of
 * HTML, so a change of spacing, attribute order or encoding in the page text breaks these tests.
 * Three page classes are covered: keys grouped by category, a plain list whose value lists open
 * and close by links, and a converter page with macros. Each page object is given a bare pointer
 * to the keys, which the test itself owns.
 */
#include "CmdKeysHelp.h"
#include "CmdTestScheme.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(CommandKeysHelp, CategoryPageListsVisibleKeysInOrder)
{
    TCmdTestScheme scheme;
    auto keys = scheme.MakeKeys();
    const QString page = TCategoryCommandKeysHTMLHelp(keys.get()).Text();
    QStringList heads;
    const QRegularExpression head(QStringLiteral("<h1>(.*?)</h1>"));
    for (auto it = head.globalMatch(page); it.hasNext();)
        heads << it.next().captured(1);
    // The unnamed category gives no heading, so six names stand here against the seven rules
    // counted below.
    EXPECT_EQ(heads, (QStringList{"Source files", "Destination", "Logging", "Conversion", "General", "PDF options"}));
    // Every category, the unnamed one with the hidden keys too, ends with a rule.
    EXPECT_EQ(page.count(QStringLiteral("<hr>")), 7);
    // The blank before the dash and the bracket after the name pin the whole key, so a longer key
    // that begins the same would not count as a match.
    EXPECT_FALSE(page.contains(QStringLiteral(" -ForceInternal<")));
    EXPECT_FALSE(page.contains(QStringLiteral(" -password<")));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"key\"> -Recurse<span class=\"key_off\">:off</span></span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"key\"> -do</span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"key\"> -kfs</span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"key\"> -compress<span class=\"key_off\">:off</span></span>")));
    // A key without value names has no toggle.
    EXPECT_TRUE(page.contains(QStringLiteral("<li><span class=\"key\"> -limit</span>")));
    // On this page the value list starts open, shown by the minus image, and a script call toggles
    // it in place. The plain page tested below uses links and starts closed.
    EXPECT_TRUE(page.contains(QStringLiteral("<A onClick=\"Toggle(this)\" style=\"cursor: hand\" class=\"key_img\">"
                                             "<IMG SRC=\"minus.gif\"><span class=\"key\"> -fit</span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<li><font color=Navy><b>  w</b></font> - Fit the width")));
    EXPECT_TRUE(page.contains(QStringLiteral("<br><font color=gray>Line one<br>Line two</font>")));
    // Descriptions keep markup and encode the rest; usage and options head the page.
    EXPECT_TRUE(page.contains(QStringLiteral(" - Quality &amp; size</span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Don&#96;t show errors")));
    // A placeholder in angle brackets is shown, not taken for a tag.
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"key_desc\"> - &lt;Log file name&gt; Don&#96;t")));
    EXPECT_LT(page.indexOf(QStringLiteral("<p class=\"cmd\">")), page.indexOf(QStringLiteral("<h1>")));
}

TEST(CommandKeysHelp, PlainPageTogglesByLinks)
{
    TCmdTestScheme scheme;
    auto keys = scheme.MakeKeys();
    TCommandRecord *fit = keys->FindCommand(QStringLiteral("fit"));
    TCommandKeysHTMLHelp help(keys.get());
    // The id belongs to the format, not to the key. It is written into the link after "prop", and
    // FormatOfId has to lead from it back to the same object, so two formats must not share one.
    const int id = TCommandKeysHTMLHelp::FormatId(fit->Format.get());
    EXPECT_EQ(help.FormatOfId(id), fit->Format.get());
    EXPECT_NE(TCommandKeysHTMLHelp::FormatId(keys->FindCommand(QStringLiteral("sort"))->Format.get()), id);
    const QString link = QStringLiteral("<a href=prop") + QString::number(id) + QStringLiteral(" class=\"key_img\">");
    QString page = help.Text();
    EXPECT_TRUE(page.contains(link + QStringLiteral("<img src=\"plus.gif\"></a>")));
    EXPECT_FALSE(page.contains(QStringLiteral("Fit the width")));
    // Visibility is kept in the format and read at each Text call, so the same help object now
    // shows the minus image and the values.
    fit->Format->SetVisible(true);
    page = help.Text();
    EXPECT_TRUE(page.contains(link + QStringLiteral("<img src=\"minus.gif\"></a>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Fit the width")));
}

TEST(CommandKeysHelp, ConverterPageShowsTheMacros)
{
    TCmdTestScheme scheme;
    auto keys = scheme.MakeKeys();
    // A fixed clock makes the macro example predictable: 5 March 2024, 14:07:09 becomes
    // 20240305_1407, without the seconds.
    keys->Clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
    const QString page = TConverterCommandKeysHTMLHelp(keys.get()).Text();
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;DATE[:format]&gt;</span> - current date, default format is yyyymmdd")));
    EXPECT_TRUE(page.contains(QStringLiteral("produce file /home/20240305_1407</p>")));
    // Values without a description name the conversion.
    EXPECT_TRUE(page.contains(QStringLiteral("<b>  PDF</b></font> - Adobe PDF")));
}

} // namespace
