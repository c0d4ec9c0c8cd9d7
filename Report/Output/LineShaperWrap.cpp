// Breaking a text into lines and eliding it from the kept advances, as the
// text layout does it: the long texts of a report (a message's body, long
// file names, address lists) are wrapped into a few lines of a cell, and
// laying each one out shapes the whole start of the text again.
//
// The rules followed are those of QTextLine's line breaking in the wrap mode
// QTextOption::WrapAtWordBoundaryOrAnywhere, with no tabs, soft hyphens,
// objects or right-to-left text (none of which takes this path):
// - a line takes a word (up to the next break opportunity or blank) whole
//   when the line with it (and the blanks before it, and the overhang of
//   the word's last glyph when it may reach past the line's end) is no
//   wider than the line, or when the line is still empty;
// - blanks at a line's end stay on it and do not count in its width; a run
//   of blanks wider than the line ends the line;
// - a hard break ends the line;
// - a line wider than the line width (a word longer than the line) is laid
//   out again breaking at any character.
#include "LineShaper.h"
#include "LineBreaks.h"

#include <QFontMetricsF>
#include <algorithm>

namespace {

constexpr char16_t Separator = 0x2028;
// Right bearings taken are never above 0. A cluster's is OwnGlyph (the
// character's own glyph: learnt when a line needs it) or NotComputed (a
// ligature's glyph, not known here); while a line is fitted, the bearing
// is NotComputed until the layout would compute it, and Unknown where it
// is a ligature's.
constexpr int NotComputed = 1;
constexpr int OwnGlyph = 2;
constexpr int Unknown = 3;
// Longer paragraphs are left to the layout, which may cut them into items.
constexpr qsizetype MaxParagraph = 2000;

template <typename T, qsizetype Prealloc>
void Fill(QVarLengthArray<T, Prealloc> &array, qsizetype size, T value)
{
    array.resize(size);
    std::fill(array.begin(), array.end(), value);
}

} // namespace

struct TLineShaper::TClusters
{
    QVarLengthArray<int, 512> Advance;
    QVarLengthArray<int, 512> Bearing; // OwnGlyph, or NotComputed for a ligature
    QVarLengthArray<bool, 512> Start;
    QVarLengthArray<bool, 512> Break; // a line may break before the character
    qsizetype Done = 0; // the characters of the paragraphs computed
};

struct TLineShaper::TFit
{
    qsizetype Length = 0, Trailing = 0;
};

int TLineShaper::RightBearing(char16_t C)
{
    TChar &c = Char(C);
    if (c.RightBearing == NotComputed) {
        // As the layout takes it: cut to 1/64 units, only an overhang.
        const QFontMetricsF metrics(FFont);
        c.RightBearing = std::min(0, int(metrics.rightBearing(QChar(C)) * 64));
    }
    return c.RightBearing;
}

bool TLineShaper::ParagraphClusters(QStringView Text, qsizetype Offset, TClusters &Out)
{
    const qsizetype n = Text.size();
    if (n > MaxParagraph)
        return false;
    // Each character's table index, then each pair's advance, looked up once.
    QVarLengthArray<int, 512> indices(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar q = Text[i];
        const int index = Index(q.unicode());
        if (index < 0)
            return false;
        const TChar &c = FChars[size_t(index)];
        if (c.State != TChar::Simple && (c.State != TChar::Unknown || LearnChar(q).State != TChar::Simple))
            return false;
        indices[i] = index;
    }
    QVarLengthArray<int, 512> pairs(n);
    const auto lookUp = [&] {
        bool known = true;
        for (qsizetype i = 0; i + 1 < n; ++i) {
            pairs[i] = PairAt(indices[i], indices[i + 1]);
            known = known && pairs[i] != PairUnknown;
        }
        return known;
    };
    if (!lookUp()) {
        Learn(Text, nullptr);
        lookUp();
    }
    bool ligature = false;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const int pair = pairs[i];
        if (pair == PairUnknown || pair == PairNotSimple)
            return false;
        ligature = ligature || pair == PairLigature;
    }
    if (!ligature) {
        // No two characters make one glyph: each character is a cluster of
        // its own glyph, its advance the pair's (the last one's own).
        for (qsizetype i = 0; i + 1 < n; ++i) {
            Out.Advance[Offset + i] = pairs[i];
            Out.Bearing[Offset + i] = OwnGlyph;
        }
        if (n > 0) {
            Out.Advance[Offset + n - 1] = FChars[size_t(indices[n - 1])].Last;
            Out.Bearing[Offset + n - 1] = OwnGlyph;
        }
        return true;
    }
    for (qsizetype i = 0; i < n;) {
        const qsizetype at = Offset + i;
        // A word with a ligature: its clusters and advances as the layout of
        // the word with the blanks around it placed them.
        if (Text[i] != u' ' && (i == 0 || Text[i - 1] == u' ')) {
            bool ligature = false;
            const qsizetype end = WordEnd(Text, i, ligature);
            if (ligature) {
                const bool before = i > 0, after = end < n;
                if ((before || after) && Char(u' ').State != TChar::Simple)
                    return false;
                const TShaped *word = BlankedWord(Text, i, end);
                if (!word)
                    return false;
                // Each glyph is a character's own, or a ligature of it and
                // the next ones up to the one whose own glyph comes next.
                const qsizetype glyphs = word->Glyphs.size(), last = glyphs - after;
                if (before)
                    Out.Advance[at - 1] = word->X[1];
                qsizetype k = i;
                for (qsizetype g = before; g < last; ++g) {
                    if (k >= end)
                        return false;
                    qsizetype length = 1;
                    if (word->Glyphs[g] != Char(Text[k].unicode()).Glyph) {
                        length = g + 1 == last ? end - k : 2;
                        while (g + 1 < last && k + length < end
                               && Char(Text[k + length].unicode()).Glyph != word->Glyphs[g + 1])
                            ++length;
                        if (length < 2 || k + length > end)
                            return false;
                    }
                    const qsizetype pos = Offset + k;
                    Out.Advance[pos] = (g + 1 < glyphs ? word->X[g + 1] : word->Width) - word->X[g];
                    Out.Bearing[pos] = length == 1 ? OwnGlyph : NotComputed;
                    for (qsizetype j = 1; j < length; ++j)
                        Out.Start[pos + j] = false;
                    k += length;
                }
                if (k != end)
                    return false;
                i = end;
                continue;
            }
        }
        Out.Advance[at] = i + 1 < n ? Pair(Text[i].unicode(), Text[i + 1].unicode()) : Char(Text[i].unicode()).Last;
        Out.Bearing[at] = OwnGlyph;
        ++i;
    }
    return true;
}

