#include "XlsxFile.h"
#include "FileNameBytes.h"

#include "DeflateLevel.h"
#include "Exceptions.h"
#include "OutputPackage.h"
#include "xFileUtil.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <vector>
#include <xlsxwriter.h>
#include <xlsxwriter/shared_strings.h>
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

// ---------------------------------------------------------------------------
// The workbook's shared strings

// The library keeps its shared strings in a tree of string comparisons, copies
// every text it is given (a repeated one too, then frees the copy) and writes
// each string through formatted prints. A report's table gives it tens of
// megabytes of text, mostly distinct (a message's body runs to 32,767
// characters): the comparisons walk the common starts of paths and addresses,
// and the copies take the heap a page at a time. The program keeps the table
// itself: a hash of each text, the texts once each in large blocks, and the
// strings written out in large writes. Index, order, counts and the XML are
// the library's (see XlsxFile_test.cpp); the library reaches the table only
// through these functions and the counts and file of lxw_sst.
extern "C" void _write_rich_si(lxw_sst *self, char *string);

namespace {

// A text's hash: four lanes of eight bytes each, which the processor runs
// side by side (every text is hashed whole, a body's tens of kilobytes too),
// then the rest eight bytes at a time.
uint64_t TextHash(const char *Text, size_t Size)
{
    constexpr uint64_t Mix = 0x9E3779B97F4A7C15ULL;
    const auto step = [](uint64_t hash, const char *at) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        hash = (hash ^ word) * Mix;
        return hash ^ (hash >> 29);
    };
    uint64_t lanes[4] = {Size * Mix, Size + Mix, ~Size * Mix, Size ^ Mix};
    size_t i = 0;
    for (; i + 32 <= Size; i += 32)
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = step(lanes[lane], Text + i + 8 * lane);
    uint64_t hash = lanes[0] ^ (lanes[1] * 3) ^ (lanes[2] * 5) ^ (lanes[3] * 7);
    for (; i + 8 <= Size; i += 8)
        hash = step(hash, Text + i);
    if (i < Size) {
        char tail[8] = {};
        std::memcpy(tail, Text + i, Size - i);
        hash = step(hash, tail);
    }
    hash *= Mix;
    return hash ^ (hash >> 32);
}

// Blocks that hold the texts and their elements until the table is freed.
// The first blocks are small (a workbook of a few cells); from 2 MB on they
// are mapped in the processor's large pages where the system gives them, as
// tens of megabytes touched a page at a time fault thousands of times.
class TTextBlocks
{
public:
    TTextBlocks() = default;
    TTextBlocks(const TTextBlocks &) = delete;
    TTextBlocks &operator=(const TTextBlocks &) = delete;
    ~TTextBlocks()
    {
        for (const TBlock &block : FBlocks)
            if (block.Mapped)
                munmap(block.Address, block.Size);
            else
                std::free(block.Address);
    }

    // Size bytes aligned for any element; null when no memory is left.
    void *Take(size_t Size)
    {
        Size = (Size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        if (Size > FLeft && !Grow(Size))
            return nullptr;
        void *taken = FNext;
        FNext += Size;
        FLeft -= Size;
        return taken;
    }

private:
    static constexpr size_t FirstBlock = 64 * 1024;
    static constexpr size_t LargestBlock = 16 * 1024 * 1024;
    static constexpr size_t MappedFrom = 2 * 1024 * 1024;
    struct TBlock
    {
        void *Address;
        size_t Size;
        bool Mapped;
    };

    bool Grow(size_t Size)
    {
        size_t size = FBlocks.empty() ? FirstBlock : std::min(FBlocks.back().Size * 2, LargestBlock);
        size = std::max(size, (Size + MappedFrom - 1) & ~(MappedFrom - 1));
        TBlock block{nullptr, size, size >= MappedFrom};
        if (block.Mapped) {
            void *address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (address == MAP_FAILED)
                return false;
            madvise(address, size, MADV_HUGEPAGE);
            block.Address = address;
        } else if (!(block.Address = std::malloc(size)))
            return false;
        FBlocks.push_back(block);
        FNext = static_cast<char *>(block.Address);
        FLeft = size;
        return true;
    }

    std::vector<TBlock> FBlocks;
    char *FNext = nullptr;
    size_t FLeft = 0;
};

struct TSharedStrings
{
    lxw_sst Sst{}; // first: what the library holds is its address
    // The library's own lists stay empty.
    sst_order_list OrderHead{};
    sst_rb_tree TreeHead{};
    // The elements by index, and a table of them by hash (a power of two
    // long, at most half full).
    std::vector<sst_element *> Order;
    struct TSlot
    {
        uint64_t Hash;
        sst_element *Element; // null: free
        uint32_t Size;
    };
    std::vector<TSlot> Slots = std::vector<TSlot>(1024);
    TTextBlocks Blocks;

