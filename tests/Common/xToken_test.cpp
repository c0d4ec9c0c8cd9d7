/*
 * Checks TToken, a cursor that moves over a text, and the free functions for words. Positions
 * count from 1: N is where the cursor stands, LastN where the last passed stretch began. Skip
 * methods move on and return what they passed, while Copy methods also add text to Dest, so a
 * changed copy of the source can be built in one walk.
 */
#include "xToken.h"
#include <gtest/gtest.h>

namespace {
const TCharSet kSpace{u' '};
// With the line feed in the set, SkipBlanks can run over it or be told to stop after it.
const TCharSet kSpaceLF{u' ', u'\n'};
}

TEST(TToken, EmptyTextIsAtEndEverywhere)
{
    TToken t(QString(), kSpace);
    EXPECT_TRUE(t.Eof());
    // Position 1 is already past the end of an empty text, so Eof holds, but standing at the start
    // does not count as BOF.
    EXPECT_FALSE(t.BOF());
    EXPECT_EQ(t.CurrentChar(), QChar(0));
    EXPECT_EQ(t.SkipBlanks(), QString());
    EXPECT_EQ(t.SkipToken(), QString());
    EXPECT_EQ(t.SkipWord(), QString());
    EXPECT_EQ(t.SkipSpace(), QString());
    EXPECT_EQ(t.SkipDigit(), QString());
    EXPECT_EQ(t.SkipSymbol(3), QString());
    EXPECT_EQ(t.SkipToToken(QStringLiteral("x"), false), QString());
    EXPECT_EQ(t.SkipToEOF(), QString());
    EXPECT_EQ(t.SkipToEOL(), QString());
}

TEST(TToken, SkipBlanksStopsAfterBreakSymbol)
{
    TToken t(QStringLiteral("  \n  x"), kSpaceLF);
    EXPECT_EQ(t.SkipBlanks(u'\n'), QStringLiteral("  \n"));
    // Two blanks and the line feed are passed, 1 + 3 = 4; the break symbol itself belongs to the
    // result.
    EXPECT_EQ(t.N, 4);
    EXPECT_EQ(t.CurrentChar(), QChar(u' '));
    EXPECT_EQ(t.SkipBlanks(), QStringLiteral("  "));
    EXPECT_EQ(t.CurrentChar(), QChar(u'x'));
}

TEST(TToken, SkipToToken)
{
    bool found = false;
    TToken t(QStringLiteral("xxab"), kSpace);
    // The last argument tells whether the token is passed as well: false stops on its first
    // character, true takes it into the result.
    EXPECT_EQ(t.SkipToToken(QStringLiteral("ab"), found, false), QStringLiteral("xx"));
    EXPECT_TRUE(found);
    EXPECT_EQ(t.CurrentChar(), QChar(u'a'));

    t.First();
    EXPECT_EQ(t.SkipToToken(QStringLiteral("ab"), found, true), QStringLiteral("xxab"));
    EXPECT_TRUE(t.Eof());

    t.First();
    // Without a hit the cursor runs to the end and the whole rest is returned, so only the flag
    // tells a miss from a token at the end.
    EXPECT_EQ(t.SkipToToken(QStringLiteral("zz"), found, false), QStringLiteral("xxab"));
    EXPECT_FALSE(found);
    EXPECT_TRUE(t.Eof());

    t.First();
    // An empty token counts as not found instead of matching on the spot.
    EXPECT_EQ(t.SkipToToken(QString(), found, false), QStringLiteral("xxab"));
    EXPECT_FALSE(found);
}

TEST(TToken, SkipToTokenInsensitiveFoldsAsciiOnly)
{
    bool found = false;
    TToken t(QStringLiteral("xabc"), kSpace);
    EXPECT_EQ(t.SkipToTokenInsensitive(QStringLiteral("ABC"), found, false), QStringLiteral("x"));
    EXPECT_TRUE(found);

    TToken accented(QString::fromUtf8("xé"), kSpace);
    accented.SkipToTokenInsensitive(QString::fromUtf8("É"), found, false);
    EXPECT_FALSE(found);
}

TEST(TToken, SkipSymbolMayPassTheEnd)
{
    TToken t(QStringLiteral("abcd"), kSpace);
    t.N = 3;
    EXPECT_EQ(t.SkipSymbol(5), QStringLiteral("cd"));
    // Only "cd" is left to return, but N moves by the full count, 3 + 5 = 8. Once past the end, a
    // further skip leaves it there.
    EXPECT_EQ(t.N, 8);
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.SkipSymbol(1), QString());
    EXPECT_EQ(t.N, 8);
}

TEST(TToken, SkipToEOLReadsLines)
{
    TToken t(QStringLiteral("line1\r\nline2"), kSpace);
    // The pair \r\n is passed as one line end and is not part of the result; otherwise the second
    // call would return an empty line.
    EXPECT_EQ(t.SkipToEOL(), QStringLiteral("line1"));
    EXPECT_EQ(t.SkipToEOL(), QStringLiteral("line2"));
    EXPECT_TRUE(t.Eof());
}

