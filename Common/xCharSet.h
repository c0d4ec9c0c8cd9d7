#pragma once
// A set of character codes 0..255, the character-set type of the common
// library. A character above 255 is never a member, whatever the set holds.
#include <QChar>
#include <QString>
#include <bitset>
#include <initializer_list>

class TCharSet
{
public:
    TCharSet() = default;
    TCharSet(std::initializer_list<char16_t> chars);

    // The characters first..last inclusive (both taken by their low 8 bits).
    static TCharSet Range(char16_t first, char16_t last);

    bool Contains(QChar c) const { return c.unicode() <= 255 && FBits.test(c.unicode()); }
    bool Contains(char16_t c) const { return c <= 255 && FBits.test(c); }
    bool IsEmpty() const { return FBits.none(); }

    TCharSet &Include(char16_t c) { FBits.set(c & 0xFF); return *this; }
    TCharSet &Exclude(char16_t c) { FBits.reset(c & 0xFF); return *this; }

    TCharSet operator+(const TCharSet &other) const;
    TCharSet operator-(const TCharSet &other) const;
    bool operator==(const TCharSet &other) const = default;

private:
    std::bitset<256> FBits;
};

// Every character of the string added to a set by its low 8 bits.
TCharSet StrToCharSet(const QString &s);
