#include "text/MimeBase64.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARROWIND_AVX2_BASE64 1
#endif

namespace {

// The value of each base64 alphabet character, 0xFF for every other byte
// ("=" included).
struct TBase64Ranks
{
    unsigned char Rank[256];
    constexpr TBase64Ranks() : Rank()
    {
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 256; ++i)
            Rank[i] = 0xFF;
        for (int i = 0; i < 64; ++i)
            Rank[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    }
};
constexpr TBase64Ranks Base64Ranks;

// One step of Base64Groups: a line end passed, or one group decoded;
// false at any other byte.
inline __attribute__((always_inline)) bool Base64Step(const unsigned char *&p, unsigned char *&o)
{
    if (*p == '\n' || *p == '\r') {
        ++p;
        return true;
    }
    const unsigned char *const rank = Base64Ranks.Rank;
    const unsigned a = rank[p[0]], b = rank[p[1]], c = rank[p[2]], d = rank[p[3]];
    if ((a | b | c | d) & 0x80)
        return false;
    const unsigned v = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
    o += 3;
    p += 4;
    return true;
}

#ifdef TARROWIND_AVX2_BASE64
// Eight groups at once (32 characters into 24 bytes), on processors with
// AVX2, when all 32 are alphabet characters; false, with nothing written,
// when any is not (a line end, padding, another byte): the steps above read
// those. Each character's value is taken by its range of the alphabet.
// The bytes of c from low to high. Signed comparisons: bytes from 0x80 up
// are below every range.
__attribute__((target("avx2"), always_inline)) inline __m256i Within(__m256i c, char low, char high)
{
    return _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(low), c),
                               _mm256_cmpgt_epi8(_mm256_set1_epi8(char(high + 1)), c));
}

__attribute__((target("avx2"))) inline bool Base64Decode32(const unsigned char *p, unsigned char *o)
{
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i upper = Within(c, 'A', 'Z'), lower = Within(c, 'a', 'z'), digit = Within(c, '0', '9');
    const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
    const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
    const __m256i valid = _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
    if (unsigned(_mm256_movemask_epi8(valid)) != 0xFFFFFFFFu)
        return false;
    // The value is the character less the start of its range.
    __m256i shift = _mm256_and_si256(upper, _mm256_set1_epi8(char(-'A')));
    shift = _mm256_or_si256(shift, _mm256_and_si256(lower, _mm256_set1_epi8(char(26 - 'a'))));
    shift = _mm256_or_si256(shift, _mm256_and_si256(digit, _mm256_set1_epi8(char(52 - '0'))));
    shift = _mm256_or_si256(shift, _mm256_and_si256(plus, _mm256_set1_epi8(char(62 - '+'))));
    shift = _mm256_or_si256(shift, _mm256_and_si256(slash, _mm256_set1_epi8(char(63 - '/'))));
    const __m256i values = _mm256_add_epi8(c, shift);
    // Pairs of values into 12 bits, pairs of those into 24 (a group in each
    // 32-bit lane, its first value highest), then the three bytes of each
    // lane in order, twelve in each half, the halves put together.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                                                      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    // 24 bytes written, none past them.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), _mm256_extracti128_si256(packed, 1));
    return true;
}

// Base64Groups on processors with AVX2: eight groups at once where 32
// alphabet characters follow, one step at a time elsewhere.
__attribute__((target("avx2"))) const unsigned char *Base64GroupsWide(const unsigned char *p,
                                                                      const unsigned char *end, unsigned char *&o)
{
    const unsigned char *const stop = end - 3;
    while (p < stop) {
        if (end - p >= 32 && *p != '\n' && *p != '\r' && Base64Decode32(p, o)) {
            p += 32;
            o += 24;
            continue;
        }
        if (!Base64Step(p, o))
            break;
    }
    _mm256_zeroupper();
    return p;
}

