#include "xCodePage.h"
#include "CharsetTable.h"
#include "EncodingLabels.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

// Text inside the program is UTF-16 in the machine's byte order; converting
// to and from it lets iconv read and write QString's buffer directly.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
const char *const NativeUtf16 = "UTF-16LE";
#else
const char *const NativeUtf16 = "UTF-16BE";
#endif

namespace {

// ---------------------------------------------------------------- windows-1252

// Code points of the bytes 0x80..0x9F; the undefined codes keep their C1
// control. Every other byte is the Latin-1 character of the same number.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsCp1252Name(const QByteArray &name)
{
    return name.compare("CP1252", Qt::CaseInsensitive) == 0
           || name.compare("WINDOWS-1252", Qt::CaseInsensitive) == 0;
}

// The web's "x-user-defined": ASCII, and every byte beyond it one of the
// private-use characters U+F780-U+F7FF, so that a page's binary bytes
// survive as text.
bool IsUserDefinedName(const QByteArray &name)
{
    return name == "X-USER-DEFINED";
}

QString UserDefinedToString(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar(b < 0x80 ? char16_t(b) : char16_t(0xF780 + b - 0x80));
    }
    return out;
}

// Charsets whose bytes are the characters of their numbers: all of them
// (Latin-1) or those below 128 (ASCII), by the names iconv knows them by.
enum class TByteIdentity { None, Latin1, Ascii };

TByteIdentity ByteIdentityOf(const QByteArray &name)
{
    if (name.size() > 16)
        return TByteIdentity::None;
    // Letter case, "-" and "_" do not count in these names.
    char key[17];
    qsizetype n = 0;
    for (const char c : name)
        if (c != '-' && c != '_')
            key[n++] = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const QByteArrayView k(key, n);
    if (k == "ISO88591" || k == "LATIN1" || k == "ISO885911987" || k == "L1" || k == "CP819" || k == "IBM819")
        return TByteIdentity::Latin1;
    if (k == "USASCII" || k == "ASCII" || k == "ANSIX3.41968" || k == "ISO646US" || k == "US")
        return TByteIdentity::Ascii;
    return TByteIdentity::None;
}

} // namespace

bool IsAsciiBytes(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

namespace {

// ASCII as its converter reads it: a byte from 128 up is a bad byte of its
// own, dealt with as `bad` says.
bool DecodeAscii(const QByteArray &bytes, TBadBytes bad, QString &text)
{
    if (IsAsciiBytes(bytes)) {
        text = QString::fromLatin1(bytes);
        return true;
    }
    if (bad == TBadBytes::Fail)
        return false;
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *o = out.data();
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
            *o++ = QChar(char16_t(c));
        else if (bad == TBadBytes::Replace)
            *o++ = QChar(QChar::ReplacementCharacter);
        else if (bad == TBadBytes::Mark)
            *o++ = QChar(u'?');
    }
    out.truncate(o - out.constData());
    text = out;
    return true;
}

// Text in windows-1252, a surrogate pair being one character outside it.
QByteArray EncodeAnsi(const QString &text, bool *exact)
{
    QByteArray out;
    out.reserve(text.size());
    bool all = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const int b = AnsiByte(c);
        if (b >= 0) {
            out.append(static_cast<char>(b));
            continue;
        }
        all = false;
        out.append('?');
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    if (exact)
        *exact = all;
    return out;
}

// ---------------------------------------------------------------- converters

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);


// The converters one thread has opened, most recently used first; a name
// iconv refused is kept too (as NoConverter) so that it is not asked again.
// A converter handed out is used before the next Get on the same thread.
class TConverterCache
{
public:
    TConverterCache() = default;
    TConverterCache(const TConverterCache &) = delete;
    TConverterCache &operator=(const TConverterCache &) = delete;
    ~TConverterCache()
    {
        for (const TEntry &e : FEntries)
            Close(e.Cd);
    }

