#include "CharsetTable.h"

#include <QMutex>
#include <QMutexLocker>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TCharsetTable
{
public:
    static constexpr char16_t None = 0xFFFF; // no character: the sequence is bad
    std::array<char16_t, 256> Single{}; // a byte's character alone
    // The row of a byte that starts a pair (its index in Rows; -1 for any
    // other byte), the column by the second byte.
    std::array<int, 256> Row;
    std::vector<std::array<char16_t, 256>> Rows;
    TCharsetTable() { Row.fill(-1); }
};

namespace {

// The charsets read by table. Each is checked as its table is made; the
// list keeps out those whose decoders look ahead or keep a state (HKSCS and
// the ISO-2022 family shift), and CP949, whose decoder takes some unmapped
// pairs before it reports them. The Hebrew and Vietnamese code pages are
// read byte by byte, as the web reads them: the C library's decoders of
// them compose marks, which no other reader does.
const char *const TableCharsets[] = {
    "CP932",  "GBK",    "CP950",  "KOI8-R", "KOI8-U", "CP1250", "CP1251", "CP1253", "CP1254", "CP1255",
    "CP1256", "CP1257", "CP1258", "CP874",  "CP866",  "ISO-8859-2", "ISO-8859-5", "ISO-8859-7",
};

// The single-byte Windows code pages, whose bytes among 0x80-0x9F that the
// page leaves undefined are read as the C1 controls of the same number (as
// Windows and the web read them; the C library takes them for bad bytes).
bool IsWindowsSingleBytePage(const char *name)
{
    return std::strncmp(name, "CP125", 5) == 0 || std::strcmp(name, "CP874") == 0;
}

enum class TOutcome { Character, Bad, Incomplete, Odd };

// What the decoder makes of exactly these bytes: one character of them all,
// a bad first byte, a sequence cut off, or anything else.
TOutcome DecodeOne(iconv_t cd, const char *bytes, size_t size, char16_t &character)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(bytes);
    size_t inLeft = size;
    char16_t out[4];
    char *o = reinterpret_cast<char *>(out);
    size_t oLeft = sizeof out;
    errno = 0;
    const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    const int error = errno;
    // A decoder that holds a character back (to compose a mark with it)
    // gives it up at the end of the input.
    if (rc != size_t(-1))
        iconv(cd, nullptr, nullptr, &o, &oLeft);
    const size_t units = (sizeof out - oLeft) / 2;
    if (rc != size_t(-1)) {
        if (inLeft != 0 || units != 1 || out[0] == TCharsetTable::None || QChar::isSurrogate(out[0]))
            return TOutcome::Odd;
        character = out[0];
        return TOutcome::Character;
    }
    if (inLeft != size || units != 0)
        return TOutcome::Odd;
    return error == EILSEQ ? TOutcome::Bad : error == EINVAL ? TOutcome::Incomplete : TOutcome::Odd;
}

std::unique_ptr<TCharsetTable> MakeTable(const char *name)
{
    const iconv_t cd = iconv_open(NativeUtf16, name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    auto table = std::make_unique<TCharsetTable>();
    bool usable = true;
    for (int b = 0; b < 256 && usable; ++b) {
        const char byte = char(b);
        char16_t c = TCharsetTable::None;
        switch (DecodeOne(cd, &byte, 1, c)) {
        case TOutcome::Character:
            table->Single[size_t(b)] = c;
            break;
        case TOutcome::Bad:
            table->Single[size_t(b)] = TCharsetTable::None;
            break;
        case TOutcome::Incomplete: {
            table->Single[size_t(b)] = TCharsetTable::None;
            table->Row[size_t(b)] = int(table->Rows.size());
            std::array<char16_t, 256> &row = table->Rows.emplace_back();
            for (int t = 0; t < 256 && usable; ++t) {
                const char pair[2] = {byte, char(t)};
                char16_t p = TCharsetTable::None;
                const TOutcome outcome = DecodeOne(cd, pair, 2, p);
                usable = outcome == TOutcome::Character || outcome == TOutcome::Bad;
                row[size_t(t)] = outcome == TOutcome::Character ? p : TCharsetTable::None;
            }
            break;
        }
        case TOutcome::Odd:
            usable = false;
            break;
        }
    }
    iconv_close(cd);
    if (!usable)
        return nullptr;
    if (IsWindowsSingleBytePage(name))
        for (int b = 0x80; b < 0xA0; ++b)
            if (table->Single[size_t(b)] == TCharsetTable::None && table->Row[size_t(b)] < 0)
                table->Single[size_t(b)] = char16_t(b);
    // Shift_JIS's 0x80 is the control of its number on the web, as in the
    // Windows code page's own table.
    if (std::strcmp(name, "CP932") == 0 && table->Single[0x80] == TCharsetTable::None && table->Row[0x80] < 0)
        table->Single[0x80] = 0x80;
    return table;
}

// One bad sequence as TBadBytes says, written to a QString or to the room
// of TUnits; false when the decode fails.
template <class TOut>
bool BadSequence(TBadBytes bad, bool cutOff, TOut &out)
{
    switch (bad) {
    case TBadBytes::Fail:
        return false;
    case TBadBytes::Mark:
        if (!cutOff)
            out.append(u'?');
        break;
    case TBadBytes::Replace:
        out.append(QChar(QChar::ReplacementCharacter));
        break;
    case TBadBytes::Skip:
        break;
    }
    return true;
}

} // namespace

