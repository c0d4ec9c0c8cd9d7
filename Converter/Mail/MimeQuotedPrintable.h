#pragma once
// Quoted-printable of a part's content decoded before the MIME library's
// decoder: the plain runs and the usual escapes at its start.
#include <QtGlobal>

// Decodes the start of quoted-printable text into out (advanced past what it
// wrote, never more bytes than it read); returns how many bytes of in it
// read. Bytes other than "=" are copied as they are (blanks before a line
// end too), "=" and two hex digits of either case become their byte, and
// "=" LF and "=" CR LF (soft line breaks) are dropped. It stops at any other
// "=" (a stray one, or one too near the end), so that the library's
// decoder, begun afresh there, reads the rest exactly as it would have read
// the whole: between escapes the library's decoder keeps no state.
qsizetype QuotedPrintableDecodeUsual(const char *in, qsizetype size, char *&out);