    // The converter from `from` to `to` in its initial state, or NoConverter.
    iconv_t Get(const char *to, const char *from)
    {
        for (size_t i = 0; i < FEntries.size(); ++i) {
            if (FEntries[i].From != from || FEntries[i].To != to)
                continue;
            std::rotate(FEntries.begin(), FEntries.begin() + qsizetype(i), FEntries.begin() + qsizetype(i) + 1);
            const iconv_t cd = FEntries.front().Cd;
            if (cd != NoConverter)
                iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
            return cd;
        }
        const iconv_t cd = *from && *to ? iconv_open(to, from) : NoConverter;
        if (FEntries.size() >= size_t(MaxCachedConverters)) {
            Close(FEntries.back().Cd);
            FEntries.pop_back();
        }
        FEntries.insert(FEntries.begin(), TEntry{QByteArray(to), QByteArray(from), cd});
        return cd;
    }

    int Count() const { return int(FEntries.size()); }

private:
    struct TEntry
    {
        QByteArray To;
        QByteArray From;
        iconv_t Cd;
    };
    std::vector<TEntry> FEntries;

    static void Close(iconv_t cd)
    {
        if (cd != NoConverter)
            iconv_close(cd);
    }
};

TConverterCache &Converters()
{
    thread_local TConverterCache cache;
    return cache;
}

// A decoder and an encoder of one charset are two converters.
iconv_t Decoder(const QByteArray &name)
{
    return Converters().Get(NativeUtf16, name.constData());
}

iconv_t Encoder(const QByteArray &name)
{
    return Converters().Get(name.constData(), NativeUtf16);
}

int UnitSize(const QByteArray &name)
{
    auto startsWith = [&](const char *prefix) { return qstrnicmp(name.constData(), prefix, qstrlen(prefix)) == 0; };
    if (startsWith("UTF-16") || startsWith("UCS-2"))
        return 2;
    if (startsWith("UTF-32") || startsWith("UCS-4"))
        return 4;
    return 1;
}

// Room kept free in the output before each call of a decoder: more than
// any decoder writes for one input character. A decoder that reports a full
// output while it has this much room and took nothing is not believed.
constexpr qsizetype DecoderRoom = 64;

// Decodes into a UTF-16 buffer that grows as needed. A decoder may report
// an error at any position, also after it took the whole input (glibc's
// ISO-2022-CN-EXT does), with or without progress: the loop never steps
// past the end of the input and never calls again without progress.
// The lead bytes of the double-byte code pages, whose bad pairs are one bad
// character each (a lead byte and a second byte beyond ASCII); none for
// any other charset.
using TLeadTest = bool (*)(unsigned char);

