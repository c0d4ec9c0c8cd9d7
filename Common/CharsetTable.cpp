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
    "CP932",  "GBK",    "BIG5",   "KOI8-R", "KOI8-U", "CP1250", "CP1251",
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
        if (const int row = table.Row[b]; row >= 0) {
            if (i + 1 < n) {
                const char16_t c = table.Rows[size_t(row)][in[i + 1]];
                if (c != TCharsetTable::None) {
                    o[used++] = c;
                    i += 2;
                    continue;
                }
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
        ++i;
    }
    out.truncate(used);
    text = out;
    return true;
}
