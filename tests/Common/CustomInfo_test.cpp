/*
 * Checks the numbering of info names and the chain of named data blocks that is looked up through
 * it. Registering a dispose procedure for a name makes the chain own the data stored under it:
 * replacing or destroying such data runs the procedure and then frees the block. Data under other
 * names stays the caller's. Names and procedures are registered by static calls rather than per
 * chain, so each test keeps to names with a prefix of its own.
 */
#include "CustomInfo.h"

#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

int *Block(int v)
{
    // The chain frees owned blocks itself, and the procedures here only record the call, so the
    // memory must come from malloc, not new.
    auto *p = static_cast<int *>(std::malloc(sizeof(int)));
    *p = v;
    return p;
}

} // namespace

TEST(TInfoHash, IdsInFirstUseOrder)
{
    // Other tests in the same process may have taken ids already, so the later ids are checked
    // relative to this one.
    const int first = TInfoHash::GetID("ids-alpha");
    EXPECT_GT(first, 0);
    EXPECT_EQ(TInfoHash::GetID("ids-beta"), first + 1);
    EXPECT_EQ(TInfoHash::GetID("ids-gamma"), first + 2);
    EXPECT_EQ(TInfoHash::GetID("IDS-ALPHA"), first); // case-insensitive, never renumbered
    EXPECT_EQ(TInfoHash::GetName(first + 1), "ids-beta");
    EXPECT_EQ(TInfoHash::GetID(""), 0);
    EXPECT_EQ(TInfoHash::GetID("ids-delta"), first + 3); // the empty name took no id
    EXPECT_EQ(TInfoHash::GetName(0), "");
    EXPECT_EQ(TInfoHash::GetName(100000), "");
}

TEST(TCustomInfo, ChainAddLookUpAndReplace)
{
    QStringList disposed;
    TCustomInfo::RegisterDispose("chain-owned", [&](const QString &name, void *data) {
        disposed << name + "=" + QString::number(*static_cast<int *>(data));
    });
    // A second registration must not displace the first; if it did, "second proc" would turn up in
    // the list compared below.
    TCustomInfo::RegisterDispose("chain-owned", [&](const QString &, void *) { disposed << "second proc"; });

    std::unique_ptr<TCustomInfo> head = TCustomInfo::Create();
    // Id 0 is that of the empty name and marks the head as free, which lets the first Add fill it
    // instead of linking a new node.
    EXPECT_EQ(head->FName, 0);
    int plain1 = 1, plain2 = 2;
    TCustomInfo *a = TCustomInfo::Add(head.get(), "chain-plain", &plain1);
    EXPECT_EQ(a, head.get()); // the unnamed head takes the first name
    TCustomInfo *b = TCustomInfo::Add(head.get(), "chain-owned", Block(10));
    EXPECT_EQ(b, head->FNext.get());
    EXPECT_EQ(GetCustomInfo(head.get(), "CHAIN-PLAIN"), &plain1);
    EXPECT_EQ(*static_cast<int *>(GetCustomInfo(head.get(), "chain-owned")), 10);
    EXPECT_EQ(GetCustomInfo(head.get(), "chain-none"), nullptr);
    EXPECT_EQ(GetCustomInfo(nullptr, "chain-plain"), nullptr);

    // Replacing: owned data is disposed (first procedure only) and freed;
    // the caller's data is simply dropped.
    EXPECT_EQ(TCustomInfo::Add(head.get(), "chain-owned", Block(11)), b);
    // The text shows 10, not 11: the procedure sees the old block before it is freed, and the node
    // b is reused for the new one.
    EXPECT_EQ(disposed, QStringList{"chain-owned=10"});
    TCustomInfo::Add(head.get(), "chain-plain", &plain2);
    EXPECT_EQ(GetCustomInfo(head.get(), "chain-plain"), &plain2);
    EXPECT_EQ(disposed.size(), 1);

    EXPECT_THROW(TCustomInfo::Add(nullptr, "x", nullptr), EAssertionFailed);
    TCustomInfo::Destroy(head.get());
}

TEST(TCustomInfo, DestroyDisposesInChainOrderAndKeepsTheHead)
{
    QStringList order;
    for (const char *name : {"destroy-1", "destroy-2", "destroy-3"})
        TCustomInfo::RegisterDispose(name, [&](const QString &n, void *) { order << n; });
    std::unique_ptr<TCustomInfo> head = TCustomInfo::Create();
    TCustomInfo::Add(head.get(), "destroy-1", Block(1));
    TCustomInfo::Add(head.get(), "destroy-2", Block(2));
    TCustomInfo::Add(head.get(), "destroy-3", Block(3));
    TCustomInfo::Destroy(head.get());
    EXPECT_EQ(order, (QStringList{"destroy-1", "destroy-2", "destroy-3"}));
    // Destroy frees the later nodes but only empties the head, which the unique_ptr still owns.
    EXPECT_EQ(head->FNext, nullptr);
    EXPECT_EQ(head->FData, nullptr);
    // Under ASan a leaked or doubly freed block fails the run.
    TCustomInfoDispose::DisposeInfo("destroy-1", Block(4));
    EXPECT_EQ(order.last(), "destroy-1");
    DisposeByID(TInfoHash::GetID("destroy-2"), nullptr); // nothing for no data
    EXPECT_EQ(order.size(), 4);
}

TEST(TCustomInfo, StoringTheHeldBlockAgainKeepsIt)
{
    int disposed = 0;
    TCustomInfo::RegisterDispose("again-owned", [&](const QString &, void *) { ++disposed; });
    std::unique_ptr<TCustomInfo> head = TCustomInfo::Create();
    int *block = Block(7);
    TCustomInfo::Add(head.get(), "again-owned", block);
    // Disposing the old data without comparing pointers would leave the chain holding a freed
    // block.
    TCustomInfo::Add(head.get(), "again-owned", block);
    EXPECT_EQ(disposed, 0);
    // Under ASan a freed block read here, or freed twice below, fails the run.
    EXPECT_EQ(*static_cast<int *>(GetCustomInfo(head.get(), "again-owned")), 7);
    TCustomInfo::Destroy(head.get());
    EXPECT_EQ(disposed, 1);
}

TEST(TCustomInfo, TextBlocksFollowTheAllocationRule)
{
    // An empty procedure is enough to hand ownership to the chain.
    TCustomInfo::RegisterDispose("text-owned", [](const QString &, void *) {});
    std::unique_ptr<TCustomInfo> head = TCustomInfo::Create();
    // The last text has a zero character before its x, so a reader that stops at the first zero
    // would lose the end.
    const QString texts[] = {QString(), QStringLiteral("a/b"), QString::fromUtf8("Почта/世界") + QChar(0) + u'x'};
    for (const QString &text : texts) {
        TCustomInfo::Add(head.get(), "text-owned", NewInfoText(text)); // the old block is freed
        EXPECT_EQ(InfoText(GetCustomInfo(head.get(), "text-owned")), text);
    }
    EXPECT_EQ(InfoText(nullptr), QString());
    TCustomInfo::Destroy(head.get());
}
