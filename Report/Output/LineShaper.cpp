#include "LineShaper.h"
#include "LineBreaks.h"
#include "PDFGlyphLayer.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace {

// A character of the table this path may take: printable, not a soft
// hyphen (which the layout hides or shows by its place), no zero-width or
// direction mark and no line or paragraph separator.
bool Candidate(char16_t c)
{
    if (c >= 0x2000)
        return !(c >= 0x200B && c <= 0x200F) && c != 0x2028 && c != 0x2029;
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c != 0xAD);
}

// An ideographic space, a blank of its own width: left to the layout, as
// are the marks of those blocks (Cyrillic's combining marks, the kana's
// voicing marks), which the layout places on the character before.
constexpr char16_t IdeographicSpace = 0x3000;

bool IsBlank(QChar c)
{
    return c.isSpace();
}

// A position of the layout in 1/64 units (the layout's own unit), false
// when it is not one.
bool Fixed(double value, int &fixed)
{
    const double scaled = value * 64;
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e9 || scaled != std::floor(scaled))
        return false;
    fixed = int(scaled);
    return true;
}

// What the layout makes of a position in device units: 1/64 units, the
// fraction cut off.
int ToFixed(double value)
{
    return int(value * 64.0);
}

} // namespace

TLineShaper::TLineShaper(const QFont &Font, QPaintDevice *Device)
    : FFont(Font), FDevice(Device), FChars(TableSize), FPairRows(DenseEnd)
{
    FChars.reserve(size_t(TableSize) + MaxOthers);
    for (int c = 0; c < TableSize; ++c)
        if (!Candidate(c < LatinEnd ? char16_t(c) : c < TableSize - 1 ? char16_t(PunctuationStart + c - LatinEnd) : Euro))
            FChars[size_t(c)].State = TChar::NotSimple;
}

int TLineShaper::OtherIndex(char16_t C)
{
    if (FOthers.empty())
        FOthers.resize(0x10000);
    int &known = FOthers[C];
    if (known > 0)
        return known;
    if (FChars.size() >= size_t(TableSize) + MaxOthers)
        return -1;
    known = int(FChars.size());
    FChars.emplace_back();
    if (C == IdeographicSpace || QChar::isMark(C))
        FChars.back().State = TChar::NotSimple;
    return known;
}

int &TLineShaper::PairOf(int A, int B)
{
    if (A < DenseEnd && B < DenseEnd) {
        std::unique_ptr<int[]> &row = FPairRows[size_t(A)];
        if (!row) {
            row = std::make_unique_for_overwrite<int[]>(size_t(DenseEnd));
            std::fill_n(row.get(), DenseEnd, PairUnknown);
        }
        return row[B];
    }
    auto pair = FOtherPairs.find(OtherPair(A, B));
    if (pair == FOtherPairs.end())
        pair = FOtherPairs.insert(OtherPair(A, B), PairUnknown);
    return *pair;
}

TLineShaper::~TLineShaper() = default;

