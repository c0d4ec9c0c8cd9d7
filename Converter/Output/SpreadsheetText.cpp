#include "SpreadsheetText.h"

#include <QRegularExpression>
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Text's UTF-8 from Out on, as QString::toUtf8 makes it (a surrogate
// without its pair becomes "?"); Out has room for three bytes a code unit.
// The end of what was written.
char *Utf8Into(char *Out, QStringView Text)
{
    const char16_t *p = Text.utf16();
    const char16_t *const end = p + Text.size();
    auto *out = reinterpret_cast<unsigned char *>(Out);
    while (p != end) {
#ifdef __SSE2__
        // Eight ASCII code units at a time: most of a report's text.
        for (; end - p >= 8; p += 8, out += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-128)), _mm_setzero_si128()))
                != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
        }
        if (p == end)
            break;
#endif
        const char32_t u = *p++;
        if (u < 0x80) {
            *out++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *out++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (u < 0xDC00 && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *out++ = '?';
        }
    }
    return reinterpret_cast<char *>(out);
}

bool StoredAsItIs(const QString &text)
{
    // Most cells: nothing that looks like an escape, and too short to be
    // cut (a code point takes at least one UTF-16 unit).
    return text.size() <= MaxCellText && !text.contains(u'_');
}

} // namespace

QByteArray SpreadsheetText(const QString &text)
{
    if (StoredAsItIs(text))
        return text.toUtf8();
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    const auto stored = [](const QString &t) { return QString(t).replace(escapeLike, QStringLiteral("_x005F_\\1")); };
    QString result = stored(text);
    qsizetype keep = text.size();
    while (result.toUcs4().size() > MaxCellText && keep > 0) {
        keep -= result.toUcs4().size() - (MaxCellText - 1);
        QString cut = text.left(std::max<qsizetype>(keep, 0));
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
        result = stored(cut) + QChar(0x2026);
    }
    return result.toUtf8();
}

const char *SpreadsheetText(const QString &text, QByteArray &Out)
{
    if (!StoredAsItIs(text)) {
        Out = SpreadsheetText(text);
        return Out.constData();
    }
    // resize keeps the room a longer text made.
    Out.resize(text.size() * 3);
    Out.resize(Utf8Into(Out.data(), text) - Out.constData());
    return Out.constData();
}
