/*
 * Checks a list that allocates its blocks, hands them out as pointers and owns them until they
 * leave it. Delete, Remove, Clear, Release and the destructor run one destroy callback per block,
 * either the event, which also gets the list, or the plain procedure. The tests use a struct that
 * can be compared byte by byte and one with a QString, which needs real construction, copying and
 * destruction.
 */
#include "DataList.h"
#include <QString>
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <vector>

namespace
{
// On common platforms the mixed member sizes leave padding, which the whole-block comparisons
// below cover as well.
struct TPlain
{
    int Number;
    char Flag;
    double Amount;
    char Name[13];
    void *Ref;
};

struct TNamed
{
    int Id;
    QString Name;
};

std::vector<int> IdsOf(const TDataList<TNamed> &list)
{
    std::vector<int> ids;
    for (TNamed *item : list)
        ids.push_back(item->Id);
    return ids;
}

// The name is the id as text, which lets later checks tell whose copy a block is.
void Fill(TDataList<TNamed> &list, std::initializer_list<int> ids)
{
    for (int id : ids) {
        TNamed *item = list.Add();
        item->Id = id;
        item->Name = QString::number(id);
    }
}
} // namespace

TEST(TDataList, AddGivesZeroFilledBlocks)
{
    TDataList<TPlain> list;
    EXPECT_EQ(list.DataSize(), int(sizeof(TPlain)));
    for (int i = 0; i < 8; ++i) {
        // Each new block comes from fresh memory, which the sanitizer's
        // allocator fills with garbage.
        const TPlain *block = list.Add();
        std::array<unsigned char, sizeof(TPlain)> zero{};
        EXPECT_EQ(std::memcmp(block, zero.data(), sizeof(TPlain)), 0);
    }
    EXPECT_EQ(list.Count(), 8);

    TDataList<TNamed> named;
    EXPECT_TRUE(named.Add()->Name.isEmpty());
}

TEST(TDataList, EventWinsOverProcedure)
{
    std::vector<int> events, procs;
    TDataList<TNamed> *seenSender = nullptr;
    {
        // The number of parameters picks the constructor: two set the event, one sets the
        // procedure.
        TDataList<TNamed> list([&](TDataList<TNamed> *sender, TNamed *data) {
            seenSender = sender;
            events.push_back(data->Id);
        });
        list.SetOnDestroyData([&](TNamed *data) { procs.push_back(data->Id); });
        Fill(list, {1, 2, 3, 4});
        list.Delete(1);
        EXPECT_EQ(events, (std::vector<int>{2}));
        EXPECT_EQ(seenSender, &list);
        list.Clear();
        EXPECT_EQ(events, (std::vector<int>{2, 1, 3, 4})); // first to last
        // Left in the list on purpose, so that the destructor has a block to report at the end of
        // the scope.
        Fill(list, {5});
    }
    EXPECT_EQ(events, (std::vector<int>{2, 1, 3, 4, 5}));
    EXPECT_TRUE(procs.empty());

    // Without the event the procedure runs.
    {
        TDataList<TNamed> list([&](TNamed *data) { procs.push_back(data->Id); });
        Fill(list, {7, 8});
        list.Delete(0);
        EXPECT_EQ(procs, (std::vector<int>{7}));
    }
    EXPECT_EQ(procs, (std::vector<int>{7, 8}));
}

TEST(TDataList, DeleteTakesTheBlockOutBeforeClearingIt)
{
    TDataList<TNamed> list;
    int countSeen = -1;
    list.SetOnDestroyData([&](TNamed *) { countSeen = list.Count(); });
    Fill(list, {1, 2, 3});
    list.Delete(2);
    // Two of three blocks remain listed when the callback runs, so the block was already taken
    // out.
    EXPECT_EQ(countSeen, 2);

    // A callback that removes other blocks while the list is being cleared
    // cannot reach a freed or a still-listed block twice.
    std::vector<int> cleared;
    // This is the block with id 2. Clear takes out 1, whose callback removes 2; the nested
    // callback for 2 tries to remove it again and finds it no longer listed. Each id is therefore
    // recorded once.
    TNamed *other = list.GetItem(1);
    list.SetOnDestroyData([&](TNamed *data) {
        cleared.push_back(data->Id);
        list.Remove(other);
    });
    list.Clear();
    EXPECT_EQ(cleared, (std::vector<int>{1, 2}));
    EXPECT_EQ(list.Count(), 0);
}