const TCharsetTable *CharsetTableOf(const QByteArray &iconvName)
{
    // Each thread keeps its last answer (none included): most texts in a
    // row are in one charset.
    thread_local bool known = false;
    thread_local QByteArray lastName;
    thread_local const TCharsetTable *lastTable = nullptr;
    if (known && iconvName == lastName)
        return lastTable;
    const char *name = nullptr;
    for (const char *listed : TableCharsets)
        if (iconvName == listed)
            name = listed;
    const TCharsetTable *table = nullptr;
    if (name) {
        static QMutex lock;
        static std::map<const char *, std::unique_ptr<TCharsetTable>> tables; // null: not usable
        QMutexLocker locker(&lock);
        auto found = tables.find(name);
        if (found == tables.end())
            found = tables.emplace(name, MakeTable(name)).first;
        table = found->second.get();
    }
    known = true;
    lastName = iconvName;
    lastTable = table;
    return table;
}

bool DecodeWithTable(const TCharsetTable &table, const QByteArray &bytes, TBadBytes bad, QString &text)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out(n, Qt::Uninitialized); // never more characters than bytes
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype used = 0;
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = in[i];
        if (const char16_t c = table.Single[b]; c != TCharsetTable::None) {
            o[used++] = c;
            ++i;
            continue;
        }
        bool cutOff = false;
        qsizetype size = 1; // the bytes of the bad sequence
        if (const int row = table.Row[b]; row >= 0) {
            if (i + 1 < n) {
                const char16_t c = table.Rows[size_t(row)][in[i + 1]];
                if (c != TCharsetTable::None) {
                    o[used++] = c;
                    i += 2;
                    continue;
                }
                // A pair of a lead byte and a second byte beyond ASCII that
                // means nothing is one bad character: the second byte is not
                // read again as a character's start.
                if (in[i + 1] >= 0x80)
                    size = 2;
            } else {
                cutOff = true;
            }
        }
        // A bad byte here, as the library's decoder run by DecodeBytes
        // reports it and that run treats it.
        switch (bad) {
        case TBadBytes::Fail:
            return false;
        case TBadBytes::Mark:
            if (cutOff) {
                i = n;
                continue;
            }
            o[used++] = u'?';
            break;
        case TBadBytes::Replace:
            o[used++] = char16_t(QChar::ReplacementCharacter);
            break;
        case TBadBytes::Skip:
            break;
        }
        i += size;
    }
    out.truncate(used);
    text = out;
    return true;
}

bool IsIso2022JpName(const QByteArray &iconvName)
{
    return iconvName.compare("ISO-2022-JP", Qt::CaseInsensitive) == 0
           || iconvName.compare("CSISO2022JP", Qt::CaseInsensitive) == 0
           || iconvName.compare("ISO2022JP", Qt::CaseInsensitive) == 0;
}

