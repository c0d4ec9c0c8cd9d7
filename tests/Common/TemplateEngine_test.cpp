/*
 * Pins down how a pattern is split into literals and macros, and how the filled pattern is put
 * together. A test parses a TTemplate, sets the Value of its macros and reads the whole text from
 * the template's Value; options decide which characters of a macro's value are replaced.
 * TMacro::Get is tested apart: it shapes a text, a number or a date by the macro's Format.
 */
#include "TemplateEngine.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

TEST(TTemplate, ParsesLiteralsAndMacros)
{
    TTemplate t("File [Subject:150]");
    ASSERT_EQ(t.Pieces().size(), 2u);
    EXPECT_EQ(t.Pieces()[0].Text, "File ");
    EXPECT_EQ(t.Pieces()[1].Text, "[subject]");
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Macro(0)->Name, "subject"); // lower-cased with a divider
    EXPECT_EQ(t.Macro(0)->Format, "150");
    EXPECT_EQ(t.Macro(0)->Source(), "[subject:150]");

    TTemplate plain("no macros ] here");
    EXPECT_EQ(plain.Count(), 0);
    ASSERT_EQ(plain.Pieces().size(), 1u);
    EXPECT_EQ(plain.Value(), "no macros ] here");

    TTemplate empty("a[]b");
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Value(), "ab");

    // Without a divider the name keeps its case; a macro left open at the
    // end is still a macro; an open character inside a macro is part of it.
    TTemplate t2("[Page] of [x[y");
    ASSERT_EQ(t2.Count(), 2);
    EXPECT_EQ(t2.Macro(0)->Name, "Page");
    EXPECT_TRUE(t2.Macro(0)->IsName("PAGE"));
    EXPECT_EQ(t2.Macro(1)->Name, "x[y");
    EXPECT_THROW(t2.Macro(2), EListError);
    // The string must name an open, a close and a divider character; with two the constructor
    // throws.
    EXPECT_THROW(TTemplate("x", {}, "[]"), Exception);
}

TEST(TTemplate, ExpandsWithOwnValuesAndOtherDelimiters)
{
    TTemplate t("<date:yyyy>-<n>-<n>", {}, "<>:");
    ASSERT_EQ(t.Count(), 3);
    int k = 0;
    // k grows just for macros named n, because the other branch does not evaluate ++k: the values
    // become Y, 1 and 2.
    for (TMacro &m : t)
        m.Value = m.IsName("n") ? QString::number(++k) : QStringLiteral("Y");
    EXPECT_EQ(t.Value(), "Y-1-2");
    t.ClearValues();
    EXPECT_EQ(t.Value(), "--");
}

TEST(TTemplate, NamePatternsReplaceUnsafeCharacters)
{
    TTemplate name("[subject]", toFileName);
    // Each unsafe character becomes one underscore, so the length stays: question mark, tab and
    // quote give the three before x, and the last four characters give the closing four.
    name.Macro(0)->Value = QStringLiteral("Re: what?\t\"x\" a/b\\c|<>*");
    EXPECT_EQ(name.Value(), "Re_ what___x_ a_b_c____");

    TTemplate folders("[mail]\\[attach]", TTemplateOptions(toFileName) | toAllowFolders);
    folders.Macro(0)->Value = QStringLiteral("2024\\inbox");
    folders.Macro(1)->Value = QStringLiteral("a:b.txt");
    EXPECT_EQ(folders.Value(), "2024\\inbox\\a_b.txt");
}

