#pragma once
// Qt's PDF writer draws a character that no installed font has as glyph 0
// and gives that glyph the text U+0000 in its font's text map (ToUnicode).
// Readers make of it a character that is no text: PDFium answers U+FFFE,
// and a reader of the page's UTF-16 that honours a byte-order mark (QtPdf's
// text of a page) then reads every character of a page whose text begins
// with it byte-swapped. The replacement character U+FFFD says what the
// glyph stands for, and every reader reads it alike.
#include <QByteArray>

// Text map CMap (uncompressed) with glyph 0's U+0000 as U+FFFD; empty when
// it gives glyph 0 no such text.
QByteArray MendMissingGlyphText(const QByteArray &CMap);
