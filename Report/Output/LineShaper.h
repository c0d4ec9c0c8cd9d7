#pragma once
// One line of plain text in one font, shaped without a text layout where
// that gives what the layout gives: most cells of a report hold names,
// addresses, dates and numbers in Latin letters, and laying each one out
// (itemizing, shaping, breaking) again and again costs more than the rest
// of the report. The glyph of each character and the advance of each
// character before the next one (kerning included) are learnt from the
// layout of the first texts that hold them, then added up.
//
// Cyrillic text and Japanese text (kana, the CJK ideographs, their
// punctuation and full-width forms) take the same path: each character's
// glyph and the font the layout took it from (the report's font, or the
// fallback font that holds the script) are learnt once, so that the
// fallback is searched for once a script and the pairs added up as for
// Latin text. A line of glyphs of several fonts is drawn as one run each.
//
// A word in which the font joins characters into one glyph (a ligature such
// as "fi" or "ffi") is laid out once with the blanks around it and kept
// whole. A text is left to the layout (the functions answer false) when it
// holds a character outside those blocks, a control character, a tab or
// a soft hyphen, a character no font of the layout holds, a line whose
// height is not the greatest of its fonts' heights, or a pair the layout
// once placed differently from another time.
// Leading blanks are glyphs like any other (the lines of a message's body
// often begin with one). Marks, other scripts and right-to-left text never
// take this path.
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <memory>
#include <optional>
#include <vector>

class QPaintDevice;
class QPainter;
class QRectF;
class TLineBreaks;
class TPDFGlyphLayer;

class TLineShaper
{
public:
    // Device: the device the text is drawn on (its font resolution), none
    // for measuring as QFontMetricsF(Font) measures.
    explicit TLineShaper(const QFont &Font, QPaintDevice *Device = nullptr);
    ~TLineShaper();
    TLineShaper(const TLineShaper &) = delete;
    TLineShaper &operator=(const TLineShaper &) = delete;

    // What QFontMetricsF(Font).horizontalAdvance(Text) gives (Device none).
    bool Advance(QStringView Text, double &Width);
    // Draws Text as Painter.drawText(Rect, Flags, Text) draws it with this
    // font set on the painter, glyph for glyph at the same positions. Flags:
    // Qt::AlignLeft or Qt::AlignRight with Qt::AlignVCenter, and
    // Qt::TextWordWrap or not. False, with nothing drawn, where drawText
    // would do more than draw the one line (clip it to Rect, which only a
    // glyph layer does as well; wrap it) or the text is not one this path
    // takes. Without a glyph layer, a line with Cyrillic or Japanese
    // characters is left to the painter too (which writes a text object a
    // script). Clip, when given, is the rectangle the caller would have the
    // painter clip the text to: only the glyph layer draws the line then,
    // clipped to it, and the answer is false without a layer that takes it.
    bool Draw(QPainter &Painter, const QRectF &Rect, int Flags, const QString &Text, const QRectF *Clip = nullptr);
    // Lines that Draw takes go to Layer (where it takes them) instead of the
    // painter; none: to the painter. The layer is not owned.
    void SetGlyphLayer(TPDFGlyphLayer *Layer) { FLayer = Layer; }

    // The lines a QTextLayout of Text in this font breaks it into when each
    // line is Width wide and the wrap mode is
    // QTextOption::WrapAtWordBoundaryOrAnywhere: the first MaxLines lines'
    // starts and lengths as QTextLine::textStart and textLength give them
    // (trailing blanks and a line separator U+2028 included). The same break
    // opportunities (QTextBoundaryFinder's), the same handling of blanks, of
    // a word wider than the line and of the last glyph's overhang. False
    // where Text holds a character this path does not take (Device none
    // only); U+2028 is a hard break.
    struct TLineSpan
    {
        qsizetype Start = 0, Length = 0;
    };
    bool Wrap(QStringView Text, double Width, int MaxLines, QVarLengthArray<TLineSpan, 8> &Lines);
    // What QFontMetricsF(Font).elidedText(Text, Qt::ElideRight, Width) gives
    // (Device none only).
    bool ElideRight(QStringView Text, double Width, QString &Elided);

private:
    struct TShaped
    {
        QVarLengthArray<quint32, 64> Glyphs;
        QVarLengthArray<int, 64> X; // 1/64 units from the line's start
        QVarLengthArray<quint8, 64> Fonts; // each glyph's font in FRawFonts
        int Width = 0;              // 1/64 units
    };
    bool Shape(QStringView Text, TShaped &Line);
    bool Learn(QStringView Text, TShaped *Line);
    // The height of a line of these glyphs as the layout gives it: false
    // while one of its fonts' is not known.
    bool Height(const TShaped &Line, int &Ascent, int &Descent) const;
    void LearnPairs(QStringView Text);
    // Ligatures: fewer glyphs than characters allowed.
    bool LayOut(QStringView Text, TShaped &Line, int *Ascent = nullptr, int *Descent = nullptr,
                bool Ligatures = false);
    // The kept layout of a word with a ligature and the blanks around it.
    const TShaped *Word(QStringView Segment);
    // Per character of a text that line separators (U+2028) cut into
    // paragraphs: the advance of the cluster it starts (1/64 units, 0 for a
    // character inside a ligature and for a separator), whether it starts
    // one, and the glyph's right bearing where it is one character's own.
    struct TClusters;
    // Up to the paragraph holding the character At.
    bool Clusters(QStringView Text, TClusters &Out, qsizetype At);
    bool ParagraphClusters(QStringView Text, qsizetype Offset, TClusters &Out);
    int RightBearing(char16_t C);
    struct TFit;
    bool FitLine(QStringView Text, const TClusters &C, qsizetype From, int Width, bool Anywhere, TFit &Fit);

