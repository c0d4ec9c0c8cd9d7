/*
 * Builds character sets from lists, ranges and strings and combines them as bit sets, leaving the
 * operands unchanged.
 */
#include "xCharSet.h"

TCharSet::TCharSet(std::initializer_list<char16_t> chars)
{
    for (char16_t c : chars)
        Include(c);
}

// Only the low bytes count; a first above last gives an empty set. The unsigned counter can pass
// 255, so the loop ends.
TCharSet TCharSet::Range(char16_t first, char16_t last)
{
    TCharSet result;
    for (unsigned c = first & 0xFF; c <= unsigned(last & 0xFF); ++c)
        result.FBits.set(c);
    return result;
}

TCharSet TCharSet::operator+(const TCharSet &other) const
{
    TCharSet result = *this;
    result.FBits |= other.FBits;
    return result;
}

TCharSet TCharSet::operator-(const TCharSet &other) const
{
    TCharSet result = *this;
    result.FBits &= ~other.FBits;
    return result;
}

TCharSet StrToCharSet(const QString &s)
{
    TCharSet result;
    for (QChar c : s)
        result.Include(c.unicode());
    return result;
}
