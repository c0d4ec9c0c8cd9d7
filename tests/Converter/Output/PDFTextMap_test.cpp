#include "PDFTextMap.h"

#include <gtest/gtest.h>

namespace {

// A text map as Qt's PDF writer writes one, with Entries as its lists.
QByteArray Map(const QByteArray &Entries)
{
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Adobe-Identity-UCS def\n"
           "/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
           + Entries + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

} // namespace

// Glyph 0's U+0000 reads as U+FFFD in a list of ranges and in a list of
// single codes; every other entry (a range from glyph 0, a glyph whose text
// is U+0000 when it is not glyph 0, the code space) stays as it is, and a
// map without such an entry is not rewritten.
TEST(PDFTextMapTest, TheMissingGlyphReadsAsTheReplacementCharacter)
{
    struct TCase
    {
        const char *Name;
        QByteArray Entries, Mended; // Mended empty: left as it is
    };
    const TCase cases[] = {
        {"ranges as the painter writes them",
         "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0003> [<0048> <0061> <FB01>]\nendbfrange\n",
         "2 beginbfrange\n<0000> <0000> <FFFD>\n<0001> <0003> [<0048> <0061> <FB01>]\nendbfrange\n"},
        {"single codes, CR LF", "2 beginbfchar\r\n<0000> <0000>\r\n<0005> <0041>\r\nendbfchar\r\n",
         "2 beginbfchar\r\n<0000> <FFFD>\r\n<0005> <0041>\r\nendbfchar\r\n"},
        {"short codes", "1 beginbfchar\n<00> <0000>\nendbfchar\n", "1 beginbfchar\n<00> <FFFD>\nendbfchar\n"},
        {"a range from glyph 0", "1 beginbfrange\n<0000> <0003> <0000>\nendbfrange\n", {}},
        {"another glyph", "1 beginbfchar\n<0007> <0000>\nendbfchar\n", {}},
        {"glyph 0 with a text", "1 beginbfchar\n<0000> <0041>\nendbfchar\n", {}},
        {"no entries", "", {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MendMissingGlyphText(Map(c.Entries)), c.Mended.isEmpty() ? QByteArray() : Map(c.Mended));
    }
}