bool TLineShaper::LayOut(QStringView Text, TShaped &Line, int *Ascent, int *Descent, bool Ligatures)
{
    QTextLayout layout(Text.toString(), FFont, FDevice);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Trailing blanks count in the advance, as the font's metrics count them.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return false;
    }
    line.setLineWidth(1e6);
    layout.endLayout();
    // One run of glyphs a font, in the order of the text (no run is right
    // to left).
    const QList<QGlyphRun> runs = line.glyphRuns();
    if (runs.isEmpty())
        return false;
    int ascent = 0, descent = 0, width = 0;
    if (!Fixed(line.ascent(), ascent) || !Fixed(line.descent(), descent) || !Fixed(line.horizontalAdvance(), width))
        return false;
    Line.Glyphs.clear();
    Line.X.clear();
    Line.Fonts.clear();
    for (const QGlyphRun &run : runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        if (run.isRightToLeft() || glyphs.isEmpty() || positions.size() != glyphs.size())
            return false;
        const QRawFont raw = run.rawFont();
        const auto known = std::find(FRawFonts.begin(), FRawFonts.end(), raw);
        if (known == FRawFonts.end() && FRawFonts.size() >= MaxFonts)
            return false;
        const quint8 font = quint8(known - FRawFonts.begin());
        if (known == FRawFonts.end())
            FRawFonts.push_back(raw);
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            int x = 0, y = 0;
            // Glyph 0: no font of the layout holds the character.
            if (glyphs[i] == 0 || !Fixed(positions[i].x(), x) || !Fixed(positions[i].y(), y) || y != ascent
                || (!Line.X.isEmpty() && x < Line.X.back()))
                return false;
            Line.Glyphs.append(glyphs[i]);
            Line.X.append(x);
            Line.Fonts.append(font);
        }
    }
    if (Ligatures ? Line.Glyphs.size() > Text.size() : Line.Glyphs.size() != Text.size())
        return false;
    if (Line.X.front() != 0 || width < Line.X.back())
        return false;
    Line.Width = width;
    // The line's height is the font's: every line of one font has it.
    if (FAscent < 0) {
        FAscent = ascent;
        FDescent = descent;
    }
    // A line of glyphs of one font gives that font's height; a line of
    // several, the greatest of their heights.
    const quint8 font = Line.Fonts.front();
    if (std::all_of(Line.Fonts.begin(), Line.Fonts.end(), [font](quint8 f) { return f == font; })) {
        if (FHeights.size() <= font)
            FHeights.resize(size_t(font) + 1, {-1, -1});
        if (FHeights[font].first < 0)
            FHeights[font] = {ascent, descent};
    }
    if (Ascent)
        *Ascent = ascent;
    if (Descent)
        *Descent = descent;
    return true;
}

TLineShaper::TChar &TLineShaper::LearnChar(QChar Q)
{
    TChar &c = Char(Q.unicode());
    if (c.State != TChar::Unknown)
        return c;
    // Its glyph and its advance when nothing follows, from a layout of its own.
    TShaped alone;
    if (LayOut(QStringView(&Q, 1), alone) && alone.Glyphs.size() == 1) {
        c.Glyph = alone.Glyphs.front();
        c.Font = alone.Fonts.front();
        c.Last = alone.Width;
        c.State = TChar::Simple;
    } else {
        c.State = TChar::NotSimple;
    }
    return c;
}

void TLineShaper::LearnPairs(QStringView Text)
{
    TShaped line;
    for (const QChar q : Text)
        LearnChar(q);
    bool pairsSimple = true;
    for (qsizetype i = 0; i + 1 < Text.size(); ++i) {
        const char16_t a = Text[i].unicode(), b = Text[i + 1].unicode();
        int &pair = Pair(a, b);
        if (pair == PairUnknown && Char(a).State == TChar::Simple && Char(b).State == TChar::Simple) {
            // Two glyphs, each the character's own; one glyph: a ligature;
            // otherwise the pair is not simple.
            if (LayOut(Text.mid(i, 2), line) && line.Glyphs.size() == 2 && line.Glyphs[0] == Char(a).Glyph
                && line.Fonts[0] == Char(a).Font && line.Glyphs[1] == Char(b).Glyph
                && line.Fonts[1] == Char(b).Font && line.Width - line.X[1] == Char(b).Last)
                pair = line.X[1];
            else if (LayOut(Text.mid(i, 2), line, nullptr, nullptr, true) && line.Glyphs.size() == 1)
                pair = PairLigature;
            else
                pair = PairNotSimple;
        }
        pairsSimple = pairsSimple && pair != PairNotSimple && pair != PairLigature && Char(a).State == TChar::Simple
                      && Char(b).State == TChar::Simple;
    }
    // The layout of the whole differs from what its pairs add up to (a
    // ligature of three characters, a placement by a wider context): none
    // of its pairs is taken alone again.
    if (pairsSimple)
        for (qsizetype i = 0; i + 1 < Text.size(); ++i)
            Pair(Text[i].unicode(), Text[i + 1].unicode()) = PairNotSimple;
}

