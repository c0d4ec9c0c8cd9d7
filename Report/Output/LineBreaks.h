#pragma once
// Where a line may break in a text, as QTextBoundaryFinder (Line) answers,
// without running the finder over every text of a report: a report wraps
// tens of thousands of cell texts (bodies of a thousand characters among
// them), and the finder looks up every character's properties and scripts
// again for each one.
//
// For texts of Latin letters, punctuation and blanks the finder's rules
// come down to the two characters around each place (with blanks between
// them or not) and the numbers' rule, which looks further. The decision of
// each pair is asked of the finder itself the first time the pair is met
// (a text of two or three characters) and kept; a stretch of the text with
// digits in it goes to the finder whole, cut where two letters follow each
// other (the finder's state is the same there, whatever came before). Any
// other text goes to the finder whole.
#include <QStringView>
#include <array>
#include <cstdint>
#include <memory>

class TLineBreaks
{
public:
    TLineBreaks();
    ~TLineBreaks();
    TLineBreaks(const TLineBreaks &) = delete;
    TLineBreaks &operator=(const TLineBreaks &) = delete;

    // Break[k] (k from 0 to Text.size()): true where the finder gives a
    // boundary at k, that is, where a line may begin. Break must hold
    // Text.size() + 1 entries.
    void Find(QStringView Text, bool *Break);

    // The same, always through the finder.
    static void FindWhole(QStringView Text, bool *Break);

private:
    // Characters the kept decisions take: Basic Latin and Latin-1 without
    // their controls, Latin Extended-A and -B, the punctuation from U+2010
    // to U+2027, the line separator and the euro sign; the start of the
    // text has an index of its own. -1: any other character.
    static constexpr int Start = 0;
    static constexpr int Count = 1 + (0x250 - 0x20) + (0x2028 - 0x2010) + 2;
    static int Index(char16_t C);

    enum : uint8_t { NotLearnt, NoBreak, MayBreak };
    // Whether a line may break between A and B when they are next to each
    // other (Spaced false) or only blanks (U+0020) are between them, as the
    // finder answers for a text of just those; A 0: the start of the text.
    static uint8_t Learn(char16_t A, char16_t B, bool Spaced);
    // The places from the cut From (-1: the start of the text) to the cut
    // To (Text.size(): the end), through the finder.
    static void Redo(QStringView Text, qsizetype From, qsizetype To, bool *Break);

    // The kept decision for the characters of indexes A and B.
    uint8_t &Slot(bool Spaced, int A, int B);
    uint8_t *NewRow(bool Spaced, int A);

    // The start of the text and Basic Latin, which most texts are made of,
    // in one block ([spaced][A][B]); the rest in rows by the first
    // character's index, made when first asked.
    static constexpr int DenseCount = 1 + 0x7F - 0x20;
    uint8_t FDense[2][DenseCount][DenseCount] = {};
    std::array<std::unique_ptr<uint8_t[]>, Count> FAdjacent, FSpaced;
};
