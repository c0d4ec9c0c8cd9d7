#pragma once
// Searches of UTF-16 text for line ends, eight code units at a time: every
// line of every text part and header block a report or list reads passes
// through them, and the library's per-character search has a fixed cost per
// call of about as much as a short line.

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace TextUnits {

// The first unit of [p, end) that is LF (or, with alsoCr, CR), or end.
inline const char16_t *FindLineEnd(const char16_t *p, const char16_t *end, bool alsoCr)
{
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i cr = _mm_set1_epi16(alsoCr ? '\r' : '\n');
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr));
        if (const int bits = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(unsigned(bits)) / 2;
    }
#endif
    while (p < end && *p != u'\n' && !(alsoCr && *p == u'\r'))
        ++p;
    return p;
}

} // namespace TextUnits
