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
// The code page of a font charset: the first "(windows)" row of that charset,
// else the smallest code page among its rows, else the default code page.
int CharsetToCodePage(unsigned char charSet);
// The 8-bit code page of the user's locale; 1252 here.
int GetLocaleAnsiCodePage();
// The default code page (US ASCII).
int DefaultCodePage();
