/*
 * Pins down the integer and point lists as a caller sees them: the index an insertion returns, the
 * order the values end in, and the errors a bad index or a refused value raises. For TIntegerList
 * the sorted flag is the state to watch, since it decides whether Add appends or inserts and
 * whether a repeat is refused. ListOf and ValuesOf turn values into a list and back, so that whole
 * contents compare in one line.
 */
#include "xClasses.h"
#include "Exceptions.h"
#include <gtest/gtest.h>
#include <climits>
#include <vector>

namespace
{
std::vector<int> ValuesOf(const TIntegerList &list)
{
    std::vector<int> values;
    for (int i = 0; i < list.Count(); ++i)
        values.push_back(list.Values(i));
    return values;
}

TIntegerList ListOf(std::initializer_list<int> values)
{
    TIntegerList list;
    for (int v : values)
        list.Add(v);
    return list;
}

// Fails unless the action throws an Exception with exactly this text. An exception of an unrelated
// type is not caught here and passes on to the test framework.
void ExpectMessage(const std::function<void()> &action, const char *message)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QString::fromLatin1(message));
    }
}
} // namespace

TEST(CompareIntegers, SignedComparison)
{
    EXPECT_EQ(CompareIntegers(2, 1), 1);
    EXPECT_EQ(CompareIntegers(1, 2), -1);
    EXPECT_EQ(CompareIntegers(7, 7), 0);
    // No overflow where a subtraction would wrap.
    EXPECT_EQ(CompareIntegers(INT_MIN, 1), -1);
    EXPECT_EQ(CompareIntegers(INT_MAX, -1), 1);
}

TEST(TIntegerList, SortedListInsertsInOrderAndRefusesDuplicates)
{
    TIntegerList list;
    list.SetSorted(true);
    EXPECT_EQ(list.Add(5), 0);
    // The index returned is the place in sorted order: 1 goes in front of 5 at 0, then 3 lands
    // between them at 1.
    EXPECT_EQ(list.Add(1), 0);
    EXPECT_EQ(list.Add(3), 1);
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{1, 3, 5}));
    ExpectMessage([&] { list.Add(3); }, "duplicate value");
    ExpectMessage([&] { list.SetValue(0, 9); }, "Cannot put value into the sorted list");
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{1, 3, 5}));

    EXPECT_EQ(list.IndexOf(4), -1);
    EXPECT_EQ(list.IndexOf(5), 2);
    int index = -1;
    // A failed search leaves the insertion point in index: in {1, 3, 5}, 4 belongs at 2, 9 after
    // the end at 3 and -9 at 0.
    EXPECT_FALSE(list.Find(4, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.Find(9, index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(list.Find(-9, index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(list.Find(1, index));
    EXPECT_EQ(index, 0);
}

TEST(TIntegerList, SwitchingSortedOnAndOff)
{
    TIntegerList list = ListOf({3, 1, 2});
    EXPECT_FALSE(list.Sorted());
    list.SetSorted(true);
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{1, 2, 3}));
    list.SetSorted(false);
    // With the flag off Add appends again, so 0 goes to index 3 although it is the smallest value.
    EXPECT_EQ(list.Add(0), 3);
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{1, 2, 3, 0}));
    list.SetSorted(false); // no change
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{1, 2, 3, 0}));

    TIntegerList negatives = ListOf({-1, INT_MIN, 5, 0});
    negatives.Sort();
    EXPECT_EQ(ValuesOf(negatives), (std::vector<int>{INT_MIN, -1, 0, 5}));
    EXPECT_FALSE(negatives.Sorted());
}

TEST(TIntegerList, RepeatedValuesFindTheFirst)
{
    TIntegerList list = ListOf({2, 1, 1, 1, 1, 3});
    EXPECT_EQ(list.IndexOf(1), 1); // unsorted: linear scan
    // Sorting keeps repeats that are already there and gives {1, 1, 1, 1, 2, 3}. A binary search
    // may hit any of the four, so Find has to go back to the first.
    list.SetSorted(true);
    int index = -1;
    EXPECT_TRUE(list.Find(1, index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.IndexOf(1), 0);
    EXPECT_TRUE(list.Find(2, index));
    EXPECT_EQ(index, 4);
}

TEST(TIntegerList, EditsAndIndexErrors)
{
    TIntegerList list = ListOf({4, 5, 6});
    list.SetValue(1, 50);
    list.Delete(0);
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{50, 6}));
    EXPECT_THROW(list.GetValue(2), EListError);
    EXPECT_THROW(list.SetValue(-1, 0), EListError);
    EXPECT_THROW(list.Delete(2), EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(TIntegerList, AssignCopiesValuesNotTheSortedState)
{
    TIntegerList source = ListOf({3, 1, 2});
    TIntegerList target = ListOf({9});
    target.Assign(source);
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(target.Sorted());

    source.SetSorted(true);
    TIntegerList unsorted;
    unsorted.Assign(source);
    EXPECT_FALSE(unsorted.Sorted());

    // A sorted target keeps its order, so its searches stay right.
    TIntegerList sorted;
    sorted.SetSorted(true);
    sorted.Assign(ListOf({30, 10, 20}));
    EXPECT_EQ(ValuesOf(sorted), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(sorted.IndexOf(30), 2);
}

TEST(TPointList, SearchesByEitherCoordinate)
{
    TPointList list;
    EXPECT_EQ(list.Add(1, 10), 0);
    EXPECT_EQ(list.Add(2, 20), 1);
    EXPECT_EQ(list.Add(1, 30), 2);
    EXPECT_EQ(list.LeftIndexOf(1), 0);
    EXPECT_EQ(list.LeftIndexOf(3), -1);
    EXPECT_EQ(list.RightIndexOf(30), 2);
    EXPECT_EQ(list.RightPointOf(40), nullptr);
    EXPECT_EQ(list.LeftPointOf(2), list.Get(1));
    EXPECT_EQ(*list.RightPointOf(20), QPoint(2, 20));

    // Points stay in place while the list grows, and change through Get.
    QPoint *first = list.Get(0);
    // Three points and these hundred make 103, so 102 is the last valid index and Get(103) below
    // must throw.
    for (int i = 0; i < 100; ++i)
        list.Add(i, i);
    EXPECT_EQ(list.Items(0), first);
    // The loop also added a point with y 11, at index 14; the changed first point has to be found
    // before it.
    first->setY(11);
    EXPECT_EQ(list.RightIndexOf(11), 0);

    EXPECT_THROW(list.Get(103), EListError);
    list.Clear(); // the sanitizer reports any point left behind
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.LeftPointOf(1), nullptr);
}