TLeadTest PairLeadsOf(const QByteArray &name)
{
    if (name == "CP932")
        return [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
    for (const char *doubleByte : {"CP936", "GBK", "CP949", "UHC", "CP950"})
        if (name == doubleByte)
            return [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    return nullptr;
}

bool RunDecoder(iconv_t cd, const QByteArray &bytes, int unitSize, TBadBytes bad, QString &text,
                TLeadTest pairLead = nullptr)
{
    QString out(bytes.size() + DecoderRoom, Qt::Uninitialized);
    qsizetype used = 0; // UTF-16 units written
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    auto reserve = [&](qsizetype units) {
        if (out.size() - used < units)
            out.resize(std::max(out.size() * 2, used + units) + DecoderRoom);
    };
    // One call of iconv into the free part of the buffer; a null input
    // flushes. Answers the call's result and its errno.
    auto run = [&](char **input, size_t *left, int &error) {
        reserve(DecoderRoom);
        char *o = reinterpret_cast<char *>(out.data() + used);
        size_t oLeft = size_t(out.size() - used) * 2;
        errno = 0;
        const size_t rc = iconv(cd, input, left, &o, &oLeft);
        error = errno;
        used = reinterpret_cast<QChar *>(o) - out.data();
        return rc;
    };
    auto replacement = [&] {
        reserve(1);
        out[used++] = QChar(QChar::ReplacementCharacter);
    };
    while (inLeft > 0) {
        const size_t leftBefore = inLeft;
        const qsizetype usedBefore = used;
        int error = 0;
        const size_t rc = run(&in, &inLeft, error);
        const bool progress = inLeft < leftBefore || used > usedBefore;
        if (rc != size_t(-1) && progress)
            continue;
        if (rc == size_t(-1) && error == E2BIG && (progress || out.size() - used < DecoderRoom)) {
            out.resize(out.size() * 2 + DecoderRoom);
            continue;
        }
        // EILSEQ, EINVAL for a sequence cut off at the end, or a decoder
        // that stops without progress for any other reason: the byte here
        // is bad.
        if (bad == TBadBytes::Fail)
            return false;
        if (inLeft == 0) {
            // The decoder took the whole input before it complained: there
            // is nothing left to skip.
            if (bad == TBadBytes::Replace)
                replacement();
            break;
        }
        // A bad pair of a double-byte code page is one bad character: a
        // lead byte (one the decoder waits for a second byte after) and a
        // second byte beyond ASCII.
        size_t pair = 1;
        if (pairLead && inLeft >= 2 && pairLead(static_cast<unsigned char>(in[0]))
            && static_cast<unsigned char>(in[1]) >= 0x80) {
            char16_t probe[4];
            char *lead = in, *o = reinterpret_cast<char *>(probe);
            size_t leadLeft = 1, oLeft = sizeof probe;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            errno = 0;
            if (iconv(cd, &lead, &leadLeft, &o, &oLeft) == size_t(-1) && errno == EINVAL)
                pair = 2;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        if (bad == TBadBytes::Mark) {
            // A sequence cut off at the end is dropped; any other bad byte
            // becomes one '?' and decoding goes on in the same state.
            if (error == EINVAL)
                break;
            in += pair;
            inLeft -= pair;
            reserve(1);
            out[used++] = QChar(u'?');
        } else if (bad == TBadBytes::Replace) {
            const size_t skip = std::min(std::max(size_t(unitSize), pair), inLeft);
            in += skip;
            inLeft -= skip;
            replacement();
        } else {
            in += pair;
            inLeft -= pair;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Stateful charsets (ISO-2022-JP) return to their initial shift state.
    for (int tries = 0; tries < 4; ++tries) {
        int error = 0;
        if (run(nullptr, nullptr, error) != size_t(-1) || error != E2BIG)
            break;
        out.resize(out.size() * 2 + DecoderRoom);
    }
    out.truncate(used);
    text = out;
    return true;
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

// An empty name (an unknown code page) fails like a name iconv refuses.
QString Decode(const QByteArray &bytes, const QByteArray &name, bool *ok)
{
    QString text;
    const bool valid = DecodeBytes(bytes, name, TBadBytes::Replace, text);
    if (ok)
        *ok = valid;
    return text;
}

QByteArray Encode(const QString &text, const QByteArray &name, bool *exact)
{
    if (IsCp1252Name(name))
        return EncodeAnsi(text, exact);
    const iconv_t cd = Encoder(name);
    if (exact)
        *exact = cd != NoConverter;
    if (cd == NoConverter)
        return QByteArray();
    if (exact && HasLoneSurrogate(text))
        *exact = false;
    QByteArray out;
    out.reserve(text.size() * 2 + 16);
    char buffer[4096];
    char *in = reinterpret_cast<char *>(const_cast<QChar *>(text.constData()));
    size_t inLeft = size_t(text.size()) * 2;
    auto flush = [&](const char *end) { out.append(buffer, end - buffer); };
    while (inLeft > 0) {
        char *o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t leftBefore = inLeft;
        errno = 0;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        const int error = errno;
        const bool progress = inLeft < leftBefore || o > buffer;
        flush(o);
        if (progress && (rc != size_t(-1) || error == E2BIG))
            continue;
        // An encoder that complains after it took the whole text (or about
        // half a code unit) has nothing left to skip.
        if (inLeft < 2) {
            if (exact)
                *exact = false;
            break;
        }
        // A character the charset cannot hold, or a lone surrogate: skip the
        // whole character (a surrogate pair is one) and put in a "?".
        const char16_t unit = *reinterpret_cast<const char16_t *>(in);
        size_t skip = 2;
        if (QChar::isHighSurrogate(unit) && inLeft >= 4
            && QChar::isLowSurrogate(*reinterpret_cast<const char16_t *>(in + 2)))
            skip = 4;
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        if (exact)
            *exact = false;
        // The replacement goes through the same converter so that it is
        // right for wide and shifted targets too.
        const char16_t q = u'?';
        char *qIn = reinterpret_cast<char *>(const_cast<char16_t *>(&q));
        size_t qLeft = 2;
        char *qo = buffer;
        size_t qoLeft = sizeof buffer;
        iconv(cd, &qIn, &qLeft, &qo, &qoLeft);
        flush(qo);
    }
    char *o = buffer;
    size_t oLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    flush(o);
    return out;
}

// ---------------------------------------------------------------- names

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

// Spellings of labels that the web's table (EncodingLabels) does not
// hold but mail programs write, to the decoder of the table's encoding
// they mean.
struct TCharsetAlias
{
    const char *Label;
    const char *Name;
};
constexpr TCharsetAlias CharsetAliases[] = {
    {"ks_c_5601", "CP949"},   {"euckr", "CP949"},        {"uhc", "CP949"},          {"euc-cn", "GB18030"},
    {"euccn", "GB18030"},     {"cp936", "GB18030"},      {"ms936", "GB18030"},      {"big-5", "BIG5-HKSCS"},
    {"big5-cp950", "BIG5-HKSCS"}, {"big5hkscs", "BIG5-HKSCS"}, {"shiftjis", "CP932"}, {"x-ms-cp932", "CP932"},
    {"iso2022jp", "ISO-2022-JP"}, {"eucjp", "EUC-JP"},   {"mac-roman", "MACINTOSH"}, {"mac-cyrillic", "MAC-CYRILLIC"},
};

// The iconv spelling of a label: an alias; a Windows or IBM code page by
// its number however old clients spell it ("windows-1251", "windows1251",
// "win-1251", "win1251", "cp-1251", "cp_1251", "windows-cp1251", "x-cp1251",
// "ms-1251", "ibm866") as "CPNNNN", with the aliases' widening for the
// pages that have one; the ISO 8859 parts however their separators are
// written; an "x-" label as the label without it; any other label as it
// stands. Empty for an empty label.
QByteArray IconvSpelling(QByteArray label)
{
    for (const auto &alias : CharsetAliases)
        if (label == alias.Label)
            return alias.Name;
    for (const char *prefix : {"windows-cp", "windows_cp", "windows-", "windows_", "windows", "win-", "win_", "win",
                               "x-cp", "cp-", "cp_", "ms-", "ibm-", "ibm"}) {
        if (!label.startsWith(prefix))
            continue;
        const QByteArray digits = label.mid(qstrlen(prefix));
        bool number = !digits.isEmpty();
        for (const char c : digits)
            number = number && c >= '0' && c <= '9';
        const int page = number ? digits.toInt(&number) : 0;
        if (!number || page <= 0)
            continue;
        switch (page) {
        case 936:
            return "GB18030";
        case 950:
            return "BIG5-HKSCS";
        default:
            return "CP" + QByteArray::number(page);
        }
    }
    for (const char *prefix : {"iso-8859-", "iso_8859-", "iso8859-", "iso8859_", "iso_8859_", "iso8859"}) {
        if (!label.startsWith(prefix))
            continue;
        QByteArray part = label.mid(qstrlen(prefix));
        part.truncate(part.indexOf(':') < 0 ? part.size() : part.indexOf(':')); // "iso_8859-1:1987"
        bool number = false;
        const int n = part.toInt(&number);
        if (number && n > 0)
            return "ISO-8859-" + QByteArray::number(n);
    }
    if (label.startsWith("x-") && label.size() > 2) {
        const QByteArray bare = label.mid(2);
        if (const QByteArray table = DecoderOfLabel(bare); !table.isEmpty())
            return table;
        return IconvSpelling(bare);
    }
    return label.toUpper();
}

// A label without what programs and readers put around it: blanks, one
// pair of quotes, and stray bytes at either end: a no-break space, any
// other byte beyond ASCII, and the "?" or U+FFFD that such a byte becomes
// when a reader took the label for text (so that a label reads alike
// whether it comes as the header's bytes or as text made of them).
QByteArray BareLabel(QByteArrayView label)
{
    QByteArray key = label.toByteArray();
    auto stray = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || c == '?' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        qsizetype from = 0, to = key.size();
        while (from < to && stray(key[from]))
            ++from;
        while (to > from && stray(key[to - 1]))
            --to;
        if (from > 0 || to < key.size()) {
            key = key.mid(from, to - from);
            trimmed = true;
        }
        if (key.size() >= 2 && (key.startsWith('"') || key.startsWith('\'')) && key.endsWith(key.at(0))) {
            key = key.mid(1, key.size() - 2);
            trimmed = true;
        }
    }
    return key;
}

QByteArray IconvNameOfLabel(QByteArrayView label)
{
    const QByteArray key = NormalizedCharsetLabel(label);
    if (key.isEmpty())
        return QByteArray();
    // The web's table first, as every browser and mail reader reads a
    // label; then the other spellings, read by the table again when they
    // spell one of its labels ("iso_8859_1", "x-big5", "win-1252").
    QByteArray name = DecoderOfLabel(key);
    if (name.isEmpty() && EncodingOfLabel(key).isEmpty()) {
        name = IconvSpelling(key);
        if (const QByteArray table = DecoderOfLabel(name.toLower()); !table.isEmpty())
            name = table;
    }
    if (name.isEmpty())
        name = IconvSpelling(key); // the table's "replacement": what the C library reads
    return CanDecodeCharset(name) ? name : QByteArray();
}

} // namespace

QByteArray NormalizedCharsetLabel(QByteArrayView label)
{
    QByteArray key = BareLabel(label).toLower();
    if (key.isEmpty() || key.size() > 64)
        return QByteArray();
    // Any other character inside a label (a byte beyond ASCII, a control,
    // a blank, a "?" that stands for a byte) makes it no label at all:
    // iconv would drop some of them and name a charset after all, and every
    // reader must take the label alike. iconv reads "/" as options, which a
    // label holds none of.
    for (const char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':'
              || c == '+'))
            return QByteArray();
    return key;
}

QByteArray CharsetIconvName(QByteArrayView label)
{
    // Readers ask for the same label line after line: the last answer of
    // the thread is kept.
    thread_local QByteArray lastLabel, lastName;
    thread_local bool answered = false;
    if (answered && label == QByteArrayView(lastLabel))
        return lastName;
    lastName = IconvNameOfLabel(label);
    lastLabel = label.toByteArray();
    answered = true;
    return lastName;
}

// ---------------------------------------------------------------- windows-1252

QString AnsiToString(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *p = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        p[i] = QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

int AnsiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == c)
            return 0x80 + i;
    return -1;
}

bool IsAnsiChar(char16_t c)
{
    return AnsiByte(c) >= 0;
}

QByteArray StringToAnsi(const QString &text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = AnsiByte(text.at(i).unicode());
        out[i] = b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

// ---------------------------------------------------------------- names

QByteArray CodePageCharsetName(int codePage)
{
    for (const auto &known : KnownCodePages)
        if (known.CodePage == codePage)
            return CanDecodeCharset(known.Name) ? QByteArray(known.Name) : QByteArray();
    if (codePage <= 0)
        return QByteArray();
    const QByteArray name = "CP" + QByteArray::number(codePage);
    return CanDecodeCharset(name) ? name : QByteArray();
}

bool CanDecodeCharset(const QByteArray &iconvName)
{
    return IsCp1252Name(iconvName) || IsUserDefinedName(iconvName) || Decoder(iconvName) != NoConverter;
}

// ---------------------------------------------------------------- decoding

bool DecodeBytes(const QByteArray &bytes, const QByteArray &iconvName, TBadBytes bad, QString &text)
{
    // A byte-order mark decides the order of UTF-16 text, whatever the
    // label says ("utf-16" names the little-endian form only by default,
    // and writers put a mark before the big-endian form), and is no text.
    if (iconvName == "UTF-16LE" || iconvName == "UTF-16BE") {
        if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
            return DecodeBytesWithDecoder(bytes.mid(2), bytes.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE", bad,
                                          text);
    }
    if (IsCp1252Name(iconvName)) {
        text = AnsiToString(bytes);
        return true;
    }
    // Latin-1 makes each byte the character of its number, and so does
    // ASCII every byte below 128: no converter is needed for either (the
    // text is the same; most mail's text is one of them).
    switch (ByteIdentityOf(iconvName)) {
    case TByteIdentity::Latin1:
        text = QString::fromLatin1(bytes);
        return true;
    case TByteIdentity::Ascii:
        return DecodeAscii(bytes, bad, text);
    case TByteIdentity::None:
        break;
    }
    // ISO-2022-JP as Windows mail programs write it, NEC's rows included.
    if (IsIso2022JpName(iconvName))
        return DecodeIso2022JpWindows(bytes, bad, text);
    // The Chinese and Japanese charsets as the web reads them.
    if (IsBig5WebName(iconvName))
        return DecodeBig5Web(bytes, bad, text);
    if (IsGb18030Name(iconvName))
        return DecodeGb18030(bytes, bad, text);
    if (IsEucJpName(iconvName))
        return DecodeEucJpWeb(bytes, bad, text);
    if (IsUserDefinedName(iconvName)) {
        text = UserDefinedToString(bytes);
        return true;
    }
    if (const TCharsetTable *table = CharsetTableOf(iconvName))
        return DecodeWithTable(*table, bytes, bad, text);
    return DecodeBytesWithDecoder(bytes, iconvName, bad, text);
}

bool DecodeBytesWithDecoder(const QByteArray &bytes, const QByteArray &iconvName, TBadBytes bad, QString &text)
{
    const iconv_t cd = Decoder(iconvName);
    if (cd == NoConverter)
        return false;
    return RunDecoder(cd, bytes, UnitSize(iconvName), bad, text, PairLeadsOf(iconvName));
}

QString DecodeCodePage(const QByteArray &bytes, int codePage, bool *ok)
{
    return Decode(bytes, CodePageCharsetName(codePage), ok);
}

QString DecodeCharset(const QByteArray &bytes, const QByteArray &charset, bool *ok)
{
    return Decode(bytes, CharsetIconvName(charset), ok);
}

// ---------------------------------------------------------------- encoding

QByteArray EncodeCodePage(const QString &text, int codePage, bool *exact)
{
    return Encode(text, CodePageCharsetName(codePage), exact);
}

QByteArray EncodeCharset(const QString &text, const QByteArray &charset, bool *exact)
{
    return Encode(text, CharsetIconvName(charset), exact);
}

namespace {

// Appends text[from, to) with every character at or above 128 as a
// reference, one per code point.
void AppendEscapedNonASCII(QString &out, const QString &text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 128) {
            out.append(QChar(c));
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < to && text.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text.at(++i).unicode());
        out.append(QLatin1String("&#"));
        out.append(QString::number(quint32(code)));
        out.append(QLatin1Char(';'));
    }
}

bool IsTagStartHtml(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool IsSpaceHtml(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// Elements whose content is raw text up to their end tag: references are
// not read in them.
bool IsRawTextHtml(QStringView name)
{
    static const char *const raw[] = {"style", "script", "xmp", "iframe", "noembed", "noframes", "noscript"};
    for (const char *r : raw)
        if (name.compare(QLatin1String(r), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString EscapeNonASCII(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).unicode() < 128)
        ++i;
    if (i == text.size())
        return text;
    QString out;
    out.reserve(text.size() + 16);
    out.append(QStringView(text).left(i));
    AppendEscapedNonASCII(out, text, i, text.size());
    return out;
}

QString EscapeNonASCIIInHtml(const QString &html)
{
    const qsizetype n = html.size();
    qsizetype first = 0;
    while (first < n && html.at(first).unicode() < 128)
        ++first;
    if (first == n)
        return html;
    QString out;
    out.reserve(n + 64);
    auto startsWith = [&](qsizetype at, QLatin1String what) {
        return QStringView(html).mid(at).startsWith(what, Qt::CaseInsensitive);
    };
    // Copies everything up to and including the end mark (to the end of the
    // page when it is missing); answers the position after it.
    auto copyThrough = [&](qsizetype from, QLatin1String end) {
        const qsizetype at = html.indexOf(end, from, Qt::CaseInsensitive);
        const qsizetype to = at < 0 ? n : at + end.size();
        out.append(QStringView(html).mid(from, to - from));
        return to;
    };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        const qsizetype textEnd = lt < 0 ? n : lt;
        AppendEscapedNonASCII(out, html, i, textEnd);
        i = textEnd;
        if (i >= n)
            break;
        if (startsWith(i, QLatin1String("<!--"))) {
            i = copyThrough(i, QLatin1String("-->"));
            continue;
        }
        if (startsWith(i, QLatin1String("<![CDATA["))) {
            i = copyThrough(i, QLatin1String("]]>"));
            continue;
        }
        const QChar next = i + 1 < n ? html.at(i + 1) : QChar();
        if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
            i = copyThrough(i, QLatin1String(">"));
            continue;
        }
        const bool endTag = next == QLatin1Char('/');
        const qsizetype nameStart = i + (endTag ? 2 : 1);
        if (nameStart >= n || !IsTagStartHtml(html.at(nameStart))) {
            out.append(QLatin1Char('<')); // a "<" that opens no tag is text
            ++i;
            continue;
        }
        // A tag: its name and attribute names as they are, its attribute
        // values escaped.
        qsizetype p = nameStart;
        while (p < n && !IsSpaceHtml(html.at(p)) && html.at(p) != QLatin1Char('/') && html.at(p) != QLatin1Char('>'))
            ++p;
        const QStringView name = QStringView(html).mid(nameStart, p - nameStart);
        out.append(QStringView(html).mid(i, p - i));
        while (p < n && html.at(p) != QLatin1Char('>')) {
            const QChar c = html.at(p);
            if (c != QLatin1Char('=')) {
                out.append(c); // blanks, "/", attribute names
                ++p;
                continue;
            }
            out.append(c);
            ++p;
            while (p < n && IsSpaceHtml(html.at(p)))
                out.append(html.at(p++));
            if (p < n && (html.at(p) == QLatin1Char('"') || html.at(p) == QLatin1Char('\''))) {
                const QChar quote = html.at(p);
                const qsizetype close = html.indexOf(quote, p + 1);
                const qsizetype valueEnd = close < 0 ? n : close;
                out.append(quote);
                AppendEscapedNonASCII(out, html, p + 1, valueEnd);
                if (close >= 0)
                    out.append(quote);
                p = close < 0 ? n : close + 1;
            } else {
                const qsizetype valueStart = p;
                while (p < n && !IsSpaceHtml(html.at(p)) && html.at(p) != QLatin1Char('>'))
                    ++p;
                AppendEscapedNonASCII(out, html, valueStart, p);
            }
        }
        if (p < n) {
            out.append(QLatin1Char('>'));
            ++p;
        }
        i = p;
        if (!endTag && IsRawTextHtml(name)) {
            // Up to the element's end tag, as it is.
            const QString close = QLatin1String("</") + name.toString();
            qsizetype at = html.indexOf(close, i, Qt::CaseInsensitive);
            while (at >= 0 && at + close.size() < n && !IsSpaceHtml(html.at(at + close.size()))
                   && html.at(at + close.size()) != QLatin1Char('>') && html.at(at + close.size()) != QLatin1Char('/'))
                at = html.indexOf(close, at + close.size(), Qt::CaseInsensitive);
            const qsizetype to = at < 0 ? n : at;
            out.append(QStringView(html).mid(i, to - i));
            i = to;
        }
    }
    return out;
}

// ---------------------------------------------------------------- converters

int CachedConverterCount()
{
    return Converters().Count();
}
