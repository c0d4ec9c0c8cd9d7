#pragma once
// Decoding by table for the charsets whose characters are one or two bytes
// with nothing carried from one character to the next (the Windows and
// ISO-8859 code pages, KOI8, the East Asian double-byte code pages). The
// table is read off the C library's own decoder once per charset and
// process, and decodes as that decoder does, bad bytes included: mail text
// in these charsets is decoded line after line, and the library's decoder
// costs several times the table per byte.
#include "xCodePage.h"

#include <QByteArray>
#include <QString>

class TCharsetTable;

// The table of a charset (its iconv name, as CharsetIconvName gives it);
// null when the charset is not one of those, or its decoder did not read as
// one. Made on first use, then kept; safe from any thread.
const TCharsetTable *CharsetTableOf(const QByteArray &iconvName);

// Decodes as DecodeBytes decodes with the C library's decoder of the
// table's charset, TBadBytes alike. False only for TBadBytes::Fail with a
// bad sequence; text is then left unchanged.
bool DecodeWithTable(const TCharsetTable &table, const QByteArray &bytes, TBadBytes bad, QString &text);

// ISO-2022-JP as Windows mail programs write it and readers read it: JIS X
// 0208 with the rows the Windows code page adds (NEC's row 13 of circled
// numbers and units, the IBM extensions NEC chose in rows 89-92), half-width
// katakana (by "ESC ( I", SO and SI, or as 8-bit bytes) and JIS X 0212. A
// bad pair is one bad character, as TBadBytes says; a line end returns to
// ASCII. False only for TBadBytes::Fail with a bad sequence.
bool DecodeIso2022JpWindows(const QByteArray &bytes, TBadBytes bad, QString &text);
// Whether an iconv name is ISO-2022-JP, which DecodeBytes reads so.
bool IsIso2022JpName(const QByteArray &iconvName);

// The web's readings of the Chinese and Japanese multi-byte charsets, by
// their iconv names as CharsetIconvName gives them. Big5 ("BIG5-HKSCS") is
// the Hong Kong set with the code points Windows gives the punctuation of
// its first rows and the euro sign; GB18030 (which GBK labels are read as
// too) has its four-byte sequences and 0x80 as the euro sign; EUC-JP holds
// the rows the Windows code page adds to JIS X 0208, at the code points it
// gives them. A bad pair whose second byte is ASCII is one bad byte, the
// second read again; a pair of two bytes beyond ASCII is one bad character.
// False only for TBadBytes::Fail with a bad sequence.
bool IsBig5WebName(const QByteArray &iconvName);
bool IsGb18030Name(const QByteArray &iconvName);
bool IsEucJpName(const QByteArray &iconvName);
bool DecodeBig5Web(const QByteArray &bytes, TBadBytes bad, QString &text);
bool DecodeGb18030(const QByteArray &bytes, TBadBytes bad, QString &text);
bool DecodeEucJpWeb(const QByteArray &bytes, TBadBytes bad, QString &text);
