#include "GenericHash.h"

namespace HashDetail
{
QByteArray FoldAnsi(const QByteArray &key)
{
    QByteArray folded = key;
    for (char &ch : folded) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned char up = c;
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            up = c - 0x20; // ASCII and the Latin-1 range of the code page
        else if (c == 0x9A || c == 0x9C || c == 0x9E)
            up = c - 0x10; // s, oe and z with caron or ligature
        else if (c == 0xFF)
            up = 0x9F; // y with diaeresis
        ch = static_cast<char>(up);
    }
    return folded;
}
} // namespace HashDetail
