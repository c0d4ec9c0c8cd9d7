#pragma once
// A TrueType font file made of glyph outlines, for embedding the glyphs of
// any font the painter has (TrueType, CFF or Type 1) into a PDF document:
// the painter hands out a font's outlines, not its file. Cubic curves are
// approximated by quadratic ones to within a small part of a unit; the file
// has no hinting, as the painter's own PDF writer embeds its fonts.
#include <QByteArray>
#include <QPainterPath>
#include <vector>

struct TOutlineGlyph
{
    quint32 Id = 0;       // the glyph's number in the font; kept in the file
    QPainterPath Outline; // font units, y downwards (as QRawFont gives it)
    double Advance = 0;   // font units
};

// Glyphs in any order, each number once, all below 65,535; glyph 0 is added
// empty when absent. Ascent and Descent (negative below the baseline) in
// font units.
QByteArray TrueTypeFromOutlines(const std::vector<TOutlineGlyph> &Glyphs, int UnitsPerEm, int Ascent, int Descent);
