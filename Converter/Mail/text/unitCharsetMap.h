#pragma once
// The table from font charsets (the charset byte of RTF's \fcharset) to code
// pages. No language service exists here, so the table is the built-in rows.
#include <QString>
#include <vector>

struct TCharsetRec
{
    QString Name;
    QString URLSuffix;
    int CodePage = 0;
    unsigned char CharSet = 0;
    QString MIMECharsetName;
    QString CharsetName;
};

// Builds the table once per process (thread-safe) and returns it.
const std::vector<TCharsetRec> &EnsureCharsetTable();
// The code page of a font charset: the Windows code page of each font charset
// of the Windows font interface (0 windows-1252, 1 the locale's 8-bit code
// page, 2 the symbol page 42, 162 windows-1254, 178 windows-1256, 255 the
// OEM page 437, ...), else the default code page.
int CharsetToCodePage(unsigned char charSet);
// The code page that text under an RTF font is read in: the font's own code
// page (\cpgN) when one is known, else that of its charset (\fcharsetN;
// -1 for a font that names none). 0 when the text is in the document's code
// page (\ansicpgN): a font without either, the default charset 1, or a
// charset with no code page of its own. Both RTF readers (the rich text and
// the HTML an RTF carries) take fonts this one way.
int RtfFontCodePage(int charSet, int fontCodePage = 0);
// The 8-bit code page of the user's locale; 1252 here.
int GetLocaleAnsiCodePage();
// The default code page (US ASCII).
int DefaultCodePage();
