#include "CharsetConv.h"

#include "xCodePage.h"

#include <QHash>
#include <cerrno>
#include <iconv.h>

namespace {

// windows-1252 bytes 0x80..0x9F; 0 marks the undefined ones (kept as C1).
const char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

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

const char *FindPage(const TPageRow *rows, size_t count, int codePage)
{
    for (size_t i = 0; i < count; ++i)
        if (rows[i].CodePage == codePage)
            return rows[i].Iconv;
    return nullptr;
}

// Runs iconv over the bytes into UTF-16. Lenient mode skips one byte at each
// invalid or cut-off sequence; strict mode gives up there.
bool RunIconv(const QByteArray &name, const QByteArray &bytes, bool strict, QString &out)
{
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    QByteArray result;
    result.reserve(bytes.size() * 2 + 16);
    char buffer[4096];
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    bool ok = true;
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        result.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        if (strict) {
            ok = false;
            break;
        }
        ++in; // skip one byte of the invalid or incomplete sequence
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    result.append(buffer, static_cast<qsizetype>(outPtr - buffer));
    iconv_close(cd);
    if (!ok)
        return false;
    out = QString::fromUtf16(reinterpret_cast<const char16_t *>(result.constData()), result.size() / 2);
    // iconv's UTF-16 with a byte-order mark leaves no mark; other decoders never make one.
    return true;
}

} // namespace

std::optional<TCharsetCodec> CodecByCodePage(int codePage)
{
    if (const char *n = FindPage(kDecoderPages, std::size(kDecoderPages), codePage))
        return TCharsetCodec{QByteArray(n)};
    return std::nullopt;
}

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
    if (!RunIconv(codec->IconvName, bytes, false, out))
        return AnsiToString(bytes);
    return out;
}

QString AnsiToString(const QByteArray &bytes)
{
    QString out;
    out.resize(bytes.size());
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0)
            p[i] = kCp1252High[b - 0x80];
        else
            p[i] = b;
    }
    return out;
}

static int AnsiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    if (c >= 0x80 && c < 0xA0)
        return kCp1252High[c - 0x80] == 0 ? int(c) : -1;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c)
            return 0x80 + i;
    return -1;
}

bool IsAnsiChar(char16_t c)
{
    return AnsiByte(c) >= 0;
}

QByteArray StringToAnsi(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const int b = AnsiByte(ch.unicode());
        out.append(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

QByteArray IconvNameOfCodePage(int codePage)
{
    if (const char *n = FindPage(kDecoderPages, std::size(kDecoderPages), codePage))
        return n;
    return CodePageCharsetName(codePage);
}

int CodePageOfCharsetName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    for (const auto &row : kNamePages)
        if (lower == QLatin1String(row.Name))
            return row.CodePage;
    if (lower.startsWith(QLatin1String("windows-"))) {
        bool ok = false;
        const int n = lower.mid(8).toInt(&ok);
        if (ok && !IconvNameOfCodePage(n).isEmpty())
            return n;
    }
    return 0;
}

bool DecodeCodePageStrict(const QByteArray &bytes, int codePage, QString &result)
{
    if (codePage == 1252) {
        result = AnsiToString(bytes);
        return true;
    }
    const QByteArray name = IconvNameOfCodePage(codePage);
    if (name.isEmpty())
        return false;
    return RunIconv(name, bytes, true, result);
}

QString DecodeCodePageLenient(const QByteArray &bytes, int codePage)
{
    if (codePage == 1252 || bytes.isEmpty())
        return AnsiToString(bytes);
    const QByteArray name = IconvNameOfCodePage(codePage);
    QString out;
    if (name.isEmpty() || !RunIconv(name, bytes, false, out))
        return AnsiToString(bytes);
    return out;
}
