#include "NaturalOrder.h"
#include "ParallelRanges.h"

#include <atomic>
#include <vector>
#include <QString>
#include <gtest/gtest.h>

namespace {

struct TNaturalCase
{
    const char *A;
    const char *B;
    int Expected; // sign
};

} // namespace

TEST(NaturalOrder, DigitsByValueAndCaseFolded)
{
    const TNaturalCase cases[] = {
        {"file2.eml", "file10.eml", -1},
        {"file10.eml", "file2.eml", 1},
        {"File1.eml", "file1.eml", 0},
        {"ÄRGER", "ärger", 0},
        {"a", "a1", -1},
        {"file", "file2", -1},
        {"x2y10", "x2y9", 1},
        {"file01", "file1", 1}, // equal values: more leading zeros after
        {"file001a", "file01b", -1},
        {"9", "10", -1},
        {"file99999999999999999999", "file100000000000000000000", -1},
        {"abc", "ABD", -1},
        {"", "a", -1},
        {"", "", 0},
        {"mail 2", "mail 10", -1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const TNaturalCase &c : cases) {
        const QString a = QString::fromUtf8(c.A), b = QString::fromUtf8(c.B);
        EXPECT_EQ(sign(CompareNatural(a, b)), c.Expected) << c.A << " / " << c.B;
        // The prefixes of the sort keys never contradict the comparison.
        const TNaturalKeyPrefix pa = NaturalKeyPrefix(a), pb = NaturalKeyPrefix(b);
        EXPECT_TRUE(pa == pb || sign(pa < pb ? -1 : 1) == c.Expected) << c.A << " / " << c.B;
    }
    // Prefixes that differ decide, and names that differ within their
    // first characters get prefixes that differ.
    EXPECT_TRUE(NaturalKeyPrefix(u"a2") < NaturalKeyPrefix(u"b"));
    EXPECT_TRUE(NaturalKeyPrefix(u"mail2.eml") < NaturalKeyPrefix(u"mail10.eml"));
    EXPECT_TRUE(NaturalKeyPrefix(u"Mail") == NaturalKeyPrefix(u"mail"));
    // Also for names made of the characters that matter: digits, zeros,
    // letters in both cases, separators that sort around the digits.
    const QString alphabet = QStringLiteral("0019aAbB.-_:Ä ä日ÿ");
    quint32 seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    auto name = [&] { // long enough for prefixes that stop inside a name
        QString s;
        for (int n = int(next() % 24); n > 0; --n)
            s += alphabet[int(next() % alphabet.size())];
        return s;
    };
    // Runs longer than a byte can count.
    const QString longer = QStringLiteral("x") + QString(300, u'1'), shorter = QStringLiteral("x") + QString(299, u'9');
    EXPECT_GT(CompareNatural(longer, shorter), 0);
    EXPECT_TRUE(NaturalKeyPrefix(shorter) < NaturalKeyPrefix(longer));
    int decided = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString a = name(), b = name();
        const int expected = sign(CompareNatural(a, b));
        const TNaturalKeyPrefix pa = NaturalKeyPrefix(a), pb = NaturalKeyPrefix(b);
        ASSERT_TRUE(pa == pb || (pa < pb ? -1 : 1) == expected) << a.toStdString() << " / " << b.toStdString();
        decided += !(pa == pb);
    }
    EXPECT_GT(decided, 4000);
}

// Large arrays split over threads: every index in exactly one range, and a
// sort in parts with their merge gives std::sort's order (sizes around the
// bounds of the parts, small ones on the calling thread alone).
TEST(ParallelRanges, RangesCoverEveryIndexOnceAndTheSortMatchesStdSort)
{
    quint32 seed = 11;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFF; };
    for (const qsizetype count : {qsizetype(0), qsizetype(5), ParallelRanges::MinCount - 1, ParallelRanges::MinCount,
                                  qsizetype(ParallelRanges::MinCount * 3 / 2 + 1), qsizetype(100003)}) {
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        ParallelRanges::ForRanges(count, [&seen](qsizetype Begin, qsizetype End) {
            for (qsizetype i = Begin; i < End; ++i)
                ++seen[size_t(i)];
        });
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::atomic<int> &n) { return n == 1; })) << count;

        std::vector<std::pair<quint32, qsizetype>> items, expected;
        for (qsizetype i = 0; i < count; ++i)
            items.emplace_back(next() % 1000, i); // many equal keys: the index decides
        expected = items;
        const auto less = [](const auto &A, const auto &B) { return A.first != B.first ? A.first < B.first : A.second < B.second; };
        std::sort(expected.begin(), expected.end(), less);
        ParallelRanges::Sort(items.begin(), items.end(), less);
        EXPECT_EQ(items, expected) << count;
    }
}
