/*
 * Runs small patterns through TUserRegExpr and checks the three answers Match can give here: a
 * match, no match, or a limit reached. The object keeps the groups of the latest search, so
 * Captured and CapturedStart have to be read before Match is called again. A pattern that does not
 * compile still gives a usable object, which finds nothing and has an error text.
 */
#include "xRegExpr.h"

#include <gtest/gtest.h>

TEST(xRegExpr, GroupsOfAMatch)
{
    TUserRegExpr re(QStringLiteral("Order (\\d+)(?:-(x))?"));
    ASSERT_TRUE(re.IsValid());
    // Group 0, the whole match, is counted too: two capturing pairs plus one make 3, and the
    // (?:...) pair adds nothing.
    EXPECT_EQ(re.GroupCount(), 3);
    const QString body = QStringLiteral("Hello,\nyour Order 4711 is ready; Order 12 too");
    ASSERT_EQ(re.Match(body), TUserRegExpr::mrMatch);
    EXPECT_EQ(re.Captured(0), QStringLiteral("Order 4711"));
    EXPECT_EQ(re.Captured(1), QStringLiteral("4711"));
    EXPECT_EQ(re.CapturedStart(2), -1); // did not take part
    EXPECT_EQ(re.Captured(2), QString());
    EXPECT_EQ(re.Captured(7), QString());
    // A search from a later position finds the next one.
    ASSERT_EQ(re.Match(body, re.CapturedStart(0) + re.CapturedLength(0)), TUserRegExpr::mrMatch);
    EXPECT_EQ(re.Captured(1), QStringLiteral("12"));
    EXPECT_EQ(re.Match(QStringLiteral("nothing")), TUserRegExpr::mrNoMatch);
    // A start beyond the end of the text is answered with no match.
    EXPECT_EQ(re.Match(body, body.size() + 1), TUserRegExpr::mrNoMatch);
}

TEST(xRegExpr, UnicodeTextAndBrokenSurrogates)
{
    TUserRegExpr re(QStringLiteral("Gr\u00FC\u00DFe (\\S+)"));
    // A lone surrogate before the match does not stop the search.
    const QString body = QStringLiteral("x") + QChar(0xD800) + QStringLiteral(" Gr\u00FC\u00DFe \U0001F600!");
    ASSERT_EQ(re.Match(body), TUserRegExpr::mrMatch);
    EXPECT_EQ(re.Captured(1), QStringLiteral("\U0001F600!"));
}

TEST(xRegExpr, EmptyMatchesCanBeRefused)
{
    TUserRegExpr re(QStringLiteral("a*"));
    ASSERT_EQ(re.Match(QStringLiteral("bbaa")), TUserRegExpr::mrMatch);
    // At position 0 stands a 'b', so a* succeeds there with zero letters. With the third argument
    // true that empty hit is refused and the search goes on to "aa" at 2.
    EXPECT_EQ(re.CapturedLength(0), 0);
    ASSERT_EQ(re.Match(QStringLiteral("bbaa"), 0, true), TUserRegExpr::mrMatch);
    EXPECT_EQ(re.Captured(0), QStringLiteral("aa"));
}

TEST(xRegExpr, InvalidPatternsMatchNothing)
{
    for (const QString &pattern : {QStringLiteral("(unclosed"), QStringLiteral("a{2,1}"), QStringLiteral("[z-a]")}) {
        TUserRegExpr re(pattern);
        EXPECT_FALSE(re.IsValid()) << pattern.toStdString();
        EXPECT_FALSE(re.ErrorText().isEmpty());
        EXPECT_EQ(re.Match(QStringLiteral("unclosed aa z")), TUserRegExpr::mrNoMatch);
    }
}

// Catastrophic backtracking and deep recursion end at the limits with "no
// answer" instead of running on.
TEST(xRegExpr, HostileSearchesEndAtTheLimits)
{
    // In the first case the '!' keeps $ from matching, and the ways to split 64 letters into
    // groups double with each letter.
    struct TCase
    {
        QString pattern;
        QString subject;
    } cases[] = {
        {QStringLiteral("(a+)+$"), QString(64, u'a') + u'!'},
        {QStringLiteral("(?:(a|b)x?)*[!?]"), QString(400000, u'a')},
        {QStringLiteral("(\\w+\\s?)*$"), QString(5000, u'w') + u'.'},
    };
    for (const TCase &c : cases) {
        TUserRegExpr re(c.pattern);
        EXPECT_EQ(re.Match(c.subject), TUserRegExpr::mrLimit) << c.pattern.toStdString();
        EXPECT_EQ(re.Captured(0), QString());
    }
}
