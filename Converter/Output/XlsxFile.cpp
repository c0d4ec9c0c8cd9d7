#include "XlsxFile.h"

#include "DeflateLevel.h"
#include "Exceptions.h"
#include "OutputPackage.h"
#include "xFileUtil.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xlsxwriter.h>
#include <xlsxwriter/xmlwriter.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The library's text helpers, as the library defines them but without its
// cost: the library asks lxw_has_control_characters of every shared string
// and, as its own answers yes to every text, escapes each one into a fresh
// buffer seven times the text's size, cleared first; it counts the
// characters of every cell's text a byte at a time, and names every cell of
// the sheet ("B2") through a formatted print. These give the same answers
// (the escape the same bytes, in a buffer the caller frees) and so the same
// workbook. The executable exports them, so that the library
// binds to them (see the layer's CMakeLists.txt).
namespace {

// A control character the workbook's XML holds only escaped: all but tab
// and line feed (a NUL ends the text).
inline bool IsEscapedControl(unsigned char C)
{
    return C != 0 && C < 0x20 && C != '\t' && C != '\n';
}

#ifdef __SSE2__
// The lanes of sixteen bytes that are escaped control characters: all ones.
// Unsigned "at most 0x1F", but tab and line feed (no NUL: the text's length
// ends it).
inline __m128i ControlLanes(__m128i V)
{
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(V, _mm_set1_epi8(0x1F)), V);
    const __m128i kept = _mm_or_si128(_mm_cmpeq_epi8(V, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(V, _mm_set1_epi8('\n')));
    return _mm_andnot_si128(kept, control);
}
#endif

// The first escaped control character of Text[From, Size), or Size. Sixteen
// bytes at a time (a message's body runs to 32,767 characters, with a CR
// every line).
size_t NextControl(const unsigned char *Text, size_t From, size_t Size)
{
    size_t i = From;
#ifdef __SSE2__
    for (; i + 16 <= Size; i += 16)
        if (const int mask = _mm_movemask_epi8(ControlLanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Text + i)))))
            return i + size_t(__builtin_ctz(unsigned(mask)));
#endif
    for (; i < Size; ++i)
        if (IsEscapedControl(Text[i]))
            return i;
    return Size;
}

// How many escaped control characters Text[0, Size) holds.
size_t ControlCount(const unsigned char *Text, size_t Size)
{
    size_t count = 0, i = 0;
#ifdef __SSE2__
    // Each lane counts up to 255 steps, then the lanes are summed.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= Size) {
        __m128i counts = zero;
        for (const size_t stop = std::min(Size - 15, i + 255 * 16); i < stop; i += 16)
            counts = _mm_sub_epi8(counts, ControlLanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Text + i))));
        const __m128i sums = _mm_sad_epu8(counts, zero);
        count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < Size; ++i)
        count += IsEscapedControl(Text[i]);
    return count;
}

} // namespace

extern "C" uint8_t lxw_has_control_characters(const char *string)
{
    if (!string)
        return LXW_FALSE;
    const size_t size = std::strlen(string);
    return NextControl(reinterpret_cast<const unsigned char *>(string), 0, size) < size;
}

extern "C" char *lxw_escape_control_characters(const char *string)
{
    // Each control character becomes "_xHHHH_" (upper-case digits).
    constexpr size_t EscapeLength = 7;
    const auto *text = reinterpret_cast<const unsigned char *>(string);
    const size_t size = std::strlen(string);
    const size_t controls = ControlCount(text, size);
    auto *escaped = static_cast<char *>(std::malloc(size + controls * (EscapeLength - 1) + 1));
    if (!escaped)
        return nullptr;
    char *out = escaped;
    size_t start = 0;
    for (size_t i = NextControl(text, 0, size); i < size; i = NextControl(text, i + 1, size)) {
        std::memcpy(out, text + start, i - start);
        out += i - start;
        static const char Hex[] = "0123456789ABCDEF";
        const char escape[EscapeLength] = {'_', 'x', '0', '0', Hex[text[i] >> 4], Hex[text[i] & 15], '_'};
        std::memcpy(out, escape, EscapeLength);
        out += EscapeLength;
        start = i + 1;
    }
    std::memcpy(out, text + start, size - start);
    out[size - start] = 0;
    return escaped;
}

