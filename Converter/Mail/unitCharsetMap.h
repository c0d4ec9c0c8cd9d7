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
// The 8-bit code page of the user's locale; 1252 here.
int GetLocaleAnsiCodePage();
// The default code page (US ASCII).
int DefaultCodePage();
