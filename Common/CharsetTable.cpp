#include "CharsetTable.h"

#include <QMutex>
#include <QMutexLocker>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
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
// list keeps out those whose decoders look ahead or keep a state (Hebrew and
// Vietnamese code pages compose marks, HKSCS and the ISO-2022 family shift),
// and CP949, whose decoder takes some unmapped pairs before it reports them.
const char *const TableCharsets[] = {
    "CP932",  "GBK",    "CP950",  "KOI8-R", "KOI8-U", "CP1250", "CP1251",
    "CP1253", "CP1254", "CP1256", "CP1257", "CP866",  "ISO-8859-2", "ISO-8859-5", "ISO-8859-7",
};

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
    return usable ? std::move(table) : nullptr;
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
    auto badSequence = [&](bool cutOff) {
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
    };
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