    TSharedStrings()
    {
        STAILQ_INIT(&OrderHead);
        RB_INIT(&TreeHead);
        Sst.order_list = &OrderHead;
        Sst.rb_tree = &TreeHead;
    }

    void Rehash()
    {
        std::vector<TSlot> grown(Slots.size() * 2);
        const size_t mask = grown.size() - 1;
        for (const TSlot &slot : Slots)
            if (slot.Element) {
                size_t i = size_t(slot.Hash) & mask;
                while (grown[i].Element)
                    i = (i + 1) & mask;
                grown[i] = slot;
            }
        Slots.swap(grown);
    }

    sst_element *Find(const char *String, uint8_t Rich)
    {
        const size_t size = std::strlen(String);
        // A text is found whatever kind it was first given as, as the
        // library's tree compares texts alone.
        const uint64_t hash = TextHash(String, size);
        const size_t mask = Slots.size() - 1;
        size_t i = size_t(hash) & mask;
        for (; Slots[i].Element; i = (i + 1) & mask) {
            const TSlot &slot = Slots[i];
            if (slot.Hash == hash && slot.Size == size && std::memcmp(slot.Element->string, String, size) == 0) {
                ++Sst.string_count;
                return slot.Element;
            }
        }
        auto *element = static_cast<sst_element *>(Blocks.Take(sizeof(sst_element)));
        auto *copy = static_cast<char *>(Blocks.Take(size + 1));
        if (!element || !copy || size > UINT32_MAX)
            return nullptr;
        std::memcpy(copy, String, size + 1);
        *element = sst_element{};
        element->index = Sst.unique_count;
        element->string = copy;
        element->is_rich_string = Rich;
        Order.push_back(element);
        Slots[i] = {hash, element, uint32_t(size)};
        ++Sst.string_count;
        ++Sst.unique_count;
        if (Order.size() * 2 > Slots.size())
            Rehash();
        return element;
    }
};

TSharedStrings *SharedStringsOf(lxw_sst *Sst)
{
    return reinterpret_cast<TSharedStrings *>(Sst);
}

#ifdef __SSE2__
// The lanes of sixteen bytes that a shared string's text escapes: control
// characters, "&", "<" and ">".
inline __m128i EscapedLanes(__m128i V)
{
    const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(V, _mm_set1_epi8('&')),
                                        _mm_or_si128(_mm_cmpeq_epi8(V, _mm_set1_epi8('<')),
                                                     _mm_cmpeq_epi8(V, _mm_set1_epi8('>'))));
    return _mm_or_si128(ControlLanes(V), markup);
}
#endif

inline bool IsEscaped(unsigned char C)
{
    return IsEscapedControl(C) || C == '&' || C == '<' || C == '>';
}

// The shared strings' XML as the library writes it, gathered into large
// writes of its file.
class TStringsOut
{
public:
    explicit TStringsOut(FILE *File) : FFile(File) {}
    ~TStringsOut() { Flush(); }

    void Add(const char *Text, size_t Size)
    {
        if (Size > Room) {
            Flush();
            std::fwrite(Text, 1, Size, FFile);
            return;
        }
        if (Size > Room - FUsed)
            Flush();
        std::memcpy(FBuffer + FUsed, Text, Size);
        FUsed += Size;
    }
    template <size_t N>
    void Add(const char (&Text)[N])
    {
        Add(Text, N - 1);
    }

