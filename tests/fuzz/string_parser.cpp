// Fuzz target: the string parser, the string cursor and the word routines
// over arbitrary text. The first byte's low bits choose the delimiters.
#include "xStrUtils.h"
#include "xToken.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t want = 1 + size_t(data[0] % 8);
    const size_t split = want < size ? want : size;
    const QString delims = QString::fromLatin1(reinterpret_cast<const char *>(data + 1), qsizetype(split - 1));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + split), qsizetype(size - split));
    const TCharSet set = StrToCharSet(delims);

    for (const QString &piece : CreateStringParser(text, set))
        if (piece.isEmpty())
            __builtin_trap(); // the parser never yields an empty piece
    const int words = WordCount(text, set);
    for (int i = 0; i <= words + 1; ++i)
        (void)ExtractWord(i, text, set);
    (void)FindWord(text, delims, set);

    TToken t(text, set);
    bool found = false;
    while (!t.Eof()) {
        const int before = t.N;
        t.CopyBlanks(u'\n');
        t.CopyToken();
        t.SkipToTokenInsensitive(delims, found, true);
        t.PriorToken();
        if (t.N <= before)
            t.N = before + 1;
    }
    t.SkipHTMLTags();
    t.SkipToEOL();
    return 0;
}
