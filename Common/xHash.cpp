#include "xHash.h"

namespace
{
// Code points of the bytes 0x80..0x9F of windows-1252 (0 = unassigned).
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char AnsiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] != 0 && Cp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}
} // namespace

QByteArray HashAnsiKey(const QString &key)
{
    QByteArray bytes;
    bytes.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        // A surrogate pair is one character outside the code page.
        if (key[i].isHighSurrogate() && i + 1 < key.size() && key[i + 1].isLowSurrogate()) {
            bytes.append('?');
            ++i;
        } else {
            bytes.append(AnsiByte(key[i].unicode()));
        }
    }
    return bytes;
}

const QString *TWideStringHash::Add(const QString &Key)
{
    return Base::Add(Key, true) ? KeyPointer(Key) : nullptr;
}

void TWideStringHash::LoadArray(std::initializer_list<QString> Str)
{
    for (const QString &s : Str)
        Add(s);
}

void TWideStringHash::LoadStrings(const QStringList &Strings)
{
    for (const QString &s : Strings)
        Add(s);
}

void TWideStringHash::LoadFileMask(const QString &FileMask)
{
    for (const QString &entry : FileMask.split(u';', Qt::SkipEmptyParts))
        Add(entry.startsWith(u'.') ? entry : u'.' + entry);
}
