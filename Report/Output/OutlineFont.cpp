/*
 * Builds a TrueType font in memory from painter outlines. GlyphContours turns an outline into
 * rounded integer points with quadratic curves, GlyphData encodes them as one glyph record, and
 * TrueTypeFromOutlines gathers records, offsets and extremes in one pass over the glyph numbers.
 * The header tables come after that pass because they hold its maxima and minima. The directory
 * and padded tables follow, and the checksum over the finished file comes last. Numbers are
 * written big-endian, as the format demands.
 */
#include "OutlineFont.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// How far (font units) a quadratic piece may stray from the cubic curve it
// stands for.
constexpr double CurveTolerance = 0.25;
// Pieces cut the error by their cube, so 16 hold the tolerance up to a one-piece error of 16 * 16
// * 16 * 0.25 = 1024 units; a wilder curve gets no more pieces.
constexpr int MaxPiecesPerCurve = 16;

class TFontWriter
{
public:
    QByteArray Data;
    void U8(quint32 v) { Data.append(char(v)); }
    void U16(quint32 v)
    {
        Data.append(char(v >> 8));
        Data.append(char(v));
    }
    // Out-of-range values are clamped, not wrapped: 40000 is written as 32767 instead of turning
    // negative.
    void S16(int v) { U16(quint32(quint16(qint16(std::clamp(v, -32768, 32767))))); }
    void U32(quint32 v)
    {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    // The outer % 4 keeps an aligned size as it is: 10 bytes gain 2, 12 gain none.
    void Pad() { Data.append(QByteArray((4 - Data.size() % 4) % 4, '\0')); }
};

// Sums big-endian 32-bit words, wrapping on overflow as the format wants. Bytes past the end count
// as zeros, so a table gives the same sum before and after padding.
quint32 TableCheckSum(const QByteArray &Data)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < Data.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < Data.size() ? quint8(Data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

struct TContourPoint
{
    int X = 0, Y = 0;
    bool On = true;
};

QPointF CubicAt(const QPointF &P0, const QPointF &P1, const QPointF &P2, const QPointF &P3, double T)
{
    const double u = 1 - T;
    return u * u * u * P0 + 3 * u * u * T * P1 + 3 * u * T * T * P2 + T * T * T * P3;
}

// The derivative over the whole curve's T from 0 to 1; a piece covering only part of that range
// must scale it by its share.
QPointF CubicSlope(const QPointF &P0, const QPointF &P1, const QPointF &P2, const QPointF &P3, double T)
{
    const double u = 1 - T;
    return 3 * (u * u * (P1 - P0) + 2 * u * T * (P2 - P1) + T * T * (P3 - P2));
}

// The contours of Outline (y turned upwards) as TrueType points: every
// curve's end on the curve, a quadratic control point off it.
std::vector<std::vector<TContourPoint>> GlyphContours(const QPainterPath &Outline)
{
    std::vector<std::vector<TContourPoint>> contours;
    // Needs a contour already begun. Points are compared after rounding, so a line shorter than
    // the grid leaves no repeated point; control points are kept even when they coincide.
    const auto add = [&contours](const QPointF &p, bool on) {
        TContourPoint point{int(std::lround(p.x())), int(std::lround(-p.y())), on};
        std::vector<TContourPoint> &c = contours.back();
        if (on && !c.empty() && c.back().On && c.back().X == point.X && c.back().Y == point.Y)
            return;
        c.push_back(point);
    };
    QPointF current;
    for (int e = 0; e < Outline.elementCount(); ++e) {
        const QPainterPath::Element element = Outline.elementAt(e);
        if (element.isMoveTo()) {
            contours.emplace_back();
            add(element, true);
        } else if (contours.empty()) {
            continue;
        } else if (element.isLineTo()) {
            add(element, true);
        } else if (element.isCurveTo() && e + 2 < Outline.elementCount()) {
            // QPainterPath stores a cubic as three elements: the first control point here, then
            // the second and the end. Hence the look-ahead and the extra step of two below.
            const QPointF p0 = current, p1 = element, p2 = Outline.elementAt(e + 1), p3 = Outline.elementAt(e + 2);
            // The error of one quadratic falls with the cube of the pieces.
            const QPointF third = p3 - 3 * p2 + 3 * p1 - p0;
            // The distance between the cubic and its single midpoint quadratic. A third difference
            // 300 long gives 14.4 units; 14.4 / 0.25 is about 57.7, whose cube root 3.87 rounds up
            // to 4 pieces. A difference of zero still gets one piece through the clamp.
            const double error = std::hypot(third.x(), third.y()) * std::sqrt(3.0) / 36;
            const int pieces = std::clamp(int(std::ceil(std::cbrt(error / CurveTolerance))), 1, MaxPiecesPerCurve);
            for (int k = 0; k < pieces; ++k) {
                const double a = double(k) / pieces, b = double(k + 1) / pieces;
                const QPointF c0 = CubicAt(p0, p1, p2, p3, a), c3 = CubicAt(p0, p1, p2, p3, b);
                // A cubic's handle is a third of its slope, scaled to the piece's share of T, so
                // c0 to c3 describe the piece as a cubic of its own.
                const QPointF c1 = c0 + (b - a) / 3 * CubicSlope(p0, p1, p2, p3, a);
                const QPointF c2 = c3 - (b - a) / 3 * CubicSlope(p0, p1, p2, p3, b);
                // The mean of the controls suggested by either end, (3 * c1 - c0) / 2 and (3 * c2
                // - c3) / 2. For 0, 2, 4, 6 on one axis it gives (18 - 6) / 4 = 3.
                add((3 * (c1 + c2) - (c0 + c3)) / 4, false);
                add(c3, true);
            }
            e += 2;
            // The pen stands at the curve's end, while element is still its first control point,
            // so the assignment after the branches must be skipped.
            current = p3;
            continue;
        }
        current = element;
    }
    // A contour is closed by itself: its last point repeating the first
    // goes, and one too small to enclose anything goes whole.
    for (std::vector<TContourPoint> &c : contours)
        if (c.size() > 1 && c.back().On && c.back().X == c.front().X && c.back().Y == c.front().Y)
            c.pop_back();
    contours.erase(std::remove_if(contours.begin(), contours.end(), [](const auto &c) { return c.size() < 3; }),
                   contours.end());
    return contours;
}

struct TGlyphBox
{
    // Zeros also stand for a glyph without points, whose left bearing is then written as 0; Empty
    // tells that case from a real box at the origin.
    int XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    bool Empty = true;
};

// A simple glyph: contours, no instructions, every coordinate a 16-bit
// difference from the last.
QByteArray GlyphData(const std::vector<std::vector<TContourPoint>> &Contours, TGlyphBox &Box, int &Points)
{
    TFontWriter w;
    Points = 0;
    Box = TGlyphBox();
    // No bytes at all, not a record of zero contours: two equal offsets in loca mean a glyph
    // without an outline.
    if (Contours.empty())
        return QByteArray();
    for (const auto &c : Contours)
        for (const TContourPoint &p : c) {
            if (Box.Empty) {
                Box = {p.X, p.Y, p.X, p.Y, false};
            } else {
                Box.XMin = std::min(Box.XMin, p.X);
                Box.YMin = std::min(Box.YMin, p.Y);
                Box.XMax = std::max(Box.XMax, p.X);
                Box.YMax = std::max(Box.YMax, p.Y);
            }
            ++Points;
        }
    w.S16(int(Contours.size()));
    w.S16(Box.XMin);
    w.S16(Box.YMin);
    w.S16(Box.XMax);
    w.S16(Box.YMax);
    // Contours are given by the index of their last point, counted through the glyph: 4 and 3
    // points give 3 and 6.
    int end = -1;
    for (const auto &c : Contours) {
        end += int(c.size());
        w.U16(quint32(end));
    }
    w.U16(0); // no instructions
    for (const auto &c : Contours)
        for (const TContourPoint &p : c)
            w.U8(p.On ? 1 : 0);
    // The differences run on across contours, so last is reset only between the x and the y list.
    int last = 0;
    for (const auto &c : Contours)
        for (const TContourPoint &p : c) {
            w.S16(p.X - last);
            last = p.X;
        }
    last = 0;
    for (const auto &c : Contours)
        for (const TContourPoint &p : c) {
            w.S16(p.Y - last);
            last = p.Y;
        }
    w.Pad();
    return w.Data;
}

} // namespace

QByteArray TrueTypeFromOutlines(const std::vector<TOutlineGlyph> &Glyphs, int UnitsPerEm, int Ascent, int Descent)
{
    std::map<quint32, const TOutlineGlyph *> byId;
    // Numbers stop at 65534 so that the count, one more, fits 16 bits. The map sorts the glyphs,
    // and a number given twice keeps its later entry.
    for (const TOutlineGlyph &g : Glyphs)
        if (g.Id < 0xFFFF)
            byId[g.Id] = &g;
    // Glyph numbers are kept, not packed: numbers 3 and 10 make 11 glyphs, the absent ones empty
    // with advance 0.
    const quint32 count = byId.empty() ? 1 : byId.rbegin()->first + 1;

    TFontWriter glyf, loca, hmtx;
    TGlyphBox font;
    int maxPoints = 0, maxContours = 0, maxAdvance = 0, maxExtent = 0;
    int minLeft = 0x7FFF, minRight = 0x7FFF;
    for (quint32 id = 0; id < count; ++id) {
        // The offset is taken before the glyph is appended; the one after the loop closes the last
        // glyph, making count + 1 entries.
        loca.U32(quint32(glyf.Data.size()));
        const auto found = byId.find(id);
        TGlyphBox box;
        int points = 0, advance = 0;
        if (found != byId.end()) {
            const std::vector<std::vector<TContourPoint>> contours = GlyphContours(found->second->Outline);
            glyf.Data += GlyphData(contours, box, points);
            advance = std::clamp(int(std::lround(found->second->Advance)), 0, 0xFFFF);
            maxContours = std::max(maxContours, int(contours.size()));
        }
        maxPoints = std::max(maxPoints, points);
        maxAdvance = std::max(maxAdvance, advance);
        hmtx.U16(quint32(advance));
        hmtx.S16(box.XMin);
        if (!box.Empty) {
            minLeft = std::min(minLeft, box.XMin);
            // Negative when the outline passes the advance: advance 1000 and XMax 1040 give -40.
            minRight = std::min(minRight, advance - box.XMax);
            maxExtent = std::max(maxExtent, box.XMax);
            // Starting from the first real box keeps the default zeros out of the minima;
            // otherwise a lowest YMin of 300 would become 0.
            if (font.Empty)
                font = box;
            font.XMin = std::min(font.XMin, box.XMin);
            font.YMin = std::min(font.YMin, box.YMin);
            font.XMax = std::max(font.XMax, box.XMax);
            font.YMax = std::max(font.YMax, box.YMax);
        }
    }
    loca.U32(quint32(glyf.Data.size()));
    if (minLeft == 0x7FFF)
        minLeft = minRight = 0;

    TFontWriter head;
    head.U32(0x00010000);
    head.U32(0x00010000);
    head.U32(0); // checkSumAdjustment, set below
    head.U32(0x5F0F3CF5);
    head.U16(0x0009);
    head.U16(quint32(UnitsPerEm));
    head.U32(0), head.U32(0), head.U32(0), head.U32(0); // created, modified
    head.S16(font.XMin);
    head.S16(font.YMin);
    head.S16(font.XMax);
    head.S16(font.YMax);
    head.U16(0); // macStyle
    head.U16(8); // lowestRecPPEM
    head.S16(2); // fontDirectionHint
    head.S16(1); // long offsets in loca
    head.S16(0);

    TFontWriter hhea;
    hhea.U32(0x00010000);
    hhea.S16(Ascent);
    hhea.S16(Descent);
    hhea.S16(0);
    hhea.U16(quint32(maxAdvance));
    hhea.S16(minLeft);
    hhea.S16(minRight);
    hhea.S16(maxExtent);
    hhea.S16(1);
    hhea.S16(0);
    hhea.S16(0);
    for (int i = 0; i < 5; ++i)
        hhea.S16(0); // reserved, metricDataFormat
    // hmtx holds a full advance and bearing pair for every glyph, so this number must equal the
    // glyph count.
    hhea.U16(count);

    TFontWriter maxp;
    maxp.U32(0x00010000);
    maxp.U16(count);
    maxp.U16(quint32(maxPoints));
    maxp.U16(quint32(maxContours));
    maxp.U16(0);
    maxp.U16(0);
    maxp.U16(2); // maxZones
    for (int i = 0; i < 8; ++i)
        maxp.U16(0);

    TFontWriter post;
    post.U32(0x00030000);
    post.U32(0);
    // Underline position and thickness follow the em: 2048 units give -204 and 102, the divisions
    // dropping the rest.
    post.S16(-UnitsPerEm / 10);
    post.S16(UnitsPerEm / 20);
    for (int i = 0; i < 5; ++i)
        post.U32(0);

    TFontWriter name;
    name.U16(0);
    name.U16(0);
    name.U16(6);

    // An empty character map: the document names glyphs by number.
    TFontWriter cmap;
    cmap.U16(0);
    cmap.U16(1);
    cmap.U16(3);
    cmap.U16(1);
    cmap.U32(12);
    cmap.U16(4);
    // The subtable's length in bytes, its twelve 16-bit values from the format number on; it must
    // change with them.
    cmap.U16(24);
    cmap.U16(0);
    cmap.U16(2);  // segCountX2
    cmap.U16(2);  // searchRange
    cmap.U16(0);  // entrySelector
    cmap.U16(0);  // rangeShift
    // The closing segment the format requires, from 0xFFFF to 0xFFFF. Its delta of 1 wraps that
    // code to glyph 0.
    cmap.U16(0xFFFF);
    cmap.U16(0);
    cmap.U16(0xFFFF);
    cmap.U16(1);
    cmap.U16(0);

    // Sorted by tag, as readers may search the directory by halves; a new table must go in at its
    // place.
    const std::pair<const char *, QByteArray *> tables[] = {
        {"cmap", &cmap.Data}, {"glyf", &glyf.Data}, {"head", &head.Data}, {"hhea", &hhea.Data}, {"hmtx", &hmtx.Data},
        {"loca", &loca.Data}, {"maxp", &maxp.Data}, {"name", &name.Data}, {"post", &post.Data}};
    const quint32 tableCount = sizeof tables / sizeof tables[0];
    TFontWriter file;
    file.U32(0x00010000);
    file.U16(tableCount);
    // These search values hold for 8 to 15 tables: 8 is the largest power of two within 9, 3 its
    // logarithm, and 9 * 16 - 128 = 16 the rest.
    file.U16(128); // searchRange: 8 tables * 16
    file.U16(3);
    file.U16(tableCount * 16 - 128);
    quint32 offset = 12 + 16 * tableCount;
    qsizetype headAt = 0;
    for (const auto &[tag, data] : tables) {
        file.Data.append(tag, 4);
        file.U32(TableCheckSum(*data));
        if (data == &head.Data)
            headAt = offset;
        file.U32(offset);
        file.U32(quint32(data->size()));
        // The directory states the unpadded length, but the next table starts at a multiple of
        // four, 56 bytes on for 54. This must match the Pad calls below, and does since the first
        // offset, 156, is itself such a multiple.
        offset += (quint32(data->size()) + 3) & ~3u;
    }
    for (const auto &[tag, data] : tables) {
        file.Data.append(*data);
        file.Pad();
    }
    // Summed while the field in head is still zero, and stored eight bytes into that table, after
    // its two leading 32-bit values. The directory's checksum for head also stays the one taken
    // with zero there.
    const quint32 adjustment = 0xB1B0AFBAu - TableCheckSum(file.Data);
    for (int k = 0; k < 4; ++k)
        file.Data[headAt + 8 + k] = char(adjustment >> (24 - 8 * k));
    return file.Data;
}