bool DecodeIso2022JpWindows(const QByteArray &bytes, TBadBytes bad, QString &text)
{
    const TCharsetTable *cp932 = CharsetTableOf(QByteArrayLiteral("CP932"));
    if (!cp932)
        return DecodeBytesWithDecoder(bytes, QByteArrayLiteral("ISO-2022-JP"), bad, text);
    enum class TSet { Ascii, Roman, Katakana, Jis0208, Jis0212 };
    TSet set = TSet::Ascii;
    bool shiftedOut = false; // SO .. SI: half-width katakana
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    // One bad sequence of `size` bytes; false when the decode fails.
    auto badSequence = [&](bool cutOff) { return BadSequence(bad, cutOff, out); };
    auto katakana = [&](unsigned char b) { out.append(QChar(cp932->Single[size_t(b | 0x80)])); };
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = in[i];
        if (b == 0x1B) {
            // The escapes that switch the set: ESC ( B, ESC ( J, ESC ( I,
            // ESC $ @, ESC $ B, ESC $ ( D.
            const unsigned char b1 = i + 1 < n ? in[i + 1] : 0, b2 = i + 2 < n ? in[i + 2] : 0,
                                b3 = i + 3 < n ? in[i + 3] : 0;
            qsizetype size = 0;
            if (b1 == '(' && b2 == 'B') {
                set = TSet::Ascii;
                size = 3;
            } else if (b1 == '(' && (b2 == 'J' || b2 == 'H')) {
                set = TSet::Roman;
                size = 3;
            } else if (b1 == '(' && b2 == 'I') {
                set = TSet::Katakana;
                size = 3;
            } else if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
                set = TSet::Jis0208;
                size = 3;
            } else if (b1 == '$' && b2 == '(' && (b3 == 'B' || b3 == '@')) {
                set = TSet::Jis0208;
                size = 4;
            } else if (b1 == '$' && b2 == '(' && b3 == 'D') {
                set = TSet::Jis0212;
                size = 4;
            }
            if (size > 0) {
                i += size;
                continue;
            }
            // An escape cut off at the end, or one of no set read here.
            const bool cutOff = i + 3 >= n && (b1 == 0 || b1 == '(' || b1 == '$');
            if (!badSequence(cutOff))
                return false;
            i = cutOff ? n : i + 1;
            continue;
        }
        if (b == 0x0E || b == 0x0F) {
            shiftedOut = b == 0x0E;
            ++i;
            continue;
        }
        if (b == '\n' || b == '\r') {
            // A line ends in ASCII; a writer that forgot to say so must not
            // turn the lines after it into pairs.
            set = TSet::Ascii;
            shiftedOut = false;
            out.append(QChar(b));
            ++i;
            continue;
        }
        if (b >= 0xA1 && b <= 0xDF) {
            // Half-width katakana written as 8-bit bytes.
            out.append(QChar(cp932->Single[b]));
            ++i;
            continue;
        }
        if (b >= 0x80) {
            if (!badSequence(false))
                return false;
            ++i;
            continue;
        }
        if (shiftedOut || set == TSet::Katakana) {
            if (b >= 0x21 && b <= 0x5F)
                katakana(b);
            else if (b < 0x21 || b == 0x7F)
                out.append(QChar(b));
            else if (!badSequence(false))
                return false;
            ++i;
            continue;
        }
        if (set == TSet::Roman && (b == 0x5C || b == 0x7E)) {
            // JIS-Roman: the yen sign and the overline in ASCII's places.
            out.append(QChar(b == 0x5C ? u'\u00A5' : u'\u203E'));
            ++i;
            continue;
        }
        if (set == TSet::Ascii || set == TSet::Roman || b < 0x21 || b == 0x7F) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        // A pair of a double-byte set.
        if (i + 1 >= n) {
            if (!badSequence(true))
                return false;
            break;
        }
        const unsigned char t = in[i + 1];
        if (t < 0x21 || t > 0x7E) {
            if (!badSequence(false))
                return false;
            ++i;
            continue;
        }
        QString character;
        if (set == TSet::Jis0212) {
            // JIS X 0212 is not in the Windows code page; EUC-JP holds it.
            const char euc[3] = {char(0x8F), char(b | 0x80), char(t | 0x80)};
            if (!DecodeBytesWithDecoder(QByteArray(euc, 3), QByteArrayLiteral("EUC-JP"), TBadBytes::Fail, character))
                character.clear();
        } else {
            // The row and cell as the Windows code page places them: rows
            // 13 (NEC's symbols) and 89-92 (the IBM extensions NEC chose)
            // included, which the code page holds at the same arithmetic.
            const int row = b - 0x21;
            unsigned char lead = static_cast<unsigned char>(0x81 + row / 2);
            if (lead > 0x9F)
                lead += 0x40;
            unsigned char trail;
            if (row % 2 == 0)
                trail = static_cast<unsigned char>(t + 0x1F + (t >= 0x60 ? 1 : 0));
            else
                trail = static_cast<unsigned char>(t + 0x7E);
            if (const int r = cp932->Row[lead]; r >= 0) {
                const char16_t c = cp932->Rows[size_t(r)][trail];
                if (c != TCharsetTable::None)
                    character = QChar(c);
            }
        }
        if (character.isEmpty()) {
            if (!badSequence(false))
                return false;
        } else {
            out.append(character);
        }
        i += 2;
    }
    text = out;
    return true;
}

