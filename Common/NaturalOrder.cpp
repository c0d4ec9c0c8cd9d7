#include "NaturalOrder.h"

#include <QChar>
#include <QVarLengthArray>

namespace {

inline bool IsAsciiDigit(char16_t C)
{
    return C >= u'0' && C <= u'9';
}

inline char16_t Folded(char16_t C)
{
    if (C < 0x80)
        return (C >= u'A' && C <= u'Z') ? char16_t(C + 32) : C;
    return QChar(C).toCaseFolded().unicode();
}

} // namespace

int CompareNatural(QStringView A, QStringView B)
{
    const char16_t *a = A.utf16(), *ae = a + A.size();
    const char16_t *b = B.utf16(), *be = b + B.size();
    int zeroTie = 0; // the first run whose equal value had more leading zeros
    while (a < ae && b < be) {
        if (IsAsciiDigit(*a) && IsAsciiDigit(*b)) {
            const char16_t *za = a, *zb = b;
            while (a < ae && *a == u'0')
                ++a;
            while (b < be && *b == u'0')
                ++b;
            const char16_t *da = a, *db = b;
            while (a < ae && IsAsciiDigit(*a))
                ++a;
            while (b < be && IsAsciiDigit(*b))
                ++b;
            // Without leading zeros the longer run is the larger number.
            if (a - da != b - db)
                return (a - da) < (b - db) ? -1 : 1;
            for (const char16_t *x = da, *y = db; x < a; ++x, ++y)
                if (*x != *y)
                    return *x < *y ? -1 : 1;
            if (zeroTie == 0 && (da - za) != (db - zb))
                zeroTie = (da - za) < (db - zb) ? -1 : 1;
            continue;
        }
        if (*a != *b) {
            const char16_t fa = Folded(*a), fb = Folded(*b);
            if (fa != fb)
                return fa < fb ? -1 : 1;
        }
        ++a;
        ++b;
    }
    if (a < ae)
        return 1;
    if (b < be)
        return -1;
    return zeroTie;
}

namespace {

// Writes the natural sort key of a name to Out until Out is full: a byte
// string whose bytewise order is the natural order of the names. A letter is its folded UTF-16 code unit in UTF-8 form (which keeps the
// order of the units; ASCII names keep one byte a letter). A run of digits
// is "0" (so that it orders against letters as its first digit does), the
// count of its significant digits (one byte, or 255 and four bytes) and
// those digits. A zero byte ends the name; then come the counts of leading
// zeros of the runs (two bytes each), which decide only between equal
// values.
template <class TSink>
void WriteNaturalKey(QStringView Name, TSink &Out)
{
    QVarLengthArray<quint16, 16> zeros;
    const char16_t *p = Name.utf16(), *end = p + Name.size();
    while (p < end && !Out.Full()) {
        if (IsAsciiDigit(*p)) {
            const char16_t *start = p;
            while (p < end && *p == u'0')
                ++p;
            const char16_t *digits = p;
            while (p < end && IsAsciiDigit(*p))
                ++p;
            const quint32 length = quint32(p - digits);
            Out.Put('0');
            if (length < 255) {
                Out.Put(char(length));
            } else {
                Out.Put(char(255));
                for (int shift = 24; shift >= 0; shift -= 8)
                    Out.Put(char(length >> shift));
            }
            for (const char16_t *d = digits; d < p; ++d)
                Out.Put(char(*d));
            zeros.append(quint16(qMin<qsizetype>(digits - start, 0xFFFF)));
            continue;
        }
        const char16_t c = Folded(*p);
        if (c < 0x80) {
            Out.Put(char(c));
        } else if (c < 0x800) {
            Out.Put(char(0xC0 | (c >> 6)));
            Out.Put(char(0x80 | (c & 0x3F)));
        } else {
            Out.Put(char(0xE0 | (c >> 12)));
            Out.Put(char(0x80 | ((c >> 6) & 0x3F)));
            Out.Put(char(0x80 | (c & 0x3F)));
        }
        ++p;
    }
    if (p < end)
        return; // full before the end of the name
    Out.Put('\0');
    for (quint16 z : zeros) {
        Out.Put(char(z >> 8));
        Out.Put(char(z));
    }
}

// The first sixteen bytes of a key.
struct TKeyPrefix
{
    TNaturalKeyPrefix Prefix;
    int Count = 0;
    bool Full() const { return Count >= 16; }
    void Put(char C)
    {
        if (Count >= 16)
            return;
        quint64 &part = Count < 8 ? Prefix.High : Prefix.Low;
        part |= quint64(quint8(C)) << (8 * (7 - Count % 8));
        ++Count;
    }
};

} // namespace

TNaturalKeyPrefix NaturalKeyPrefix(QStringView Name)
{
    TKeyPrefix prefix;
    WriteNaturalKey(Name, prefix);
    return prefix.Prefix;
}