    struct TChar
    {
        quint32 Glyph = 0;
        int Last = 0; // the advance when no character follows
        int RightBearing = 1; // min(0, right bearing) in 1/64 units; 1 until known
        quint8 Font = 0; // the glyph's font in FRawFonts
        enum : quint8 { Unknown, Simple, NotSimple } State = Unknown;
    };
    // The character's entry, learnt from a layout of its own when unknown.
    TChar &LearnChar(QChar Q);
    // Basic Latin to Latin Extended-B, then the dashes, quotation marks,
    // bullets and ellipsis of General Punctuation (U+2010 to U+2027) and
    // the euro sign: a table of their own. The Cyrillic and Japanese
    // characters get an index after them as they are met (at most
    // MaxOthers of them); -1 for any other character.
    static constexpr int LatinEnd = 0x250, PunctuationStart = 0x2010, PunctuationEnd = 0x2028, Euro = 0x20AC;
    static constexpr int TableSize = LatinEnd + (PunctuationEnd - PunctuationStart) + 1;
    static constexpr int MaxOthers = 1 << 15;
    // Cyrillic and its supplement; CJK symbols and punctuation, hiragana
    // and katakana; the CJK ideographs (extension A and the unified ones);
    // the half-width and full-width forms.
    static bool OtherScript(char16_t C)
    {
        return (C >= 0x0400 && C < 0x0530) || (C >= 0x3000 && C < 0x3100) || (C >= 0x3400 && C < 0x4DC0)
               || (C >= 0x4E00 && C < 0xA000) || (C >= 0xFF01 && C < 0xFFF0);
    }
    int Index(char16_t C)
    {
        if (C < LatinEnd)
            return C;
        if (C >= PunctuationStart && C < PunctuationEnd)
            return LatinEnd + (C - PunctuationStart);
        if (C == Euro)
            return TableSize - 1;
        if (!OtherScript(C))
            return -1;
        if (!FOthers.empty())
            if (const int known = FOthers[C]; known > 0)
                return known;
        return OtherIndex(C);
    }
    int OtherIndex(char16_t C);
    static constexpr int PairUnknown = -0x7FFFFFFF;
    static constexpr int PairNotSimple = -0x7FFFFFFE;
    static constexpr int PairLigature = -0x7FFFFFFD; // one glyph of the two
    // The table's characters and the first DenseOthers of the others have
    // a row of pairs each, made when the first pair of the row is learnt;
    // pairs with any later character are looked up by their two indices.
    static constexpr int DenseOthers = 256;
    static constexpr int DenseEnd = TableSize + DenseOthers;
    static constexpr qsizetype MaxWords = 1 << 14;
    static constexpr int MaxFonts = 16;
    // The advance of the character of index A before that of B (both
    // indices of characters met).
    int PairAt(int A, int B) const
    {
        if (A < DenseEnd && B < DenseEnd) {
            const int *row = FPairRows[size_t(A)].get();
            return row ? row[B] : PairUnknown;
        }
        const auto known = FOtherPairs.constFind(OtherPair(A, B));
        return known == FOtherPairs.cend() ? PairUnknown : *known;
    }
    static quint64 OtherPair(int A, int B) { return quint64(quint32(A)) << 32 | quint32(B); }
    int &PairOf(int A, int B);
    // Both characters have an index.
    int &Pair(char16_t A, char16_t B) { return PairOf(Index(A), Index(B)); }
    TChar &Char(char16_t C) { return FChars[size_t(Index(C))]; }
    // The end of the word (a run without blanks) that starts at From, and
    // whether two of its characters make one glyph.
    qsizetype WordEnd(QStringView Text, qsizetype From, bool &Ligature);
    // The kept layout of the word Text[From, End) with the blank before and
    // after it where Text has one, each blank its own glyph there; null
    // when the layout places them otherwise.
    const TShaped *BlankedWord(QStringView Text, qsizetype From, qsizetype End);

    QFont FFont;
    QPaintDevice *FDevice;
    TPDFGlyphLayer *FLayer = nullptr;
    // The fonts of the glyphs, as the layout chose them: the first one
    // met, then the fallback fonts of other scripts.
    std::vector<QRawFont> FRawFonts;
    int FAscent = -1, FDescent = -1; // 1/64 units; negative until learnt
    // Each font's ascent and descent (1/64 units; negative until learnt).
    std::vector<std::pair<int, int>> FHeights;
    int FMinRightBearing = 1;        // as the layout takes it; 1 until known
    // Room for every index made: a reference to an entry stays good while
    // others are added.
    std::vector<TChar> FChars;
    // A Cyrillic or Japanese character's index by its code (0: none yet);
    // empty until the first one.
    std::vector<int> FOthers;
    // The advance of A before B, 1/64 units: row A, column B.
    std::vector<std::unique_ptr<int[]>> FPairRows;
    QHash<quint64, int> FOtherPairs; // the same for the other pairs
    QHash<QString, std::optional<TShaped>> FWords; // none: not taken
    std::unique_ptr<TLineBreaks> FBreaks; // made by the first Wrap
};
