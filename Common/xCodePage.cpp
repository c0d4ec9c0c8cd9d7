#include "xCodePage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// Owns one conversion descriptor; iconv_t is not thread-safe, so every call
// opens its own.
class TIconv
{
public:
    TIconv(const char *to, const char *from) : FCd(iconv_open(to, from)) {}
    ~TIconv()
    {
        if (Valid())
            iconv_close(FCd);
    }
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;
    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return FCd; }

private:
    iconv_t FCd;
};

// Code pages whose iconv name is not simply "CP" and the number.
struct TCodePageName
{
    int CodePage;
    const char *Name;
};
constexpr TCodePageName KnownCodePages[] = {
    {1200, "UTF-16LE"},      {1201, "UTF-16BE"},       {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},     {65000, "UTF-7"},         {65001, "UTF-8"},
    {20127, "US-ASCII"},     {28591, "ISO-8859-1"},    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"},   {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},   {20866, "KOI8-R"},        {21866, "KOI8-U"},
    {50220, "ISO-2022-JP"},  {50221, "ISO-2022-JP"},   {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},  {51932, "EUC-JP"},        {20932, "EUC-JP"},
    {51936, "EUC-CN"},       {20936, "GB2312"},        {51949, "EUC-KR"},
    {54936, "GB18030"},      {52936, "HZ"},            {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"}, {874, "CP874"},
    {932, "CP932"},          {936, "CP936"},           {949, "CP949"},
    {950, "CP950"},          {1361, "CP1361"},
};

// MIME labels that iconv does not know, or knows as a narrower charset than
// mail programs actually write under them.
struct TCharsetAlias
{
    const char *Label;
    const char *Name;
};
constexpr TCharsetAlias CharsetAliases[] = {
    {"ks_c_5601-1987", "CP949"}, {"ks_c_5601", "CP949"}, {"gb2312", "GBK"},
    {"x-gbk", "GBK"},           {"iso-8859-8-i", "ISO-8859-8"},
    {"utf8", "UTF-8"},          {"x-sjis", "SHIFT_JIS"}, {"unicode", "UTF-16LE"},
    {"x-mac-roman", "MACINTOSH"}, {"x-mac-cyrillic", "MAC-CYRILLIC"},
};

QByteArray ResolveCharset(const QByteArray &charset)
{
    const QByteArray label = charset.trimmed().toLower();
    for (const auto &alias : CharsetAliases)
        if (label == alias.Label)
            return alias.Name;
    return label.toUpper();
}

bool CanOpen(const QByteArray &name)
{
    return !name.isEmpty() && TIconv("UTF-8", name.constData()).Valid();
}

int UnitSize(const QByteArray &name)
{
    if (name.startsWith("UTF-16") || name.startsWith("UCS-2"))
        return 2;
    if (name.startsWith("UTF-32") || name.startsWith("UCS-4"))
        return 4;
    return 1;
}

// Runs one conversion to the end. On a sequence the source cannot hold or
// the target cannot take, `onBad` gets the descriptor and the output; the
// bad input unit (of `skip` bytes) is then dropped. A cut-off sequence at the
// end of the input is treated like a bad one.
template <typename OnBad>
QByteArray Convert(iconv_t cd, const QByteArray &input, int unitSize, bool utf8Input, OnBad onBad)
{
    QByteArray out;
    out.reserve(input.size() * 2 + 16);
    char buffer[4096];
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    auto flush = [&](char *end) { out.append(buffer, end - buffer); };
    while (inLeft > 0) {
        char *o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        flush(o);
        if (rc != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: skip one unit (a whole UTF-8 sequence when the
        // input is UTF-8) and let the caller put in its replacement.
        size_t skip = size_t(unitSize);
        if (utf8Input) {
            const unsigned char lead = static_cast<unsigned char>(*in);
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        }
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        onBad(out);
    }
    // Stateful encodings (ISO-2022-JP) return to their initial shift state.
    char *o = buffer;
    size_t oLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    flush(o);
    return out;
}

// An empty name (an unknown code page) fails like a name iconv refuses.
QString Decode(const QByteArray &bytes, const QByteArray &name, bool *ok)
{
    TIconv cd("UTF-8", name.constData());
    const bool valid = !name.isEmpty() && cd.Valid();
    if (ok)
        *ok = valid;
    if (!valid)
        return QString();
    const QByteArray utf8 = Convert(cd.Handle(), bytes, UnitSize(name), false,
                                    [](QByteArray &out) { out.append("\xEF\xBF\xBD"); });
    return QString::fromUtf8(utf8);
}

bool HasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

QByteArray Encode(const QString &text, const QByteArray &name, bool *exact)
{
    TIconv cd(name.constData(), "UTF-8");
    const bool valid = !name.isEmpty() && cd.Valid();
    if (exact)
        *exact = valid;
    if (!valid)
        return QByteArray();
    // A lone surrogate has no UTF-8 form (toUtf8 writes "?" for it), so the
    // text cannot come back unchanged.
    if (exact && HasLoneSurrogate(text))
        *exact = false;
    const QByteArray utf8 = text.toUtf8();
    return Convert(cd.Handle(), utf8, 1, true, [&](QByteArray &out) {
        if (exact)
            *exact = false;
        // The replacement goes through the same descriptor so that it is
        // right for wide and shifted targets too.
        char q[] = "?";
        char *in = q;
        size_t inLeft = 1;
        char buffer[16];
        char *o = buffer;
        size_t oLeft = sizeof buffer;
        iconv(cd.Handle(), &in, &inLeft, &o, &oLeft);
        out.append(buffer, o - buffer);
    });
}

} // namespace

QByteArray CodePageCharsetName(int codePage)
{
    for (const auto &known : KnownCodePages)
        if (known.CodePage == codePage)
            return CanOpen(known.Name) ? QByteArray(known.Name) : QByteArray();
    if (codePage <= 0)
        return QByteArray();
    const QByteArray name = "CP" + QByteArray::number(codePage);
    return CanOpen(name) ? name : QByteArray();
}

QString DecodeCodePage(const QByteArray &bytes, int codePage, bool *ok)
{
    return Decode(bytes, CodePageCharsetName(codePage), ok);
}

QString DecodeCharset(const QByteArray &bytes, const QByteArray &charset, bool *ok)
{
    return Decode(bytes, ResolveCharset(charset), ok);
}

QByteArray EncodeCodePage(const QString &text, int codePage, bool *exact)
{
    return Encode(text, CodePageCharsetName(codePage), exact);
}

QByteArray EncodeCharset(const QString &text, const QByteArray &charset, bool *exact)
{
    return Encode(text, ResolveCharset(charset), exact);
}