// ---------------------------------------------------------------- the web's multi-byte decoders

namespace {

// The text of a decoder whose every byte gives at most one UTF-16 unit
// (a pair of bytes at most two, four bytes at most two): written in place
// into room for as many units as there are bytes.
class TUnits
{
public:
    explicit TUnits(qsizetype bytes) : FText(bytes, Qt::Uninitialized), FOut(reinterpret_cast<char16_t *>(FText.data()))
    {
    }

    void Append(char16_t c) { FOut[FUsed++] = c; }
    void append(QChar c) { Append(c.unicode()); } // as QString, for BadSequence
    void AppendCodePoint(char32_t c)
    {
        if (c >= 0x10000) {
            FOut[FUsed++] = QChar::highSurrogate(c);
            FOut[FUsed++] = QChar::lowSurrogate(c);
        } else {
            FOut[FUsed++] = char16_t(c);
        }
    }
    QString Take()
    {
        FText.truncate(FUsed);
        return std::move(FText);
    }

private:
    QString FText;
    char16_t *FOut;
    qsizetype FUsed = 0;
};

// What the C library's decoder makes of a few bytes as a whole, as code
// points; empty when it takes them for anything but whole characters.
std::u32string DecodeSequence(iconv_t cd, const char *bytes, size_t size)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(bytes);
    size_t inLeft = size;
    char32_t out[4];
    char *o = reinterpret_cast<char *>(out);
    size_t oLeft = sizeof out;
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == size_t(-1) || inLeft != 0)
        return {};
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    return std::u32string(out, size_t(reinterpret_cast<char32_t *>(o) - out));
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *NativeUtf32 = "UTF-32LE";
#else
constexpr const char *NativeUtf32 = "UTF-32BE";
#endif

// Big5 as the web reads it: the Hong Kong set (HKSCS-2008) over the lead
// bytes 0x87-0xFE, with the code points Windows gives the punctuation of
// the first rows and the euro sign at A3E1. Four pairs are two code points
// each (a letter and its mark).
class TBig5Index
{
public:
    static constexpr int Pointers = (0xFE - 0x81 + 1) * 157;
    static constexpr char32_t Pair = 0xFFFFFFFF; // one of the four pairs of code points
    std::vector<char32_t> Index = std::vector<char32_t>(Pointers, 0);

    TBig5Index()
    {
        const iconv_t cd = iconv_open(NativeUtf32, "BIG5-HKSCS");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        for (int pointer = (0x87 - 0x81) * 157; pointer < Pointers; ++pointer) {
            const int t = pointer % 157;
            const char pair[2] = {char(0x81 + pointer / 157), char(t < 0x3F ? t + 0x40 : t + 0x62)};
            const std::u32string c = DecodeSequence(cd, pair, 2);
            Index[size_t(pointer)] = c.size() == 1 ? c[0] : c.size() == 2 ? Pair : 0;
        }
        iconv_close(cd);
        static const struct
        {
            unsigned short Bytes;
            char32_t Code;
        } windows[] = {
            {0xA145, 0x2027}, {0xA14E, 0xFE51}, {0xA15A, 0x2574}, {0xA1C2, 0x00AF}, {0xA1C3, 0xFFE3},
            {0xA1C5, 0x02CD}, {0xA1E3, 0xFF5E}, {0xA1F2, 0x2295}, {0xA1F3, 0x2299}, {0xA1FE, 0xFF0F},
            {0xA240, 0xFF3C}, {0xA241, 0x2215}, {0xA242, 0xFE68}, {0xA244, 0xFFE5}, {0xA246, 0xFFE0},
            {0xA247, 0xFFE1}, {0xA2CC, 0x5341}, {0xA2CE, 0x5345}, {0xA3E1, 0x20AC},
        };
        for (const auto &w : windows)
            Index[size_t(PointerOf(w.Bytes >> 8, w.Bytes & 0xFF))] = w.Code;
    }