bool TLineShaper::Clusters(QStringView Text, TClusters &Out, qsizetype At)
{
    // Measured as the layout measures without a device.
    if (FDevice)
        return false;
    const qsizetype n = Text.size();
    if (Out.Advance.size() != n) {
        Fill(Out.Advance, n, 0);
        Fill(Out.Bearing, n, NotComputed);
        Fill(Out.Start, n, true);
        Out.Done = 0;
    }
    // Paragraph after paragraph, up to the one holding At.
    while (Out.Done <= At && Out.Done < n) {
        qsizetype end = Out.Done;
        while (end < n && Text[end] != Separator)
            ++end;
        if (end > Out.Done && !ParagraphClusters(Text.mid(Out.Done, end - Out.Done), Out.Done, Out))
            return false;
        Out.Done = end + 1;
    }
    if (FMinRightBearing == NotComputed)
        FMinRightBearing = std::min(0, int(QFontMetricsF(FFont).minRightBearing() * 64));
    return true;
}

bool TLineShaper::FitLine(QStringView Text, const TClusters &C, qsizetype From, int Width, bool Anywhere, TFit &Fit)
{
    const qsizetype n = Text.size();
    Fit = TFit();
    if (From >= n)
        return true;
    // The overhang of the glyph of the cluster holding the character;
    // Unknown for a ligature's glyph.
    const auto bearing = [&](qsizetype at) {
        while (at > 0 && !C.Start[at])
            --at;
        const int b = C.Bearing[at];
        return b == OwnGlyph ? RightBearing(Text[at].unicode()) : Unknown;
    };
    int lineWidth = 0, wordWidth = 0, blankWidth = 0;
    qsizetype lineLength = 0, wordLength = 0, blankLength = 0;
    int rightBearing = NotComputed;
    qsizetype previousGlyph = -1; // a character of the glyph before the word
    bool blankOrBreak = false;
    const auto overhang = [&] { return rightBearing == NotComputed || rightBearing == Unknown ? 0 : -rightBearing; };
    const auto newWidth = [&] { return lineWidth + wordWidth + blankWidth + overhang(); };
    // The word and the blanks before it join the line unless the line holds
    // something and they would make it too wide.
    const auto full = [&] {
        if (lineLength && newWidth() > Width)
            return true;
        lineWidth += wordWidth + blankWidth;
        lineLength += wordLength + blankLength;
        wordWidth = blankWidth = 0;
        wordLength = blankLength = 0;
        return false;
    };
    qsizetype pos = From;
    // The end of the paragraph holding pos: looked for again only once pos
    // has passed it.
    qsizetype itemEnd = -1;
    while (pos < n) {
        rightBearing = NotComputed;
        if (itemEnd < pos) {
            itemEnd = pos;
            while (itemEnd < n && Text[itemEnd] != Separator)
                ++itemEnd;
        }
        if (Text[pos] == Separator) {
            // Ends the line.
            blankOrBreak = true;
            ++wordLength;
            if (previousGlyph >= 0)
                rightBearing = bearing(previousGlyph);
            lineWidth += wordWidth;
            lineLength += wordLength;
            goto found;
        }
        if (Text[pos] == u' ') {
            blankOrBreak = true;
            while (pos < itemEnd && Text[pos] == u' ') {
                blankWidth += C.Advance[pos];
                ++blankLength;
                ++pos;
            }
            if (blankWidth > Width) {
                blankWidth = Width;
                goto found;
            }
            continue;
        }
        {
            blankOrBreak = false;
            // At a paragraph's start the layout takes the word's own first glyph.
            previousGlyph = pos == 0 ? -1 : Text[pos - 1] == Separator ? pos : pos - 1;
            bool atBreak = false;
            do {
                wordWidth += C.Advance[pos];
                do {
                    ++pos;
                    ++wordLength;
                } while (pos < itemEnd && !C.Start[pos]);
                if (pos >= n || Text[pos] == u' ' || Text[pos] == Separator || C.Break[pos]) {
                    atBreak = true;
                    break;
                }
                if (Anywhere)
                    break;
            } while (pos < itemEnd);
            if (atBreak || Anywhere) {
                const int previous = rightBearing;
                // The overhang counts where the font's largest one could
                // reach past the line's end.
                if (newWidth() - FMinRightBearing > Width) {
                    rightBearing = bearing(pos - 1);
                    if (rightBearing == Unknown)
                        return false;
                }
                if (full()) {
                    if (previous != NotComputed)
                        rightBearing = previous;
                    else if (previousGlyph >= 0)
                        rightBearing = bearing(previousGlyph);
                    goto found;
                }
            }
            previousGlyph = pos - 1;
        }
    }
    full();
found:
    if (rightBearing == NotComputed && !blankOrBreak)
        rightBearing = bearing(pos - 1);
    int textWidth = lineWidth + overhang();
    if (lineLength == 0) {
        textWidth += wordWidth;
        lineLength += wordLength;
    }
    // An overhang not known matters only where the largest could.
    if (rightBearing == Unknown && textWidth - FMinRightBearing > Width)
        return false;
    if (!Anywhere && textWidth > Width)
        return FitLine(Text, C, From, Width, true, Fit);
    Fit.Length = lineLength;
    Fit.Trailing = blankLength;
    return true;
}

