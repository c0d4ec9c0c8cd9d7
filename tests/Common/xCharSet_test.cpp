/*
 * Checks that lookups in a TCharSet never fold a wide character onto its low byte, while
 * StrToCharSet does fold U+013B to ';' when it builds the set.
 */
#include "xCharSet.h"
#include <gtest/gtest.h>

TEST(TCharSet, MembershipStopsAt255)
{
    TCharSet set{u'a', u';'};
    EXPECT_TRUE(set.Contains(u'a'));
    EXPECT_TRUE(set.Contains(QChar(u';')));
    EXPECT_FALSE(set.Contains(u'b'));
    // U+0161 shares its low byte with 'a' (0x61) but is above 255.
    EXPECT_FALSE(set.Contains(char16_t(0x0161)));
}

TEST(TCharSet, StrToCharSetTakesLowByte)
{
    const TCharSet set = StrToCharSet(QString(QChar(0x013B))); // low byte 0x3B ';'
    EXPECT_TRUE(set.Contains(u';'));
    EXPECT_FALSE(set.Contains(char16_t(0x013B)));
}

TEST(TCharSet, RangeAndArithmetic)
{
    const TCharSet digits = TCharSet::Range(u'0', u'9');
    EXPECT_TRUE(digits.Contains(u'0'));
    EXPECT_TRUE(digits.Contains(u'9'));
    EXPECT_FALSE(digits.Contains(u'a'));
    // Worked from left to right: the digits gain 'x' and then lose '5'.
    const TCharSet mixed = digits + TCharSet{u'x'} - TCharSet{u'5'};
    EXPECT_TRUE(mixed.Contains(u'x'));
    EXPECT_FALSE(mixed.Contains(u'5'));
    EXPECT_TRUE(TCharSet().IsEmpty());
}
