#pragma once
// Quoted-printable of a part's content decoded before the MIME library's
// decoder: the plain runs and the usual escapes at its start.
#include <QtGlobal>

// The value of a hex digit of either case, -1 for any other byte (the
// escapes of quoted-printable and of encoded words).
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes the start of quoted-printable text into out (advanced past what it
// wrote, never more bytes than it read); returns how many bytes of in it
// read. Bytes other than "=" are copied as they are (blanks before a line
// end too), "=" and two hex digits of either case become their byte, and
// "=" LF and "=" CR LF (soft line breaks) are dropped. It stops at any other
// "=" (a stray one, or one too near the end), so that the library's
// decoder, begun afresh there, reads the rest exactly as it would have read
// the whole: between escapes the library's decoder keeps no state.
qsizetype QuotedPrintableDecodeUsual(const char *in, qsizetype size, char *&out);
