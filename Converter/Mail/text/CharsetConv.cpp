/*
 * Resolves a code page number or a charset name to an iconv name and has DecodeBytes convert with
 * it. Numbers go through CodePageCharsetName and names through CharsetIconvName, where an empty
 * answer means unknown; kNamePages serves only the way from a name to a number. The lenient
 * decoders fall back to AnsiToString, while the strict one reports failure. The only state kept
 * between calls is CodecByName's cache, which is per thread and so needs no lock.
 */
#include "text/CharsetConv.h"

#include "xCodePage.h"


namespace {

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

} // namespace

std::optional<TCharsetCodec> CodecByCodePage(int codePage)
{
    if (QByteArray n = CodePageCharsetName(codePage); !n.isEmpty())
        return TCharsetCodec{std::move(n)};
    return std::nullopt;
}

std::optional<TCharsetCodec> CodecByName(const QString &name)
{
    // The lines and fields of one message ask for one name after another,
    // and the reading of undeclared bytes for a dozen names in turn: each
    // thread keeps its last answers.
    struct TKnown
    {
        // Compared exactly as asked, so "UTF-8" and "utf-8" take a slot each.
        QString Name;
        std::optional<TCharsetCodec> Codec;
    };
    constexpr int Kept = 16;
    thread_local TKnown known[Kept];
    thread_local int count = 0, next = 0;
    for (int i = 0; i < count; ++i)
        if (known[i].Name == name)
            return known[i].Codec;
    std::optional<TCharsetCodec> codec;
    if (QByteArray n = CharsetIconvName(name.toLatin1()); !n.isEmpty())
        codec = TCharsetCodec{std::move(n)};
    // An unknown name is stored too, as an empty codec, so asking again costs no lookup. The slots
    // form a ring: the 17th new name overwrites the first, however recently that one was used.
    known[next] = {name, codec};
    next = (next + 1) % Kept;
    count = qMin(count + 1, Kept);
    return codec;
}

QString DecodeWithCodec(const QByteArray &bytes, const std::optional<TCharsetCodec> &codec)
{
    if (!codec || bytes.isEmpty())
        return AnsiToString(bytes);
    QString out;
    // On failure, whatever was put in out is dropped and the whole input is read again.
    if (!DecodeBytes(bytes, codec->IconvName, TBadBytes::Skip, out))
        return AnsiToString(bytes);
    return out;
}

QByteArray IconvNameOfCodePage(int codePage)
{
    return CodePageCharsetName(codePage);
}

int CodePageOfCharsetName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    // The table must come before the arithmetic below: "iso-8859-11" is 874 here, where the sum
    // would give 28601.
    for (const auto &row : kNamePages)
        if (lower == QLatin1String(row.Name))
            return row.CodePage;
    // Any other spelling the charset service knows, by the code page of the
    // charset it names.
    const QByteArray iconv = CharsetIconvName(lower.toLatin1());
    bool ok = false;
    // "CP1251" gives 1251; a tail that is not all digits leaves ok false and falls through.
    if (iconv.startsWith("CP")) {
        const int n = iconv.mid(2).toInt(&ok);
        if (ok)
            return n;
    }
    // "ISO-8859-2" gives 28590 + 2 = 28592.
    if (iconv.startsWith("ISO-8859-")) {
        const int n = iconv.mid(9).toInt(&ok);
        if (ok)
            return 28590 + n;
    }
    // Finds names without a usable number, such as "KOI8-R", which gives 20866.
    for (const auto &row : kNamePages)
        if (!iconv.isEmpty() && iconv == QByteArray(row.Name).toUpper())
            return row.CodePage;
    return 0;
}

bool DecodeCodePageStrict(const QByteArray &bytes, int codePage, QString &result)
{
    const QByteArray name = IconvNameOfCodePage(codePage);
    // An unknown code page stops before DecodeBytes, leaving result untouched.
    return !name.isEmpty() && DecodeBytes(bytes, name, TBadBytes::Fail, result);
}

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
