/*
 * Keeps a fixed list of charsets, with their MIME names, code pages and font charset numbers, and
 * works out which code page the text of an RTF font is in. The list is turned into records once,
 * on the first request, and shared from then on. The font path does not read those records: it
 * tries the font's own code page, then a separate list of Windows pages, and answers 0 when
 * neither gives a usable one.
 */
#include "text/unitCharsetMap.h"

#include "text/CharsetConv.h"

namespace {

struct TBuiltin
{
    const char *Name;
    const char *Suffix;
    const char *Mime;
    int CodePage;
    unsigned char CharSet;
};

// Also the "not found" answer of CharsetToCodePage. No entry of its Windows list has this page, so
// RtfFontCodePage can tell a miss from a hit by it.
constexpr int kDefaultCodePage = 20127;

// Only the MIME name differs in every row. Display names, code pages and charset numbers repeat
// (932 stands under both "shift-jis" and "x-shift-jis"), so a search by one of those depends on
// the order of the rows.
const TBuiltin kRows[] = {
    {"US ASCII", "", "", kDefaultCodePage, 0},
    {"US ASCII", "", "us-ascii", kDefaultCodePage, 0},
    {"Western Europe (ISO)", "", "iso-8859-1", 28591, 0},
    {"Western Europe (Windows)", "", "windows-1252", 1252, 0},
    {"Latin (3)", "", "iso-8859-3", 28593, 162},
    {"Latin (9)", "", "iso-8859-15", 28605, 0},
    {"Thai", ".th", "iso-8859-11", 874, 222},
    {"Japanese (JIS)", ".jp", "iso-2022-jp", 50220, 128},
    {"Japanese (EUC)", "", "euc-jp", 51932, 128},
    {"Japanese (EUC)", "", "x-euc-jp", 51932, 128},
    {"Japanese (Shift-JIS)", "", "shift-jis", 932, 128},
    {"Japanese (Shift-JIS)", "", "x-shift-jis", 932, 128},
    {"Chinese - Simplified (GB2312)", "", "gb2312", 936, 134},
    {"Chinese - Simplified (HZ)", "", "hz-gb-2312", 52936, 134},
    {"Chinese - Traditional (Big5)", ".cn", "big5", 950, 136},
    {"Chinese - Traditional (Big5)", "", "x-big5", 950, 136},
    {"Korean", ".kr", "iso-2022-kr", 949, 129},
    {"Korean", "", "KS_C_5601-1987", 949, 129},
    {"Korean (EUC)", "", "euc-kr", 51949, 129},
    {"Korean (EUC)", "", "x-euc-kr", 51949, 129},
    {"Central European (ISO)", "", "iso-8859-2", 28592, 238},
    {"Central European (Windows)", "", "windows-1250", 1250, 238},
    {"Russian (KOI8-R)", ".ru", "koi8-r", 20878, 204},
    {"Russian (KOI8-R)", "", "x-koi8-r", 20878, 204},
    {"Russian (KOI8)", "", "koi8", 20866, 204},
    {"Russian (KOI8)", "", "x-koi8", 20866, 204},
    {"Russian (ISO)", "", "iso-8859-5", 28595, 204},
    {"Russian (Windows)", "", "windows-1251", 1251, 204},
    {"Greek (ISO)", "", "iso-8859-7", 28597, 161},
    {"Greek (Windows)", ".gr", "windows-1253", 1253, 161},
    {"Turkish (ISO)", ".tr", "iso-8859-9", 28599, 162},
    {"Hebrew (Windows)", ".il", "windows-1255", 1255, 177},
    {"Hebrew (ISO)", "", "iso-8859-8", 28598, 177},
    {"Arabic (ISO)", "", "iso-8859-6", 28596, 178},
    {"Baltic (ISO)", "", "iso-8859-4", 28594, 186},
    {"Unicode (UTF-8)", "", "utf-8", 65001, 0},
    {"Western European (Mac)", "", "macintosh", 10000, 77},
    {"Western European (Mac)", "", "x-mac-roman", 10000, 77},
};

std::vector<TCharsetRec> BuildTable()
{
    std::vector<TCharsetRec> table;
    for (const TBuiltin &row : kRows) {
        TCharsetRec rec;
        rec.Name = QString::fromLatin1(row.Name);
        rec.URLSuffix = QString::fromLatin1(row.Suffix);
        rec.CodePage = row.CodePage;
        rec.CharSet = row.CharSet;
        rec.MIMECharsetName = QString::fromLatin1(row.Mime);
        table.push_back(rec);
    }
    return table;
}

} // namespace

const std::vector<TCharsetRec> &EnsureCharsetTable()
{
    // Built on the first call and kept to the program's end, so the reference stays valid for
    // callers.
    static const std::vector<TCharsetRec> table = BuildTable();
    return table;
}

int CharsetToCodePage(unsigned char charSet)
{
    // The font charsets of the Windows font interface and the code page each
    // stands for. The table above lists ISO pages under some of them too
    // (Turkish, Arabic, Baltic), but RTF writers mean the Windows page.
    static const struct
    {
        unsigned char CharSet;
        int CodePage;
    } windows[] = {
        {0, 1252},   {2, 42},     {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},
        {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257},
        {204, 1251}, {222, 874},  {238, 1250}, {255, 437},
    };
    // Tested before the search because the list has no entry for 1, which would otherwise end as
    // 20127.
    if (charSet == 1) // the default charset: the locale's 8-bit code page
        return GetLocaleAnsiCodePage();
    for (const auto &row : windows)
        if (row.CharSet == charSet)
            return row.CodePage;
    return kDefaultCodePage;
}

int RtfFontCodePage(int charSet, int fontCodePage)
{
    // The font's own page wins over any charset, even the symbol one, but only if the converter
    // has a name for it.
    if (fontCodePage > 0 && !IconvNameOfCodePage(fontCodePage).isEmpty())
        return fontCodePage;
    // The range is checked before the cast below, which would wrap 260 to 4. Charset 1 names no
    // particular page, so it gives 0 here and not the locale's page.
    if (charSet < 0 || charSet > 255 || charSet == 1)
        return 0;
    // Page 28591 (ISO 8859-1) turns each byte into the character of the same number.
    // CharsetToCodePage would give 42 here.
    if (charSet == 2) // symbol fonts: the bytes are the glyphs' numbers
        return 28591;
    const int cp = CharsetToCodePage(static_cast<unsigned char>(charSet));
    // Charset 204 gives 1251 if the converter knows that page; an unlisted one such as 200 comes
    // back as 20127 and becomes 0.
    return cp == kDefaultCodePage || IconvNameOfCodePage(cp).isEmpty() ? 0 : cp;
}

int GetLocaleAnsiCodePage()
{
    // A constant, not asked of the system: charset 1 therefore gives the same page as charset 0.
    return 1252;
}

int DefaultCodePage()
{
    return kDefaultCodePage;
}