extern "C" size_t lxw_utf8_strlen(const char *str)
{
    // Every byte but a UTF-8 continuation byte starts a character.
    const auto *text = reinterpret_cast<const unsigned char *>(str);
    const size_t size = std::strlen(str);
    size_t chars = 0, i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: a continuation byte (0x80 to 0xBF) is, as a
    // signed byte, below -64. Each lane counts up to 255 steps, then the
    // lanes are summed.
    const __m128i continuation = _mm_set1_epi8(-65), zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        __m128i counts = zero;
        for (const size_t stop = std::min(size - 15, i + 255 * 16); i < stop; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            // All ones (-1) in a lane that starts a character.
            counts = _mm_sub_epi8(counts, _mm_cmpgt_epi8(v, continuation));
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        chars += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < size; ++i)
        chars += (text[i] & 0xC0) != 0x80;
    return chars;
}

extern "C" void lxw_rowcol_to_cell(char *cell_name, lxw_row_t row, lxw_col_t col)
{
    // The column's letters (A to Z, then AA, AB, ...), from the last one.
    char letters[4];
    int count = 0;
    for (auto number = lxw_col_t(col + 1); number != 0 && count < 4; number = lxw_col_t((number - 1) / 26))
        letters[count++] = char('A' + (number - 1) % 26);
    char *out = cell_name;
    while (count > 0)
        *out++ = letters[--count];
    // The row counted from 1, as "%d" prints it, in the room the library
    // gives it.
    const auto number = int32_t(uint32_t(row) + 1U);
    uint32_t magnitude = number < 0 ? 0U - uint32_t(number) : uint32_t(number);
    char digits[12];
    int length = 0;
    do {
        digits[length++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        digits[length++] = '-';
    for (size_t room = LXW_MAX_ROW_NAME_LENGTH - 1; length > 0 && room > 0; --room)
        *out++ = digits[--length];
    *out = 0;
}

TXlsxFile::TXlsxFile()
{
    const QString name = MakeTempFileNameInTempDir(QStringLiteral("xlsx"));
    if (name.isEmpty())
        throw EInOutError(QStringLiteral("Cannot create a temporary file for the spreadsheet"));
    FName = QFile::encodeName(name);
    FFolder = QFile::encodeName(GetRunTempDir());
    lxw_workbook_options options{};
    options.tmpdir = FFolder.data();
    FBook = workbook_new_opt(FName.constData(), &options);
    if (!FBook) {
        QFile::remove(name);
        throw Exception(QStringLiteral("Cannot create the spreadsheet"));
    }
}

TXlsxFile::~TXlsxFile()
{
    if (FBook)
        workbook_close(FBook);
    QFile::remove(QFile::decodeName(FName));
}

void TXlsxFile::CloseInto(QIODevice &Out)
{
    const QString name = QFile::decodeName(FName);
    errno = 0;
    // The library compresses the parts as it closes the workbook, each
    // whole (DeflateLevel.h).
    lxw_error closed;
    {
        const TDeflateLevelScope level(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
        closed = workbook_close(FBook);
    }
    const int reason = errno;
    FBook = nullptr;
    if (closed != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + QString::fromUtf8(lxw_strerror(closed))
                          + (reason != 0 ? QStringLiteral(": ") + GetLastErrorText(reason) : QString()));
    QString why;
    if (!ZipPackageComplete(name, why))
        throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + why);
    QFile in(name);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the spreadsheet: ") + in.errorString());
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            throw EInOutError(QStringLiteral("Cannot read the spreadsheet: ") + in.errorString());
        if (n == 0)
            break;
        if (Out.write(chunk.constData(), n) != n)
            throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + Out.errorString());
    }
}
