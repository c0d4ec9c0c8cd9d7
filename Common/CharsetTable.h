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