    static int PointerOf(int lead, int trail)
    {
        if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE)))
            return -1;
        return (lead - 0x81) * 157 + trail - (trail < 0x7F ? 0x40 : 0x62);
    }
};

const TBig5Index &Big5Index()
{
    static const TBig5Index index;
    return index;
}

// GB18030's pairs as its decoder reads them, 0x80 the euro sign; its
// four-byte sequences are asked of the C library's decoder one by one.
class TGb18030Index
{
public:
    static constexpr int Pointers = 126 * 190;
    std::vector<char32_t> Index = std::vector<char32_t>(Pointers, 0);
    iconv_t Decoder = reinterpret_cast<iconv_t>(-1);

    TGb18030Index()
    {
        const iconv_t cd = iconv_open(NativeUtf32, "GB18030");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        for (int pointer = 0; pointer < Pointers; ++pointer) {
            const int t = pointer % 190;
            const char pair[2] = {char(0x81 + pointer / 190), char(t < 0x3F ? t + 0x40 : t + 0x41)};
            const std::u32string c = DecodeSequence(cd, pair, 2);
            Index[size_t(pointer)] = c.size() == 1 ? c[0] : 0;
        }
        iconv_close(cd);
    }
};

const TGb18030Index &Gb18030Index()
{
    static const TGb18030Index index;
    return index;
}

// A four-byte sequence of GB18030; 0 when it means nothing.
char32_t Gb18030Four(const unsigned char *p)
{
    thread_local iconv_t cd = iconv_open(NativeUtf32, "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    const std::u32string c = DecodeSequence(cd, reinterpret_cast<const char *>(p), 4);
    return c.size() == 1 ? c[0] : 0;
}

} // namespace

bool IsBig5WebName(const QByteArray &iconvName)
{
    return iconvName == "BIG5-HKSCS";
}

bool IsGb18030Name(const QByteArray &iconvName)
{
    return iconvName == "GB18030";
}

bool IsEucJpName(const QByteArray &iconvName)
{
    return iconvName == "EUC-JP";
}

bool DecodeBig5Web(const QByteArray &bytes, TBadBytes bad, QString &text)
{
    const TBig5Index &index = Big5Index();
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    TUnits out(n);
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            out.Append(b);
            ++i;
            continue;
        }
        if (b == 0x80 || b == 0xFF) {
            if (!BadSequence(bad, false, out))
                return false;
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            if (!BadSequence(bad, true, out))
                return false;
            break;
        }
        const unsigned char t = in[i + 1];
        const int pointer = TBig5Index::PointerOf(b, t);
        switch (pointer) {
        case 1133:
        case 1135:
            out.Append(0x00CA);
            out.Append(pointer == 1133 ? 0x0304 : 0x030C);
            i += 2;
            continue;
        case 1164:
        case 1166:
            out.Append(0x00EA);
            out.Append(pointer == 1164 ? 0x0304 : 0x030C);
            i += 2;
            continue;
        default:
            break;
        }
        const char32_t c = pointer >= 0 ? index.Index[size_t(pointer)] : 0;
        if (c != 0 && c != TBig5Index::Pair) {
            out.AppendCodePoint(c);
            i += 2;
            continue;
        }
        // A bad pair; a second byte in ASCII is read again by itself.
        if (!BadSequence(bad, false, out))
            return false;
        i += t < 0x80 ? 1 : 2;
    }
    text = out.Take();
    return true;
}