bool TLineShaper::Height(const TShaped &Line, int &Ascent, int &Descent) const
{
    Ascent = Descent = 0;
    quint8 last = 0xFF;
    for (const quint8 font : Line.Fonts) {
        if (font == last)
            continue;
        last = font;
        if (FHeights.size() <= font || FHeights[font].first < 0)
            return false;
        Ascent = std::max(Ascent, FHeights[font].first);
        Descent = std::max(Descent, FHeights[font].second);
    }
    return true;
}

bool TLineShaper::Learn(QStringView Text, TShaped *Line)
{
    TShaped line;
    int ascent = 0, descent = 0;
    if (!LayOut(Text, line, &ascent, &descent)) {
        LearnPairs(Text);
        return false;
    }
    int lineAscent = 0, lineDescent = 0;
    bool same = Height(line, lineAscent, lineDescent) && ascent == lineAscent && descent == lineDescent;
    // What the layout did must be what the pairs it holds add up to: a
    // character or pair placed otherwise than before is not taken again.
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        TChar &c = LearnChar(Text[i]);
        const int last = i + 1 < n ? -1 : line.Width - line.X[i];
        if (c.State != TChar::Simple || c.Glyph != line.Glyphs[i] || c.Font != line.Fonts[i]
            || (last >= 0 && last != c.Last)) {
            c.State = TChar::NotSimple;
            same = false;
        }
        if (i + 1 < n) {
            int &pair = Pair(Text[i].unicode(), Text[i + 1].unicode());
            const int advance = line.X[i + 1] - line.X[i];
            if (pair == PairUnknown)
                pair = advance;
            else if (pair != advance) {
                pair = PairNotSimple;
                same = false;
            }
        }
    }
    if (Line)
        *Line = line;
    return same;
}

const TLineShaper::TShaped *TLineShaper::Word(QStringView Segment)
{
    const QString key = Segment.toString();
    auto known = FWords.find(key);
    if (known == FWords.end()) {
        std::optional<TShaped> word(std::in_place);
        if (!LayOut(Segment, *word, nullptr, nullptr, true))
            word.reset();
        // Long texts of many words seldom come again: kept up to a bound.
        if (FWords.size() >= MaxWords)
            FWords.clear();
        known = FWords.insert(key, std::move(word));
    }
    return known->has_value() ? &**known : nullptr;
}

qsizetype TLineShaper::WordEnd(QStringView Text, qsizetype From, bool &Ligature)
{
    const qsizetype n = Text.size();
    qsizetype end = From;
    Ligature = false;
    while (end < n && Text[end] != u' ') {
        if (end + 1 < n && Text[end + 1] != u' ')
            Ligature = Ligature || Pair(Text[end].unicode(), Text[end + 1].unicode()) == PairLigature;
        ++end;
    }
    return end;
}

const TLineShaper::TShaped *TLineShaper::BlankedWord(QStringView Text, qsizetype From, qsizetype End)
{
    const bool before = From > 0, after = End < Text.size();
    const TShaped *word = Word(Text.mid(From - before, End - From + before + after));
    const TChar &blank = Char(u' ');
    if (!word || word->Glyphs.size() < 1 + before + after
        || (before && (word->Glyphs.front() != blank.Glyph || word->Fonts.front() != blank.Font))
        || (after && (word->Glyphs.back() != blank.Glyph || word->Fonts.back() != blank.Font)))
        return nullptr;
    return word;
}