TEST(TDataList, RemoveOnlyItsOwnBlocks)
{
    TDataList<TNamed> list;
    int cleared = 0;
    list.SetOnDestroyData([&](TNamed *) { ++cleared; });
    Fill(list, {1, 2, 3});
    // Lives on the stack, so the list must recognise its own blocks by address and leave this one
    // alone.
    TNamed stranger{9, QString()};
    list.Remove(&stranger);
    list.Remove(nullptr);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(cleared, 0);

    list.Remove(list.Items(1));
    EXPECT_EQ(IdsOf(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(cleared, 1);
}

TEST(TDataList, AssignAppendsCopies)
{
    TDataList<TPlain> plain, plainCopy;
    TPlain *p = plain.Add();
    p->Number = 42;
    p->Amount = 2.5;
    std::strcpy(p->Name, "block");
    plainCopy.Add()->Number = 1;
    plainCopy.Assign(plain);
    ASSERT_EQ(plainCopy.Count(), 2);
    EXPECT_EQ(plainCopy[0]->Number, 1); // kept
    EXPECT_NE(plainCopy[1], p);
    EXPECT_EQ(std::memcmp(plainCopy[1], p, sizeof(TPlain)), 0);

    TDataList<TNamed> named, copy;
    Fill(named, {1, 2});
    copy.Assign(named);
    // With a copier the list only makes the new block and the function fills it, so ids 1 and 2
    // arrive as 10 and 20 behind the plain copies.
    copy.Assign(named, [](const TNamed *source, TNamed *dest) {
        dest->Id = source->Id * 10;
        dest->Name = source->Name + QStringLiteral("!");
    });
    EXPECT_EQ(IdsOf(copy), (std::vector<int>{1, 2, 10, 20}));
    EXPECT_EQ(copy[3]->Name, QStringLiteral("2!"));
    // A bytewise copy of the QString would share its text without being counted, and clearing the
    // source could free it under the copy.
    named.Clear();
    EXPECT_EQ(copy[1]->Name, QStringLiteral("2")); // copies are independent

    // The list grows while it is read, so the end must be fixed beforehand: 4 blocks become 8, and
    // block 7 is the copy of block 3.
    copy.Assign(copy); // appends each block present before the call once
    EXPECT_EQ(copy.Count(), 8);
    EXPECT_EQ(copy[7]->Name, QStringLiteral("2!"));
}

TEST(TDataList, ReorderAndSort)
{
    TDataList<TNamed> list;
    Fill(list, {1, 2, 3, 4, 5});
    // The target is the index the block has afterwards: 1 ends at index 3, and 2, 3 and 4 each
    // move down one.
    list.Move(0, 3);
    EXPECT_EQ(IdsOf(list), (std::vector<int>{2, 3, 4, 1, 5}));
    list.Move(4, 1);
    EXPECT_EQ(IdsOf(list), (std::vector<int>{2, 5, 3, 4, 1}));
    list.Exchange(0, 4);
    EXPECT_EQ(IdsOf(list), (std::vector<int>{1, 5, 3, 4, 2}));
    list.Sort([](const TNamed *a, const TNamed *b) { return a->Id - b->Id; });
    EXPECT_EQ(IdsOf(list), (std::vector<int>{1, 2, 3, 4, 5}));

    // With five blocks the last valid index is 4, and Move does not take 5 to mean "append". The
    // refused calls must leave the order as it was.
    EXPECT_THROW(list.Move(0, 5), EListError);
    EXPECT_THROW(list.Exchange(-1, 0), EListError);
    EXPECT_THROW(list.GetItem(5), EListError);
    EXPECT_THROW(list.Delete(5), EListError);
    EXPECT_EQ(IdsOf(list), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(TDataList, ReleaseSetsTheProcedureAndDestroys)
{
    std::vector<int> procs;
    auto list = std::make_unique<TDataList<TNamed>>();
    Fill(*list, {1, 2});
    // The list had no procedure until now, so both ids show that Release sets it before
    // destroying. The pointer is taken by reference and left null, which makes the second call do
    // nothing.
    TDataList<TNamed>::Release(list, [&](TNamed *data) { procs.push_back(data->Id); });
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(procs, (std::vector<int>{1, 2}));
    TDataList<TNamed>::Release(list, [&](TNamed *) { procs.push_back(0); });
    EXPECT_EQ(procs.size(), 2u);
}