bool DecodeGb18030(const QByteArray &bytes, TBadBytes bad, QString &text)
{
    const TGb18030Index &index = Gb18030Index();
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    TUnits out(n);
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            out.Append(b);
            ++i;
            continue;
        }
        if (b == 0x80) {
            out.Append(0x20AC);
            ++i;
            continue;
        }
        if (b == 0xFF) {
            if (!BadSequence(bad, false, out))
                return false;
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            if (!BadSequence(bad, true, out))
                return false;
            break;
        }
        const unsigned char t = in[i + 1];
        if (t >= 0x30 && t <= 0x39) {
            // A four-byte sequence: a lead byte, a digit, a byte 0x81-0xFE
            // and a digit. What breaks it off is read again by itself.
            if (i + 3 >= n && (i + 2 >= n || (in[i + 2] >= 0x81 && in[i + 2] <= 0xFE))) {
                if (!BadSequence(bad, true, out))
                    return false;
                break;
            }
            const unsigned char third = in[i + 2], fourth = in[i + 3];
            if (third < 0x81 || third > 0xFE) {
                if (!BadSequence(bad, false, out))
                    return false;
                i += 1;
                continue;
            }
            if (fourth < 0x30 || fourth > 0x39) {
                if (!BadSequence(bad, false, out))
                    return false;
                i += 1;
                continue;
            }
            if (const char32_t c = Gb18030Four(in + i)) {
                out.AppendCodePoint(c);
            } else if (!BadSequence(bad, false, out)) {
                return false;
            }
            i += 4;
            continue;
        }
        char32_t c = 0;
        if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE))
            c = index.Index[size_t((b - 0x81) * 190 + t - (t < 0x7F ? 0x40 : 0x41))];
        if (c) {
            out.AppendCodePoint(c);
            i += 2;
            continue;
        }
        if (!BadSequence(bad, false, out))
            return false;
        i += t < 0x80 ? 1 : 2;
    }
    text = out.Take();
    return true;
}

bool DecodeEucJpWeb(const QByteArray &bytes, TBadBytes bad, QString &text)
{
    const TCharsetTable *cp932 = CharsetTableOf(QByteArrayLiteral("CP932"));
    if (!cp932)
        return DecodeBytesWithDecoder(bytes, QByteArrayLiteral("EUC-JP"), bad, text);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        const bool lead = b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE);
        if (!lead) {
            if (!BadSequence(bad, false, out))
                return false;
            ++i;
            continue;
        }
        const qsizetype size = b == 0x8F ? 3 : 2;
        if (i + size > n) {
            bool whole = true; // all there is belongs to the sequence
            for (qsizetype k = i + 1; k < n; ++k)
                whole = whole && in[k] >= 0xA1 && in[k] <= 0xFE;
            if (whole) {
                if (!BadSequence(bad, true, out))
                    return false;
                break;
            }
        }
        const unsigned char t = i + 1 < n ? in[i + 1] : 0;
        QString character;
        if (b == 0x8E) {
            if (t >= 0xA1 && t <= 0xDF)
                character = QChar(char16_t(0xFF61 - 0xA1 + t));
        } else if (b == 0x8F) {
            const unsigned char u = i + 2 < n ? in[i + 2] : 0;
            if (t >= 0xA1 && t <= 0xFE && u >= 0xA1 && u <= 0xFE) {
                // JIS X 0212, as the C library holds it.
                if (!DecodeBytesWithDecoder(bytes.mid(i, 3), QByteArrayLiteral("EUC-JP"), TBadBytes::Fail, character))
                    character.clear();
                if (character.isEmpty()) {
                    if (!BadSequence(bad, false, out))
                        return false;
                    i += 3;
                    continue;
                }
                out.append(character);
                i += 3;
                continue;
            }
        } else if (t >= 0xA1 && t <= 0xFE) {
            // JIS X 0208 with the rows the Windows code page adds (NEC's
            // row 13 and the IBM extensions NEC chose), at the code page's
            // own arithmetic.
            const int pointer = (b - 0xA1) * 94 + t - 0xA1;
            const int row = pointer / 188, column = pointer % 188;
            const unsigned char sjisLead = static_cast<unsigned char>(row < 0x1F ? row + 0x81 : row + 0xC1);
            const unsigned char sjisTrail = static_cast<unsigned char>(column < 0x3F ? column + 0x40 : column + 0x41);
            if (const int r = cp932->Row[sjisLead]; r >= 0) {
                const char16_t c = cp932->Rows[size_t(r)][sjisTrail];
                if (c != TCharsetTable::None)
                    character = QChar(c);
            }
        }
        if (!character.isEmpty()) {
            out.append(character);
            i += 2;
            continue;
        }
        if (!BadSequence(bad, false, out))
            return false;
        i += t >= 0x80 ? 2 : 1;
    }
    text = out;
    return true;
}
