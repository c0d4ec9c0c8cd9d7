#include "text/MimeQuotedPrintable.h"

#include <cstring>

qsizetype QuotedPrintableDecodeUsual(const char *in, qsizetype size, char *&out)
{
    const char *p = in;
    const char *const end = in + size;
    while (p < end) {
        // The plain run up to the next "=", copied whole.
        const void *found = std::memchr(p, '=', size_t(end - p));
        const char *eq = found ? static_cast<const char *>(found) : end;
        std::memcpy(out, p, size_t(eq - p));
        out += eq - p;
        p = eq;
        if (p == end)
            break;
        if (end - p >= 3) {
            const int high = HexDigitValue(p[1]), low = HexDigitValue(p[2]);
            if (high >= 0 && low >= 0) {
                *out++ = char(high << 4 | low);
                p += 3;
                continue;
            }
            if (p[1] == '\r' && p[2] == '\n') {
                p += 3;
                continue;
            }
        }
        if (end - p >= 2 && p[1] == '\n') {
            p += 2;
            continue;
        }
        break; // left to the library
    }
    return p - in;
}
