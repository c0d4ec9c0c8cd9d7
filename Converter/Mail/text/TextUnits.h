#pragma once
// Searches of UTF-16 text for line ends, eight code units at a time: every
// line of every text part and header block a report or list reads passes
// through them, and the library's per-character search has a fixed cost per
// call of about as much as a short line.

#include <QString>
#include <QtGlobal>
#include <cstring>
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

// Writes [from, from + length) and CR LF at Used in Text, whose size is
// the room made for the lines (grown when it is short); Used moves past
// them. Text is resized to Used once the last line is written.
inline void WriteLine(QString &Text, qsizetype &Used, const char16_t *From, qsizetype Length)
{
    if (Used + Length + 2 > Text.size())
        Text.resize(qMax(Text.size() * 2, Used + Length + 2));
    char16_t *to = reinterpret_cast<char16_t *>(Text.data()) + Used;
    std::memcpy(to, From, size_t(Length) * sizeof(char16_t));
    to[Length] = u'\r';
    to[Length + 1] = u'\n';
    Used += Length + 2;
}

} // namespace TextUnits
