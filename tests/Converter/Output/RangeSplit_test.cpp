/*
 * Checks how a text such as "1-3,5" becomes a set of chosen pages and how that set becomes range
 * texts again. Analize or TryAnalize fills the set, Inverse flips it, ChosenPages lists it and
 * Generate writes it out in chunks. Most cases use a document of 10 pages, so limits and pages
 * counted from the end can be worked out by hand.
 */
#include "RangeSplit.h"

#include <gtest/gtest.h>

namespace {

// A text that cannot be read makes Analize throw, so a bad row in the table fails the test instead
// of giving an empty list.
QList<int> Choose(int MaxPages, const QString &Text)
{
    TRangeSplit split(MaxPages);
    split.Analize(Text);
    return split.ChosenPages();
}

} // namespace

TEST(RangeSplit, ChoosesThePagesTheTextNames)
{
    // With 10 pages, "^2-^0" counts back from the last page: ^0 is 10 and ^2 is 8. Single numbers
    // are pulled into the document (0 gives 1, 15 gives 10), but a range starting past the end
    // chooses nothing. Results ascend whatever the order of the items.
    struct TCase
    {
        const char *Text;
        QList<int> Pages;
    } cases[] = {
        {"1-3,5", {1, 2, 3, 5}},
        {"^2-^0", {8, 9, 10}},
        {"7-3", {3, 4, 5, 6, 7}},
        {"0", {1}},
        {"15", {10}},
        {"12-20", {}},            // starts after the last page
        {" 2 , 4--6 ", {2, 4, 5, 6}}, // blanks around, a run of hyphens
        {"1-3, ^0", {1, 2, 3, 10}},   // a blank before a counted-back page
        {"3,,1", {1, 3}},            // empty items are no items
        {"-2-4", {2, 3, 4}},          // a leading hyphen starts no empty part
        {"5-6-9", {5, 6}},            // a third part is ignored
        {"", {}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Choose(10, QString::fromLatin1(c.Text)), c.Pages) << c.Text;
}

TEST(RangeSplit, BadTextsSayWhichValueIsWrong)
{
    // A hyphen at the end lacks its second number and "^" lacks its count; the long number is too
    // large for a 32-bit int, and a semicolon does not separate items.
    for (const char *text : {"1-x", "abc", "5-", "^", "99999999999999", "1;3"}) {
        TRangeSplit split(10);
        QString error;
        EXPECT_FALSE(split.TryAnalize(QString::fromLatin1(text), &error)) << text;
        EXPECT_TRUE(error.contains(QStringLiteral("is not a valid page number"))) << qPrintable(error);
    }
    TRangeSplit split(10);
    EXPECT_THROW(split.Analize(QStringLiteral("2,x")), ERangeError);
    // What came before the bad item stays chosen.
    EXPECT_EQ(split.ChosenPages(), QList<int>{2});
}

TEST(RangeSplit, InverseAndEmptyDocuments)
{
    TRangeSplit split(10);
    split.Analize(QStringLiteral("1-3,5"));
    split.Inverse();
    EXPECT_EQ(split.ChosenPages(), (QList<int>{4, 6, 7, 8, 9, 10}));

    // Without pages there is nothing to pull a number to, so even "1" and "^0" choose nothing.
    TRangeSplit none(0);
    none.Analize(QStringLiteral("1,^0,3-4"));
    EXPECT_TRUE(none.ChosenPages().isEmpty());
    // The old entry shows that Generate empties the list even when it has nothing to add.
    QStringList list{QStringLiteral("old")};
    EXPECT_EQ(none.Generate(list, 10, 0), 0);
    EXPECT_TRUE(list.isEmpty());
}

TEST(RangeSplit, GeneratesRangeTextsInChunks)
{
    struct TCase
    {
        const char *Chosen;
        // N counts pages, not ranges: "1-6" with N = 4 gives four pages, then the remaining two.
        int N;
        QStringList Texts;
    } cases[] = {
        {"1-3,5", 1, {"1", "2", "3", "5"}},
        {"1-3,5", 10, {"1-3,5"}},
        {"1,3-4,6", 10, {"1,3-4,6"}},
        {"1-2", 0, {"1", "2"}},       // N below 1 counts as 1
        {"1-6", 4, {"1-4", "5-6"}},
        {"2,4,6", 2, {"2,4", "6"}},
        {"8-10", 3, {"8-10"}},
    };
    for (const TCase &c : cases) {
        TRangeSplit split(10);
        split.Analize(QString::fromLatin1(c.Chosen));
        QStringList list;
        const int chosen = split.Generate(list, c.N, 10);
        EXPECT_EQ(list, c.Texts) << c.Chosen << " N=" << c.N;
        // The result is the number of pages chosen, not the number of texts.
        EXPECT_EQ(chosen, split.ChosenPages().size());
    }
    // Only the first MaxPages flags are read.
    TRangeSplit split(10);
    split.Analize(QStringLiteral("2,9"));
    QStringList list;
    // A limit of 5 leaves page 9 out of both the count and the text.
    EXPECT_EQ(split.Generate(list, 10, 5), 1);
    EXPECT_EQ(list, QStringList{QStringLiteral("2")});
}