    // One string's <si> element: its control characters escaped as
    // "_xHHHH_", then its markup as entities; blanks kept where the escaped
    // text begins or ends with one.
    void Si(const char *String)
    {
        const auto *text = reinterpret_cast<const unsigned char *>(String);
        const size_t size = std::strlen(String);
        const auto shown = [](unsigned char c) { return IsEscapedControl(c) ? '_' : c; };
        const bool preserve = size > 0 && (std::isspace(shown(text[0])) || std::isspace(shown(text[size - 1])));
        if (preserve)
            Add("<si><t xml:space=\"preserve\">");
        else
            Add("<si><t>");
        size_t start = 0;
        for (size_t i = NextEscaped(text, 0, size); i < size; i = NextEscaped(text, i + 1, size)) {
            Add(String + start, i - start);
            switch (text[i]) {
            case '&':
                Add("&amp;");
                break;
            case '<':
                Add("&lt;");
                break;
            case '>':
                Add("&gt;");
                break;
            default: {
                static const char Hex[] = "0123456789ABCDEF";
                const char escape[7] = {'_', 'x', '0', '0', Hex[text[i] >> 4], Hex[text[i] & 15], '_'};
                Add(escape, sizeof escape);
            }
            }
            start = i + 1;
        }
        Add(String + start, size - start);
        Add("</t></si>");
    }

    void Flush()
    {
        if (FUsed)
            std::fwrite(FBuffer, 1, FUsed, FFile);
        FUsed = 0;
    }

private:
    static size_t NextEscaped(const unsigned char *Text, size_t From, size_t Size)
    {
        size_t i = From;
#ifdef __SSE2__
        for (; i + 16 <= Size; i += 16)
            if (const int mask = _mm_movemask_epi8(EscapedLanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Text + i)))))
                return i + size_t(__builtin_ctz(unsigned(mask)));
#endif
        for (; i < Size; ++i)
            if (IsEscaped(Text[i]))
                return i;
        return Size;
    }

    static constexpr size_t Room = 256 * 1024;
    FILE *FFile;
    size_t FUsed = 0;
    char FBuffer[Room];
};

} // namespace

extern "C" lxw_sst *lxw_sst_new(void)
{
    auto *strings = new (std::nothrow) TSharedStrings;
    return strings ? &strings->Sst : nullptr;
}

extern "C" void lxw_sst_free(lxw_sst *sst)
{
    delete SharedStringsOf(sst);
}

extern "C" sst_element *lxw_get_sst_index(lxw_sst *sst, const char *string, uint8_t is_rich_string)
{
    try {
        return SharedStringsOf(sst)->Find(string, is_rich_string);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

extern "C" void _write_sst_strings(lxw_sst *self)
{
    const std::unique_ptr<TStringsOut> out = std::make_unique<TStringsOut>(self->file);
    for (sst_element *element : SharedStringsOf(self)->Order) {
        if (element->is_rich_string) {
            // The library's own: the text is the element's markup.
            out->Flush();
            _write_rich_si(self, element->string);
        } else
            out->Si(element->string);
    }
}

TXlsxFile::TXlsxFile()
{
    const QString name = MakeTempFileNameInTempDir(QStringLiteral("xlsx"));
    if (name.isEmpty())
        throw EInOutError(QStringLiteral("Cannot create a temporary file for the spreadsheet"));
    FName = EncodeFileName(name);
    FFolder = EncodeFileName(GetRunTempDir());
    lxw_workbook_options options{};
    options.tmpdir = FFolder.data();
    FBook = workbook_new_opt(FName.constData(), &options);
    if (!FBook) {
        RemoveFilePath(name);
        throw Exception(QStringLiteral("Cannot create the spreadsheet"));
    }
}

TXlsxFile::~TXlsxFile()
{
    if (FBook)
        workbook_close(FBook);
    RemoveFilePath(DecodeFileName(FName));
}

void TXlsxFile::CloseInto(QIODevice &Out)
{
    const QString name = DecodeFileName(FName);
    errno = 0;
    // The library compresses the parts as it closes the workbook, each
    // whole (DeflateLevel.h); the parts so compressed are known from their
    // texts.
    lxw_error closed;
    QList<TCompressedPart> parts;
    {
        const TDeflateLevelScope level(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
        closed = workbook_close(FBook);
        parts = level.CompressedParts();
    }
    const int reason = errno;
    FBook = nullptr;
    if (closed != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + QString::fromUtf8(lxw_strerror(closed))
                          + (reason != 0 ? QStringLiteral(": ") + GetLastErrorText(reason) : QString()));
    QString why;
    if (!ZipPackageComplete(name, why, parts))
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