TEST(TTemplate, ValuesNeverClimbOutOfTheDestination)
{
    // Separators at the start are dropped, and a part that is exactly . or .. has each dot
    // replaced, so a/./b becomes a/_/b. Dots inside a longer name stay.
    struct { const char *mail; const char *attach; const char *expected; } cases[] = {
        {"..", "x", "__/x"},
        {"../../etc", "passwd", "__/__/etc/passwd"},
        {"/abs", "x", "abs/x"},
        {"\\\\server", "x", "server/x"},
        {"a/./b", "..", "a/_/b/__"},
        {"...", "x..y", ".../x..y"}, // names made of dots but not "." or ".." are names
    };
    for (const auto &c : cases) {
        TTemplate t("[mail]/[attach]", TTemplateOptions(toFileName) | toAllowFolders);
        t.Macro(0)->Value = QString::fromUtf8(c.mail);
        t.Macro(1)->Value = QString::fromUtf8(c.attach);
        EXPECT_EQ(t.Value(), QString::fromUtf8(c.expected)) << c.mail;
    }
    TTemplate single("[subject]", toFileName);
    single.Macro(0)->Value = QStringLiteral("..");
    EXPECT_EQ(single.Value(), "__");
    single.Macro(0)->Value = QStringLiteral("../x");
    EXPECT_EQ(single.Value(), ".._x"); // one name: the separator is gone already
}

TEST(TMacro, GetByFormat)
{
    // Positions count from 1 and both ends are included: 2-4 of abcdef is bcd. A missing start
    // means the first character, a missing end the last, and a lone 3 the first three. A star
    // takes the text before the character that follows it, or the whole value if that is absent;
    // two brackets take what lies between, or nothing.
    struct { const char *format; const char *value; const char *expected; } texts[] = {
        {"", "abcdef", "abcdef"},
        {"2-4", "abcdef", "bcd"},
        {" 2 - 4 ", "abcdef", "bcd"},
        {"-3", "abcdef", "abc"},
        {"4-", "abcdef", "def"},
        {"x-y", "abcdef", "abcdef"},
        {"5-2", "abcdef", ""},
        {"3", "abcdef", "abc"},
        {"*@", "john@example.org", "john"},
        {"*#", "john@example.org", "john@example.org"},
        {"<>", "John <j@x.org> more", "j@x.org"},
        {"()", "a (b(c) d", "bc"}, // further open characters are left out
        {"\"", "say \"hi\" now", "hi"},
        {"()", "no brackets", ""},
        {"abc", "unchanged", "unchanged"},
    };
    for (const auto &c : texts) {
        TMacro m{"m", QString::fromUtf8(c.format), {}};
        EXPECT_EQ(m.Get(QString::fromUtf8(c.value)), QString::fromUtf8(c.expected)) << c.format;
    }
    // The number is a least width, sign included: -5 at 3 gives -05, while 123 at 2 is not cut.
    struct { const char *format; int value; const char *expected; } ints[] = {
        {"3", 7, "007"}, {"", 7, "7"}, {"x", 7, "7"}, {"2", 123, "123"},
        {"3", -5, "-05"}, {"4", -7, "-007"}, // zeros after the sign, as IntToStrZero
    };
    for (const auto &c : ints) {
        TMacro m{"m", QString::fromUtf8(c.format), {}};
        EXPECT_EQ(m.Get(c.value), QString::fromUtf8(c.expected)) << c.format;
    }
    // The width is capped at 255 characters.
    for (const char *format : {"256", "999999999", "2147483647"}) {
        TMacro m{"m", QString::fromLatin1(format), {}};
        EXPECT_EQ(m.Get(7), QString(254, u'0') + u'7') << format;
    }
}

TEST(TMacro, GetDateTime)
{
    const TDateTime v = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    TMacro withFormat{"date", "yyyy-mm-dd", {}};
    EXPECT_EQ(withFormat.Get(v), "2024-03-05");
    TMacro none{"date", "", {}};
    EXPECT_EQ(none.Get(v), FormatDateTime(FormatSettings().ShortDateFormat, v));
    // 45356 is the count of days from 30 December 1899 to 5 March 2024, so just the fraction for
    // 14:07:09 is left; without a format that gives hours, minutes and seconds.
    EXPECT_EQ(none.Get(v - 45356.0), "140709"); // time only
}
