#include "outlook/ExtSMMSG.h"
#include "outlook/MsgTestWriter.h"
#include "outlook/OleDirectoryCheck.h"
#include "outlook/OleTestWriter.h"

#include <gtest/gtest.h>

namespace {

using W = TOleTestWriter;
using C = TOleDirectoryCheck;

// Streams under the root, each the right link of the one before.
QByteArray Chain(int count)
{
    W w;
    quint32 last = w.Add(QStringLiteral("__properties_version1.0"), W::Stream);
    w.Entries[0].Child = last;
    for (int i = 1; i < count; ++i) {
        const quint32 next = w.Add(QStringLiteral("s%1").arg(i), W::Stream);
        w.Entries[last].Right = next;
        last = next;
    }
    return w.Data();
}

// Streams under the root in a balanced tree.
QByteArray Balanced(int count)
{
    W w;
    for (int i = 0; i < count; ++i)
        w.Add(QStringLiteral("s%1").arg(i), W::Stream);
    w.Entries[0].Child = w.Balance(1, quint32(count) + 1);
    return w.Data();
}

} // namespace

TEST(OleDirectoryCheck, BoundsTheWalkLibgsfWouldTake)
{
    // Entry 3 is the last of Chain(3); entries start after the 512-byte header.
    QByteArray cycle = Chain(3);
    W::Put(cycle, 512 + 3 * 128 + 0x48, 1); // the last stream links back to the first
    QByteArray lostLink = Chain(3);
    W::Put(lostLink, 512 + 3 * 128 + 0x44, 5000); // a link beyond the directory
    QByteArray rootAsStorage = Chain(3);
    rootAsStorage[512 + 0x42] = char(W::Storage); // the first entry is not marked as the root
    QByteArray rootAsStream = Chain(3);
    rootAsStream[512 + 0x42] = char(W::Stream);
    QByteArray oversized = Chain(40);
    W::Put(oversized, 0x2C, 3); // three table blocks for a file of twelve blocks
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        C::TResult Result;
        int Depth, Widest;
    } cases[] = {
        {"a few streams", Chain(3), C::Ok, 4, 3},
        {"a chain as long as allowed", Chain(C::MaxWalkDepth - 1), C::Ok, C::MaxWalkDepth, C::MaxWalkDepth - 1},
        {"a chain one longer", Chain(C::MaxWalkDepth), C::TooDeep, C::MaxWalkDepth + 1, C::MaxWalkDepth},
        {"storages nested thousands deep", W::NestedItem(C::MaxWalkDepth), C::TooDeep, C::MaxWalkDepth + 1, 2},
        {"a wide storage in a shallow tree", Balanced(C::MaxStorageEntries), C::Ok, 16, C::MaxStorageEntries},
        {"a storage too wide", Balanced(C::MaxStorageEntries + 1), C::TooWide, 16, C::MaxStorageEntries + 1},
        {"a link back in a cycle", cycle, C::Ok, 4, 3},
        {"a link beyond the directory", lostLink, C::Ok, 4, 3},
        {"tables larger than the file", oversized, C::Oversized, 0, 0},
        {"no compound file", "not a compound file", C::Unreadable, 0, 0},
        {"a root marked as a storage", rootAsStorage, C::Unreadable, 0, 0},
        {"a root marked as a stream", rootAsStream, C::Unreadable, 0, 0},
    };
    for (const TCase &c : cases) {
        const C check = C::Run(c.Data);
        EXPECT_EQ(check.Result, c.Result) << c.Name;
        EXPECT_EQ(check.Depth, c.Depth) << c.Name;
        EXPECT_EQ(check.Widest, c.Widest) << c.Name;
        // Only a file within the bounds reaches libgsf.
        const TCompoundFile file(c.Data);
        EXPECT_EQ(file.IsOpen(), c.Result == C::Ok) << c.Name;
        EXPECT_EQ(file.Refusal().isEmpty(), c.Result == C::Ok || c.Result == C::Unreadable) << c.Name;
    }
}

TEST(OleDirectoryCheck, FilesOfOurOwnWriterPass)
{
    // Many entries in a chain, as libgsf writes them, and block tables that
    // need the extra table blocks beyond the header's 109.
    auto msg = MsgTest::NewSet();
    for (int i = 0; i < 600; ++i)
        MsgTest::AddAttachment(*msg, QStringLiteral("a%1.txt").arg(i), "x");
    const QByteArray big(9 * 1024 * 1024, 'b');
    MsgTest::AddAttachment(*msg, QStringLiteral("big.bin"), big);
    const QByteArray data = MsgTest::Write(*msg);
    const C check = C::Run(data);
    EXPECT_EQ(check.Result, C::Ok);
    EXPECT_GT(check.Depth, 600);
    TExtSMMSGFile file;
    ASSERT_TRUE(file.LoadFromBytes(data));
    ASSERT_EQ(file.Root->Attachments.size(), 601u);
    EXPECT_EQ(file.Root->Attachments.back()->GetBytes(0x37010102), big);
}
