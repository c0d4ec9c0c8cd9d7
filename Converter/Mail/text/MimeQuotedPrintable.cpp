#include "text/MimeQuotedPrintable.h"

#include <cstring>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

qsizetype TQuotedPrintableDecoder::Decode(const char *in, qsizetype size, char *out)
{
    const char *p = in;
    const char *const end = in + size;
    char *o = out;
    while (p < end) {
        switch (FState) {
        case 0: {
            // The plain run up to the next "=", copied whole.
            const void *found = std::memchr(p, '=', size_t(end - p));
            const char *eq = found ? static_cast<const char *>(found) : end;
            std::memcpy(o, p, size_t(eq - p));
            o += eq - p;
            p = eq;
            if (p < end) {
                ++p;
                FState = 1;
            }
            break;
        }
        case 1: {
            const char c = *p++;
            if (c == '\n') {
                FState = 0; // a soft break
            } else if (IsBlank(c)) {
                FBlanks = QByteArray(1, c);
                FState = 3;
            } else {
                FSave = c;
                FState = 2;
            }
            break;
        }
        case 2: {
            const char c = *p++;
            const int high = HexDigitValue(FSave), low = HexDigitValue(c);
            if (high >= 0 && low >= 0) {
                *o++ = char(high << 4 | low);
            } else if (!(FSave == '\r' && c == '\n')) { // "=" CR LF is a soft break
                *o++ = '=';
                *o++ = FSave;
                *o++ = c;
            }
            FState = 0;
            break;
        }
        case 3: {
            const char c = *p;
            if (IsBlank(c)) {
                FBlanks.append(c);
                ++p;
            } else if (c == '\n') {
                ++p;
                FBlanks.clear();
                FState = 0; // "=" and blanks before the line end: a soft break
            } else if (c == '\r') {
                ++p;
                FState = 4;
            } else {
                // Not a soft break: the "=" and its blanks stay as the
                // library keeps them (one blank takes the byte after it
                // along, as an escape that is none).
                *o++ = '=';
                std::memcpy(o, FBlanks.constData(), size_t(FBlanks.size()));
                o += FBlanks.size();
                if (FBlanks.size() == 1) {
                    *o++ = c;
                    ++p;
                }
                FBlanks.clear();
                FState = 0;
            }
            break;
        }
        case 4: {
            if (*p == '\n') {
                ++p; // "=", blanks, CR LF: a soft break
            } else {
                *o++ = '=';
                std::memcpy(o, FBlanks.constData(), size_t(FBlanks.size()));
                o += FBlanks.size();
                *o++ = '\r';
            }
            FBlanks.clear();
            FState = 0;
            break;
        }
        }
    }
    return o - out;
}

QByteArray DecodeQuotedPrintableText(const char *in, qsizetype size)
{
    TQuotedPrintableDecoder decoder;
    QByteArray out(decoder.MaxDecoded(size), Qt::Uninitialized);
    out.truncate(decoder.Decode(in, size, out.data()));
    decoder.Finish();
    return out;
}
