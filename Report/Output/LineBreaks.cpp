#include "LineBreaks.h"

#include <QTextBoundaryFinder>
#include <QVarLengthArray>
#include <QtGlobal>
#include <algorithm>
#include <utility>

namespace {

bool IsDigit(char16_t C)
{
    return C >= u'0' && C <= u'9';
}

bool IsLetter(char16_t C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

// Whether the kept decisions give the finder's answers with this Qt. The
// finder of later versions follows newer rules that look at more than a
// pair and its blanks (quotation marks after a blank or the start, a hyphen
// at a word's start), so only the version checked against the finder takes
// them.
constexpr bool PairRulesHold = QT_VERSION < QT_VERSION_CHECK(6, 5, 0);

constexpr int BlankIndex = 1;

} // namespace

inline int TLineBreaks::Index(char16_t C)
{
    if (C >= 0x20 && C < 0x7F)
        return 1 + (C - 0x20);
    if (C >= 0xA0 && C < 0x250)
        return 1 + (C - 0x20);
    if (C >= 0x2010 && C < 0x2028)
        return 1 + (0x250 - 0x20) + (C - 0x2010);
    if (C == 0x2028)
        return Count - 2;
    if (C == 0x20AC)
        return Count - 1;
    return -1;
}

TLineBreaks::TLineBreaks() = default;
TLineBreaks::~TLineBreaks() = default;

void TLineBreaks::FindWhole(QStringView Text, bool *Break)
{
    const qsizetype n = Text.size();
    std::fill(Break, Break + n + 1, false);
    // Its working data in a buffer of ours: no allocation for most texts.
    QVarLengthArray<unsigned char, 1024> work(n + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, Text.data(), n, work.data(), work.size());
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        Break[at] = true;
}

uint8_t TLineBreaks::Learn(char16_t A, char16_t B, bool Spaced)
{
    char16_t sample[3];
    qsizetype n = 0;
    if (A != 0)
        sample[n++] = A;
    if (Spaced)
        sample[n++] = u' ';
    sample[n++] = B;
    bool breaks[4];
    FindWhole(QStringView(sample, n), breaks);
    return breaks[n - 1] ? MayBreak : NoBreak;
}

uint8_t *TLineBreaks::NewRow(bool Spaced, int A)
{
    std::unique_ptr<uint8_t[]> &row = (Spaced ? FSpaced : FAdjacent)[size_t(A)];
    row = std::make_unique<uint8_t[]>(Count); // all NotLearnt
    return row.get();
}

inline uint8_t &TLineBreaks::Slot(bool Spaced, int A, int B)
{
    if (A < DenseCount && B < DenseCount)
        return FDense[Spaced][A][B];
    uint8_t *row = (Spaced ? FSpaced : FAdjacent)[size_t(A)].get();
    return (row ? row : NewRow(Spaced, A))[B];
}

void TLineBreaks::Redo(QStringView Text, qsizetype From, qsizetype To, bool *Break)
{
    const qsizetype n = Text.size();
    const qsizetype begin = From < 0 ? 0 : From - 1;
    const qsizetype end = To < n ? To + 1 : n;
    QVarLengthArray<bool, 256> part(end - begin + 1);
    FindWhole(Text.sliced(begin, end - begin), part.data());
    for (qsizetype k = std::max<qsizetype>(From + 1, 1); k < end; ++k)
        Break[k] = part[k - begin];
}

void TLineBreaks::Find(QStringView Text, bool *Break)
{
    const qsizetype n = Text.size();
    const char16_t *text = Text.utf16();
    int previous = n > 0 ? Index(text[0]) : -1;
    if (!PairRulesHold || previous < 0)
        return FindWhole(Text, Break);
    Break[0] = false;
    Break[n] = true;
    // The place before each character is decided by the character before
    // it, or, after blanks, by the last character before the blanks (the
    // start of the text when there is none).
    qsizetype beforeAt = previous == BlankIndex ? -1 : 0;
    bool digits = IsDigit(text[0]);
    for (qsizetype k = 1; k < n; ++k) {
        const char16_t ch = text[k];
        const int c = Index(ch);
        if (c < 0)
            return FindWhole(Text, Break);
        const bool spaced = previous == BlankIndex && c != BlankIndex;
        // The character before the place (0: the start of the text).
        const char16_t before = !spaced ? text[k - 1] : beforeAt < 0 ? 0 : text[beforeAt];
        uint8_t &decision = Slot(spaced, before ? (spaced ? Index(before) : previous) : Start, c);
        if (decision == NotLearnt)
            decision = Learn(before, ch, spaced);
        Break[k] = decision == MayBreak;
        if (c != BlankIndex)
            beforeAt = k;
        previous = c;
        digits = digits || IsDigit(ch);
    }
    if (!digits)
        return;
    // The numbers' rule looks past pairs and blanks, but not past two
    // letters in a row: there its state is the same as at the start of a
    // text that begins with those two letters. Between two such cuts, a
    // stretch with a digit goes to the finder.
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 16> redo;
    qsizetype cut = -1, digitsFrom = -2; // -2: no stretch with digits open
    bool digit = IsDigit(text[0]);
    for (qsizetype k = 1; k < n; ++k) {
        const char16_t ch = text[k];
        if (IsDigit(ch)) {
            digit = true;
        } else if (IsLetter(ch) && IsLetter(text[k - 1])) {
            if (digit) {
                if (digitsFrom == -2)
                    digitsFrom = cut;
            } else if (digitsFrom != -2) {
                redo.append({digitsFrom, cut});
                digitsFrom = -2;
            }
            cut = k;
            digit = false;
        }
    }
    if (digit && digitsFrom == -2)
        digitsFrom = cut;
    if (digitsFrom != -2)
        redo.append({digitsFrom, digit ? n : cut});
    for (const auto &[from, to] : redo)
        Redo(Text, from, to, Break);
}