TEST(TToken, WordsDigitsAndSpaces)
{
    TToken t(QStringLiteral("  alpha -12.5\t\r\nrest"), kSpace);
    EXPECT_EQ(t.SkipWord(), QStringLiteral("alpha"));
    // SkipWord passes the two leading blanks first, so LastN marks the 'a' at 3 and the result has
    // no blanks.
    EXPECT_EQ(t.LastN, 3);
    t.SkipBlanks();
    // The sign and the decimal point are taken along with the digits.
    EXPECT_EQ(t.SkipDigit(), QStringLiteral("-12.5"));
    // Tab and line ends are passed although kSpace holds only the blank, so SkipSpace does not go
    // by the set.
    EXPECT_EQ(t.SkipSpace(), QStringLiteral("\t\r\n"));
    EXPECT_EQ(t.SkipChar(), QChar(u'r'));
    t.Prior();
    EXPECT_EQ(t.CurrentChar(), QChar(u'r'));
}

TEST(TToken, PriorToTokenAndPriorToken)
{
    TToken t(QStringLiteral("ab cd ab ef"), kSpace);
    t.SkipToEOF();                       // N = 12
    // Searching backwards, true moves over the word to its first character, here 7; false stops
    // just behind it, so the "ab" at 1 gives 1 + 2 = 3.
    EXPECT_TRUE(t.PriorToToken(QStringLiteral("ab"), true));
    EXPECT_EQ(t.N, 7);
    EXPECT_TRUE(t.PriorToToken(QStringLiteral("ab"), false)); // search starts at 7 - 2 = 5
    EXPECT_EQ(t.N, 3);
    // Unlike SkipToToken, a miss leaves the cursor where it was.
    EXPECT_FALSE(t.PriorToToken(QStringLiteral("zz"), true));
    EXPECT_EQ(t.N, 3);

    t.N = 5; // on 'd'
    // The character under the cursor belongs to the word, and N ends one before it: on the blank
    // at 3 here, and at 0 for the first word below.
    EXPECT_EQ(t.PriorToken(), QStringLiteral("cd"));
    EXPECT_EQ(t.N, 3);
    EXPECT_EQ(t.PriorToken(), QString()); // standing on a blank
    t.N = 2;
    EXPECT_EQ(t.PriorToken(), QStringLiteral("ab"));
    EXPECT_EQ(t.N, 0);
}

TEST(TToken, SkipHTMLTagsPassesRunOfTags)
{
    TToken t(QStringLiteral(" <p> <b class=x>text</b>"), kSpace);
    // Blanks before and between the tags are passed too, and the run ends at the first other text.
    t.SkipHTMLTags();
    EXPECT_EQ(t.SkipToEOF(), QStringLiteral("text</b>"));

    TToken open(QStringLiteral("<unclosed"), kSpace);
    open.SkipHTMLTags();
    // A tag that is never closed takes the rest of the text with it.
    EXPECT_TRUE(open.Eof());
}

TEST(TToken, CopyOperationsRebuildText)
{
    TToken t(QStringLiteral("name = value;tail"), TCharSet{u' ', u'='});
    // "name" and " = " are copied as they are, the '=' being in the set. "value" is only skipped,
    // so it never reaches Dest, and CopyDest puts "NEW" in its place.
    t.CopyToken();
    t.CopyBlanks();
    t.SkipToToken(QStringLiteral(";"), false);
    t.CopyDest(QStringLiteral("NEW"));
    EXPECT_EQ(t.CopySymbol(), QStringLiteral(";"));
    t.SkipToEOF();
    EXPECT_EQ(t.CopyLast(), QStringLiteral("tail")); // what the last move passed over
    EXPECT_EQ(t.Dest, QStringLiteral("name = NEW;tail"));

    TToken u(QStringLiteral("abc"), kSpace);
    u.SkipToken();
    // The argument goes into Dest in front of the stretch just passed.
    u.CopyLast(QStringLiteral(">"));
    EXPECT_EQ(u.Dest, QStringLiteral(">abc"));
}

TEST(TToken, SourceSetterResetsCursor)
{
    TToken t(QStringLiteral("abc"), kSpace);
    t.CopyToken();
    t.SetSource(QStringLiteral("xy"));
    EXPECT_EQ(t.N, 1);
    EXPECT_EQ(t.LastN, 1);
    EXPECT_EQ(t.Size(), 2);
    // A new source also empties Dest, so the "abc" copied before is gone.
    EXPECT_TRUE(t.Dest.isEmpty());
}

TEST(WordRoutines, WordsByDelimiters)
{
    const TCharSet delims{u' ', u','};
    const QString text = QStringLiteral("  a , , b ");
    EXPECT_EQ(WordCount(text, delims), 2);
    EXPECT_EQ(WordPosition(1, text, delims), 3);
    // WordPosition treats word 0 as word 1, while ExtractWord returns nothing for 0.
    EXPECT_EQ(WordPosition(0, text, delims), 3);
    EXPECT_EQ(WordPosition(2, text, delims), 9);
    EXPECT_EQ(WordPosition(3, text, delims), 0);
    EXPECT_EQ(ExtractWord(2, text, delims), QStringLiteral("b"));
    EXPECT_EQ(ExtractWord(3, text, delims), QString());
    EXPECT_EQ(ExtractWord(0, text, delims), QString());
    EXPECT_EQ(WordCount(QString(), delims), 0);
    EXPECT_EQ(WordCount(QStringLiteral(" ,, "), delims), 0);
}