bool TLineShaper::Shape(QStringView Text, TShaped &Line)
{
    const qsizetype n = Text.size();
    if (n == 0)
        return false;
    // Most lines: every character simple, every pair known and none of
    // them a ligature. Their glyphs and places are written in one pass;
    // anything else goes the way below from the start.
    const char16_t *text = Text.utf16();
    bool plain = FAscent >= 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int index = Index(text[i]);
        if (index < 0 || FChars[size_t(index)].State == TChar::NotSimple)
            return false;
        if (plain) {
            const int next = i + 1 < n ? Index(text[i + 1]) : -1;
            const int pair = next >= 0 ? PairAt(index, next) : 0;
            plain = FChars[size_t(index)].State == TChar::Simple && pair != PairUnknown && pair != PairNotSimple
                    && pair != PairLigature;
        }
    }
    Line.Glyphs.clear();
    Line.X.clear();
    Line.Fonts.clear();
    if (plain) {
        Line.Glyphs.resize(n);
        Line.X.resize(n);
        Line.Fonts.resize(n);
        int at = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const int index = Index(text[i]);
            Line.Glyphs[i] = FChars[size_t(index)].Glyph;
            Line.Fonts[i] = FChars[size_t(index)].Font;
            Line.X[i] = at;
            at += i + 1 < n ? PairAt(index, Index(text[i + 1])) : FChars[size_t(index)].Last;
        }
        Line.Width = at;
        return true;
    }
    int x = 0;
    for (qsizetype i = 0; i < n;) {
        const TChar &c = Char(Text[i].unicode());
        if (c.State != TChar::Simple)
            return Learn(Text, &Line);
        // A word with a ligature: its glyphs as the layout of the word with
        // the blanks around it placed them. The blank before it is placed
        // already; the blank after it follows from there.
        if (Text[i] != u' ' && (i == 0 || Text[i - 1] == u' ')) {
            bool ligature = false;
            const qsizetype end = WordEnd(Text, i, ligature);
            if (ligature) {
                const bool before = i > 0, after = end < n;
                if ((before || after) && Char(u' ').State != TChar::Simple)
                    return Learn(Text, &Line);
                for (qsizetype k = i; k < end; ++k)
                    if (Char(Text[k].unicode()).State != TChar::Simple)
                        return Learn(Text, &Line);
                const TShaped *word = BlankedWord(Text, i, end);
                if (!word)
                    return false;
                const int base = before ? Line.X.back() : x;
                const qsizetype glyphs = word->Glyphs.size();
                for (qsizetype k = before; k < glyphs - after; ++k) {
                    Line.Glyphs.append(word->Glyphs[k]);
                    Line.Fonts.append(word->Fonts[k]);
                    Line.X.append(base + word->X[k]);
                }
                x = base + (after ? word->X[glyphs - 1] : word->Width);
                i = end;
                continue;
            }
        }
        Line.Glyphs.append(c.Glyph);
        Line.Fonts.append(c.Font);
        Line.X.append(x);
        const int advance = i + 1 < n ? Pair(Text[i].unicode(), Text[i + 1].unicode()) : c.Last;
        if (advance == PairNotSimple || advance == PairLigature)
            return false;
        if (advance == PairUnknown)
            return Learn(Text, &Line);
        x += advance;
        ++i;
    }
    Line.Width = x;
    return FAscent >= 0 || Learn(Text, &Line);
}

bool TLineShaper::Advance(QStringView Text, double &Width)
{
    // Most texts: every character simple and every pair known and none a
    // ligature, so that Shape would only add up the advances. Added up
    // here without placing the glyphs; anything else goes through Shape.
    const qsizetype n = Text.size();
    if (n > 0 && FAscent >= 0) {
        const char16_t *text = Text.utf16();
        int x = 0;
        int index = Index(text[0]);
        qsizetype i = 0;
        for (; index >= 0 && FChars[size_t(index)].State == TChar::Simple; ++i) {
            if (i + 1 == n) {
                Width = (x + FChars[size_t(index)].Last) / 64.0;
                return true;
            }
            const int next = Index(text[i + 1]);
            if (next < 0)
                break;
            const int pair = PairAt(index, next);
            if (pair == PairUnknown || pair == PairNotSimple || pair == PairLigature)
                break;
            x += pair;
            index = next;
        }
    }
    TShaped line;
    if (!Shape(Text, line))
        return false;
    Width = line.Width / 64.0;
    return true;
}