bool TLineShaper::Wrap(QStringView Text, double Width, int MaxLines, QVarLengthArray<TLineSpan, 8> &Lines)
{
    Lines.clear();
    // Lines are measured as the layout measures without a device (Clusters).
    if (FDevice)
        return false;
    // The paragraphs are taken as the lines reach them: those after the
    // last line shown are not.
    TClusters clusters;
    const qsizetype n = Text.size();
    clusters.Break.resize(n + 1);
    if (!FBreaks)
        FBreaks = std::make_unique<TLineBreaks>();
    FBreaks->Find(Text, clusters.Break.data());
    // As QTextLine::setLineWidth takes the width.
    const int width = int(std::clamp(Width, 0.0, 1e7) * 64);
    qsizetype from = 0, lastLength = 0;
    while (Lines.size() < MaxLines) {
        // After the last line only a line separator at the end opens another.
        if (!Lines.isEmpty() && from >= n && (lastLength == 0 || Text[n - 1] != Separator))
            break;
        TFit fit;
        // (Every line takes at least one character; none would be a fault.)
        if (!Clusters(Text, clusters, from) || !FitLine(Text, clusters, from, width, false, fit)
            || (from < n && fit.Length + fit.Trailing <= 0))
            return false;
        Lines.append({from, fit.Length + fit.Trailing});
        from += fit.Length + fit.Trailing;
        lastLength = fit.Length;
    }
    return true;
}

bool TLineShaper::ElideRight(QStringView Text, double Width, QString &Elided)
{
    TClusters clusters;
    if (Text.contains(Separator) || !Clusters(Text, clusters, Text.size()))
        return false;
    const qsizetype n = Text.size();
    const int width = int(Width * 64);
    int total = 0;
    for (const int advance : clusters.Advance)
        total += advance;
    if (total <= width || n <= 1) {
        Elided = Text.toString();
        return true;
    }
    // The ellipsis of the font itself, at its own advance.
    const TChar &ellipsis = LearnChar(QChar(u'\u2026'));
    if (ellipsis.State != TChar::Simple)
        return false;
    const int room = width - ellipsis.Last;
    if (room < 0) {
        Elided.clear();
        return true;
    }
    // Characters are kept while the width up to and with each is below the
    // room; a ligature counts whole with its first character.
    int sum = 0;
    qsizetype pos = 0, next = 0;
    do {
        pos = next++;
        sum += clusters.Advance[pos];
    } while (next < n && sum < room);
    Elided = Text.left(pos).toString() + QChar(u'\u2026');
    return true;
}