TEST(WordRoutines, TrimPadReplace)
{
    const TCharSet set{u'*', u' '};
    EXPECT_EQ(TrimCharSet(QStringLiteral("* ab *"), set), QStringLiteral("ab"));
    EXPECT_EQ(TrimCharSet(QStringLiteral("***"), set), QString());
    QString s = QStringLiteral("**x*");
    TrimCharSetInPlace(s, set);
    EXPECT_EQ(s, QStringLiteral("x"));

    // Mode 0 fills on the right, 1 on the left, 2 on both sides. 8 - 3 = 5 fill characters are
    // split 3 and 2, the odd one going to the left.
    struct Pad { int mode; const char *expected; } pads[] = {
        {0, "abc*****"}, {1, "*****abc"}, {2, "***abc**"}};
    for (const Pad &p : pads) {
        QString t = QStringLiteral("abc");
        PadString(t, u'*', 8, p.mode);
        EXPECT_EQ(t, QLatin1String(p.expected)) << p.mode;
    }
    QString longer = QStringLiteral("abcdef");
    PadString(longer, u'*', 3, 2);
    // A text already longer than the width is left whole, not cut.
    EXPECT_EQ(longer, QStringLiteral("abcdef"));

    // Inserted text is not searched again, or this replacement would never end.
    EXPECT_EQ(ReplaceAll(QStringLiteral("aaa"), QStringLiteral("a"), QStringLiteral("aa")), QStringLiteral("aaaaaa"));
    EXPECT_EQ(ReplaceAll(QStringLiteral("AbA"), QStringLiteral("a"), QStringLiteral("x")), QStringLiteral("AbA"));
    EXPECT_EQ(ReplaceAll(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
}

TEST(WordRoutines, FindWord)
{
    const TCharSet semi{u';'};
    EXPECT_EQ(FindWordText(QStringLiteral("msg;eml"), QStringLiteral("EML"), semi), 5);
    // The hit at 1 is followed by 'x', not by a delimiter or the end, so the search goes on to 6.
    EXPECT_EQ(FindWord(QStringLiteral("emlx;eml"), QStringLiteral("eml"), semi), 6);
    EXPECT_EQ(FindWord(QStringLiteral("eml"), QStringLiteral("eml"), semi), 1);
    EXPECT_EQ(FindWord(QStringLiteral("EML"), QStringLiteral("eml"), semi), -1);
    EXPECT_EQ(FindWord(QStringLiteral("xeml;emlx"), QStringLiteral("eml"), semi), -1);
    // "aa" also occurs at 1 and 2, but inside a longer word; only the one at 5 stands alone.
    EXPECT_EQ(FindWord(QStringLiteral("aaa;aa"), QStringLiteral("aa"), semi), 5);
    // An empty word is not found. A miss is -1 here, but 0 in WordPosition.
    EXPECT_EQ(FindWord(QStringLiteral("abc"), QString(), semi), -1);
}

TEST(WordRoutines, SmallHelpers)
{
    EXPECT_TRUE(SameTextLower(QStringLiteral("HeLLo"), QStringLiteral("hello")));
    EXPECT_FALSE(SameTextLower(QString::fromUtf8("É"), QString::fromUtf8("é")));
    EXPECT_TRUE(MatchWordIn(QStringLiteral("EML"), {QStringLiteral("msg"), QStringLiteral("eml")}));
    EXPECT_FALSE(MatchWordIn(QStringLiteral("pdf"), {QStringLiteral("msg")}));
    EXPECT_EQ(LastChar(QStringLiteral("ab")), QChar(u'b'));
    EXPECT_EQ(LastChar(QString()), QChar(0));
    EXPECT_EQ(RightCopy(QStringLiteral("abcdef"), 2), QStringLiteral("ef"));
    // Asking for more characters than there are gives the whole text.
    EXPECT_EQ(RightCopy(QStringLiteral("ab"), 5), QStringLiteral("ab"));

    // Plain ASCII is not enough for a yes: the comma, semicolon, brace, bar and tab are refused as
    // well as the accented letter. The empty text passes.
    struct Safe { const char16_t *text; bool safe; } cases[] = {
        {u"", true}, {u"Hello World-1.txt", true}, {u"a,b", false}, {u"a;b", false},
        {u"{x}", false}, {u"a|b", false}, {u"tab\t", false}, {u"~ok", true}, {u"\u00e9", false}};
    for (const Safe &c : cases)
        EXPECT_EQ(IsSafeASCII(QString::fromUtf16(c.text)), c.safe) << QString::fromUtf16(c.text).toStdString();
}