bool TLineShaper::Draw(QPainter &Painter, const QRectF &Rect, int Flags, const QString &Text, const QRectF *Clip)
{
    if (Clip && !FLayer)
        return false;
    const int horizontal = Flags & Qt::AlignHorizontal_Mask;
    const bool wrap = Flags & Qt::TextWordWrap;
    if ((Flags & ~int(Qt::AlignHorizontal_Mask | Qt::TextWordWrap)) != Qt::AlignVCenter
        || (horizontal != Qt::AlignLeft && horizontal != Qt::AlignRight))
        return false;
    // An empty text draws nothing.
    if (Text.isEmpty())
        return true;
    // Blanks at the end move a right-aligned text and do not count in a
    // wrapped one: left to the layout.
    if ((horizontal == Qt::AlignRight || wrap) && IsBlank(Text.back()))
        return false;
    // The painter draws a line of several scripts as one text item a
    // script, each item its own text object of the page: without a layer,
    // such lines are left to it so that its pages stay as they were.
    if (!FLayer)
        for (const QChar q : Text)
            if (Index(q.unicode()) >= TableSize)
                return false;
    TShaped line;
    if (!Shape(Text, line))
        return false;
    // As the painter's text drawing places one line: centred vertically on
    // the line's height, at the right edge by its advance, and clipped to
    // the rectangle when it overflows (which this path leaves to it).
    const double width = line.Width / 64.0;
    int ascent = 0, descent = 0;
    if (!Height(line, ascent, descent))
        return false;
    const double height = (ascent + descent) / 64.0;
    const double yoff = (Rect.height() - height) / 2;
    const double xoff = horizontal == Qt::AlignRight ? Rect.width() - width : 0;
    // The painter clips a line that overflows its rectangle to it (the lines
    // of a wrapped cell are as high as the line spacing, which may be less
    // than the font's height): the layer can do the same, the painter's
    // glyph drawing cannot.
    const bool clipped = !Rect.contains(QRectF(Rect.x() + xoff, Rect.y() + yoff, width, height));
    if (clipped && !FLayer)
        return false;
    // Wrapping also weighs the last glyph's overhang: a text that fits with
    // less than a unit to spare is left to it.
    if (wrap && width > Rect.width() - 1)
        return false;
    const int x0 = ToFixed(Rect.x() + xoff);
    const int baseline = ToFixed(Rect.y() + yoff) + ascent;
    // The runs of glyphs of one font each: [start, end) of the glyphs, the
    // same characters of the text (a line of several fonts holds no
    // ligature).
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 4> runs;
    for (qsizetype i = 0; i < line.Glyphs.size(); ++i)
        if (runs.isEmpty() || line.Fonts[i] != line.Fonts[runs.back().first])
            runs.append({i, i + 1});
        else
            runs.back().second = i + 1;
    if (runs.size() > 1 && line.Glyphs.size() != Text.size())
        return false;
    const QStringView text(Text);
    if (FLayer) {
        QVarLengthArray<double, 64> x(line.X.size());
        for (qsizetype i = 0; i < line.X.size(); ++i)
            x[i] = (x0 + line.X[i]) / 64.0;
        const QRectF *clip = Clip ? Clip : clipped ? &Rect : nullptr;
        if (runs.size() == 1) {
            if (FLayer->Add(Painter, FFont, FRawFonts[line.Fonts.front()], line.Glyphs.constData(), x.constData(),
                            line.Glyphs.size(), baseline / 64.0, Text, clip))
                return true;
        } else {
            // The layer takes the whole line or none of it.
            bool takes = true;
            for (const auto &[from, to] : runs)
                takes = takes
                        && FLayer->Takes(Painter, FFont, FRawFonts[line.Fonts[from]], line.Glyphs.constData() + from,
                                         to - from, text.mid(from, to - from));
            if (takes) {
                for (const auto &[from, to] : runs)
                    FLayer->Add(Painter, FFont, FRawFonts[line.Fonts[from]], line.Glyphs.constData() + from,
                                x.constData() + from, to - from, baseline / 64.0, text.mid(from, to - from), clip);
                return true;
            }
        }
        if (clipped || Clip)
            return false;
    }
    for (const auto &[from, to] : runs) {
        QList<quint32> glyphs(line.Glyphs.begin() + from, line.Glyphs.begin() + to);
        QList<QPointF> positions;
        positions.reserve(to - from);
        for (qsizetype i = from; i < to; ++i)
            positions.append(QPointF((x0 + line.X[i]) / 64.0, baseline / 64.0));
        QGlyphRun run;
        run.setRawFont(FRawFonts[line.Fonts[from]]);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        Painter.drawGlyphRun(QPointF(0, 0), run);
    }
    return true;
}