bool HasAvx2ForBase64()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Whole groups of four alphabet characters, and the line ends between them,
// decoded from p into o while four bytes are left; stops at any other byte
// ("=", a blank, a group cut by a line end), which the decoder's own steps
// read. Most base64 of mail is lines of whole groups: it is all read here.
inline const unsigned char *Base64Groups(const unsigned char *p, const unsigned char *end, unsigned char *&o)
{
    if (end - p < 4)
        return p;
#ifdef TARROWIND_AVX2_BASE64
    if (HasAvx2ForBase64())
        return Base64GroupsWide(p, end, o);
#endif
    const unsigned char *const stop = end - 3;
    while (p < stop && Base64Step(p, o)) {
    }
    return p;
}

// The bytes of an open group of held characters (values in the low bits of
// bits) that a "=" or the text's end closes: whole bytes only.
inline unsigned char *CloseGroup(quint32 bits, int held, unsigned char *o)
{
    if (held == 2) {
        *o++ = static_cast<unsigned char>(bits >> 4);
    } else if (held == 3) {
        *o++ = static_cast<unsigned char>(bits >> 10);
        *o++ = static_cast<unsigned char>(bits >> 2);
    }
    return o;
}

// The bytes a group of k alphabet characters, or k / 4 whole groups and one
// closed by "=" or the end, decode to.
inline qint64 GroupBytes(qint64 k)
{
    static constexpr int cut[] = {0, 0, 1, 2};
    return k / 4 * 3 + cut[k % 4];
}

qint64 Base64AlphabetCount(const char *in, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    qint64 count = 0;
    for (qsizetype i = 0; i < size; ++i)
        count += Base64Ranks.Rank[p[i]] != 0xFF;
    return count;
}

} // namespace

qsizetype TBase64Decoder::Decode(const char *in, qsizetype size, char *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    const unsigned char *const end = p + size;
    auto *o = reinterpret_cast<unsigned char *>(out);
    const unsigned char *const rank = Base64Ranks.Rank;
    quint32 bits = FBits;
    int held = FHeld;
    while (p < end) {
        if (held == 0) {
            p = Base64Groups(p, end, o);
            if (p == end)
                break;
        }
        // A byte at a time until a group is whole again (or closed).
        do {
            const unsigned char c = *p++;
            const unsigned v = rank[c];
            if (v != 0xFF) {
                bits = bits << 6 | v;
                if (++held == 4) {
                    o[0] = static_cast<unsigned char>(bits >> 16);
                    o[1] = static_cast<unsigned char>(bits >> 8);
                    o[2] = static_cast<unsigned char>(bits);
                    o += 3;
                    held = 0;
                }
            } else if (c == '=') {
                o = CloseGroup(bits, held, o);
                held = 0;
            }
        } while (p < end && held != 0);
    }
    FBits = bits;
    FHeld = held;
    return reinterpret_cast<char *>(o) - out;
}

qsizetype TBase64Decoder::Finish(char *out)
{
    auto *o = reinterpret_cast<unsigned char *>(out);
    const qsizetype n = CloseGroup(FBits, FHeld, o) - o;
    FBits = 0;
    FHeld = 0;
    return n;
}

void TBase64Count::Count(const char *data, qsizetype size)
{
    // Each "=" closes the group it cuts: the characters before it are
    // counted apart from those after.
    while (size > 0) {
        const void *pad = std::memchr(data, '=', size_t(size));
        const qsizetype n = pad ? static_cast<const char *>(pad) - data : size;
        FAlphabet += Base64AlphabetCount(data, n);
        if (!pad)
            return;
        if (!FPadded) {
            FFirst = FAlphabet;
            FPadded = true;
        }
        FDecoded += GroupBytes(FAlphabet);
        FAlphabet = 0;
        data += n + 1;
        size -= n + 1;
    }
}

void TBase64Count::Append(const TBase64Count &next)
{
    if (!next.FPadded) {
        FAlphabet += next.FAlphabet;
        return;
    }
    // The characters before next's first "=" close the group left open
    // here; next's own count of them is taken back.
    if (!FPadded) {
        FFirst = FAlphabet + next.FFirst;
        FPadded = true;
    }
    FDecoded += GroupBytes(FAlphabet + next.FFirst) - GroupBytes(next.FFirst) + next.FDecoded;
    FAlphabet = next.FAlphabet;
}

qint64 TBase64Count::Decoded() const
{
    return FDecoded + GroupBytes(FAlphabet);
}
