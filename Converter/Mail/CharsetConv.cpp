/*
 * Turns charset names and code page numbers into iconv converter names and decodes bytes with
 * them. The lookups run over fixed tables: one from name to iconv name, one from code page to
 * iconv name, and one from name to code page. A caller either gets a codec first and passes it to
 * DecodeWithCodec, or gives a code page straight to the strict or lenient decoder. The strict one
 * reports failure, while the other two fall back to AnsiToString, so they return text even for an
 * unknown charset.
 */
#include "CharsetConv.h"

#include "xCodePage.h"


namespace {

// One charset name and the iconv name that decodes it. Name must be written in lower case, because
// the lookup lowers only the name it is given and then compares exactly.
struct TNameRow
{
    const char *Name;
    const char *Iconv;
};

// Decoders by charset name (compared in lower case).
const TNameRow kNames[] = {
    {"utf-8", "UTF-8"}, {"utf-16", "UTF-16"}, {"utf-7", "UTF-7"},
    {"iso-8859-1", "ISO-8859-1"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"}, {"iso-8859-5", "ISO-8859-5"}, {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"}, {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-9", "ISO-8859-9"},
    {"iso-8859-10", "ISO-8859-10"}, {"iso-8859-13", "ISO-8859-13"}, {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-16", "ISO-8859-16"}, {"iso-8859-15", "ISO-8859-15"},
    {"koi8-r", "KOI8-R"}, {"koi8-ru", "KOI8-RU"}, {"koi8-u", "KOI8-U"},
    {"windows-1250", "CP1250"}, {"windows-1251", "CP1251"}, {"windows-1252", "CP1252"},
    {"windows-1253", "CP1253"}, {"windows-1254", "CP1254"}, {"windows-1255", "CP1255"},
    {"windows-1256", "CP1256"}, {"windows-1257", "CP1257"}, {"windows-1258", "CP1258"},
    {"windows-850", "CP850"}, {"windows-862", "CP862"}, {"windows-866", "CP866"},
    {"windows-874", "CP874"}, {"windows-932", "CP932"}, {"windows-936", "CP936"},
    {"windows-949", "CP949"}, {"windows-858", "CP858"}, {"windows-1129", "CP1129"},
    {"windows-1161", "CP1161"}, {"windows-1162", "CP1162"}, {"windows-1163", "CP1163"},
    {"cp949", "CP949"}, {"iso-2022-jp", "ISO-2022-JP"}, {"iso-2022-jp1", "ISO-2022-JP-1"},
    {"iso-2022-jp2", "ISO-2022-JP-2"}, {"iso2022_kr", "ISO-2022-KR"}, {"euc_tw", "EUC-TW"},
    {"ces_big5", "CES-BIG5"}, {"big5", "BIG5"}, {"cp950", "CP950"}, {"johab", "JOHAB"},
    {"cp437", "CP437"}, {"cp737", "CP737"}, {"cp775", "CP775"}, {"cp852", "CP852"},
    {"cp857", "CP857"}, {"cp860", "CP860"}, {"cp861", "CP861"}, {"cp863", "CP863"},
    {"cp864", "CP864"}, {"cp865", "CP865"}, {"cp869", "CP869"}, {"cp853", "CP853"},
    {"cp855", "CP855"}, {"cp856", "CP856"}, {"cp922", "CP922"}, {"cp1046", "CP1046"},
    {"cp1124", "CP1124"}, {"cp1125", "CP1125"},
};

// One code page number and its iconv name; Iconv is a string literal, so a pointer to it stays
// valid after the lookup.
struct TPageRow
{
    int CodePage;
    const char *Iconv;
};

// Decoders by code page.
const TPageRow kDecoderPages[] = {
    {65001, "UTF-8"}, {1200, "UTF-16LE"}, {1201, "UTF-16BE"}, {65000, "UTF-7"},
    {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"}, {28605, "ISO-8859-15"}, {21866, "KOI8-U"},
    {1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"}, {1253, "CP1253"}, {1254, "CP1254"},
    {1255, "CP1255"}, {1256, "CP1256"}, {1258, "CP1258"},
    {850, "CP850"}, {862, "CP862"}, {866, "CP866"}, {874, "CP874"}, {932, "CP932"},
    {936, "CP936"}, {949, "CP949"}, {50220, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},
    {950, "CP950"}, {1361, "JOHAB"},
    {437, "CP437"}, {737, "CP737"}, {775, "CP775"}, {852, "CP852"}, {857, "CP857"},
    {860, "CP860"}, {861, "CP861"}, {863, "CP863"}, {864, "CP864"}, {865, "CP865"}, {869, "CP869"},
};

// Charset names of mail and the web, to their code pages.
const struct { const char *Name; int CodePage; } kNamePages[] = {
    {"us-ascii", 20127}, {"ascii", 20127}, {"iso-8859-1", 28591}, {"latin1", 28591},
    {"iso-8859-2", 28592}, {"iso-8859-3", 28593}, {"iso-8859-4", 28594}, {"iso-8859-5", 28595},
    {"iso-8859-6", 28596}, {"iso-8859-7", 28597}, {"iso-8859-8", 28598}, {"iso-8859-8-i", 38598},
    {"iso-8859-9", 28599}, {"iso-8859-10", 28600}, {"iso-8859-13", 28603}, {"iso-8859-14", 28604},
    {"iso-8859-15", 28605}, {"iso-8859-16", 28606}, {"iso-8859-11", 874}, {"tis-620", 874},
    {"windows-874", 874}, {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
    {"windows-1257", 1257}, {"windows-1258", 1258}, {"utf-8", 65001}, {"utf-7", 65000},
    {"utf-16", 1200}, {"utf-16le", 1200}, {"utf-16be", 1201}, {"koi8-r", 20866}, {"koi8-u", 21866},
    {"shift_jis", 932}, {"shift-jis", 932}, {"x-sjis", 932}, {"windows-31j", 932},
    {"euc-jp", 51932}, {"iso-2022-jp", 50220}, {"gb2312", 936}, {"gbk", 936}, {"gb18030", 54936},
    {"hz-gb-2312", 52936}, {"big5", 950}, {"euc-kr", 51949}, {"ks_c_5601-1987", 949},
    {"iso-2022-kr", 50225}, {"macintosh", 10000}, {"ibm850", 850}, {"ibm866", 866}, {"cp866", 866},
    {"ibm437", 437}, {"cp437", 437}, {"cp850", 850}, {"cp852", 852},
};

// Scans the rows in order and returns the first match, or nullptr when the page is not listed. The
// count is passed in because the table arrives as a plain pointer.
const char *FindPage(const TPageRow *rows, size_t count, int codePage)
{
    for (size_t i = 0; i < count; ++i)
        if (rows[i].CodePage == codePage)
            return rows[i].Iconv;
    return nullptr;
}

} // namespace

// Looks only in kDecoderPages and does not go on to CodePageCharsetName as IconvNameOfCodePage
// does. Page 20866, for example, has no row there and gives nullopt, which DecodeWithCodec then
// treats as a request for AnsiToString.
std::optional<TCharsetCodec> CodecByCodePage(int codePage)
{
    if (const char *n = FindPage(kDecoderPages, std::size(kDecoderPages), codePage))
        return TCharsetCodec{QByteArray(n)};
    return std::nullopt;
}

// Ignores case and surrounding blanks, so " UTF-8 " finds the "utf-8" row. An empty or unlisted
// name gives nullopt.
std::optional<TCharsetCodec> CodecByName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    for (const TNameRow &row : kNames)
        if (lower == QLatin1String(row.Name))
            return TCharsetCodec{QByteArray(row.Iconv)};
    return std::nullopt;
}

QString DecodeWithCodec(const QByteArray &bytes, const std::optional<TCharsetCodec> &codec)
{
    if (!codec || bytes.isEmpty())
        return AnsiToString(bytes);
    QString out;
    // When the converter reports failure, whatever it left in out is dropped and the whole input
    // is decoded again by AnsiToString, so the result never mixes two decodings.
    if (!DecodeBytes(bytes, codec->IconvName, TBadBytes::Skip, out))
        return AnsiToString(bytes);
    return out;
}

// The table goes first, so its choice wins over that of CodePageCharsetName, which is asked only
// about pages without a row. Callers take an empty result to mean that the page has no decoder.
QByteArray IconvNameOfCodePage(int codePage)
{
    if (const char *n = FindPage(kDecoderPages, std::size(kDecoderPages), codePage))
        return n;
    return CodePageCharsetName(codePage);
}

// Returns 0 for a name it cannot place, so callers must test for 0 before using the result as a
// code page.
int CodePageOfCharsetName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    for (const auto &row : kNamePages)
        if (lower == QLatin1String(row.Name))
            return row.CodePage;
    // Names without a row may still carry their page number after the eight characters of
    // "windows-": "windows-1361" gives 1361, which has a decoder. The table must be searched
    // first, since "windows-31j" is listed there but its tail is not a number. A number without a
    // decoder is refused and ends as 0.
    if (lower.startsWith(QLatin1String("windows-"))) {
        bool ok = false;
        const int n = lower.mid(8).toInt(&ok);
        if (ok && !IconvNameOfCodePage(n).isEmpty())
            return n;
    }
    return 0;
}

// Returns false both for a page without a decoder and for bytes that do not decode in it, which
// lets a caller try one page after another. Use result only after true.
bool DecodeCodePageStrict(const QByteArray &bytes, int codePage, QString &result)
{
    const QByteArray name = IconvNameOfCodePage(codePage);
    return !name.isEmpty() && DecodeBytes(bytes, name, TBadBytes::Fail, result);
}

// Takes the same iconv name as the strict decoder, but skips bad bytes and has no way to report
// failure: an unknown page or a failed conversion ends in AnsiToString.
QString DecodeCodePageLenient(const QByteArray &bytes, int codePage)
{
    if (bytes.isEmpty())
        return QString();
    const QByteArray name = IconvNameOfCodePage(codePage);
    QString out;
    if (name.isEmpty() || !DecodeBytes(bytes, name, TBadBytes::Skip, out))
        return AnsiToString(bytes);
    return out;
}
