/*
 * Tests the common list code with small fakes: these supply just the items and their count, and
 * the base classes build the joined caption and the enumerator on top. The lists are held by
 * shared_ptr, as Supports takes one and an enumerator must keep its list alive. The last test
 * covers the sender whose texts are empty.
 */
#include "ContactIntf.h"
#include "MailMsgObj.h"
#include <gtest/gtest.h>

namespace {

class TTestRecipient : public IMailRecipient
{
public:
    explicit TTestRecipient(QString caption) : FCaption(std::move(caption)) {}
    QString Caption() override { return FCaption; }
    QString Name() override { return FCaption; }
    QString EMail() override { return QString(); }
    TMailAddressType EMailType() override { return matSMTP; }

private:
    QString FCaption;
};

class TTestRecipientList : public TCustomMailRecipientList
{
public:
    explicit TTestRecipientList(const QStringList &captions)
    {
        for (const QString &c : captions)
            FItems.push_back(std::make_shared<TTestRecipient>(c));
    }
    // at() throws on an index out of range, so an enumerator that steps past the end fails the
    // test instead of reading stray memory.
    std::shared_ptr<IMailRecipient> GetRecipient(int index) override { return FItems.at(index); }
    int Count() override { return int(FItems.size()); }

private:
    std::vector<std::shared_ptr<IMailRecipient>> FItems;
};

class TTestAttachList : public TCustomMailAttachList
{
public:
    std::shared_ptr<IMailAttach> GetAttach(int) override { return nullptr; }
    int Count() override { return 0; }
};

} // namespace

TEST(TCustomMailRecipientList, CaptionJoinsUpToLimit)
{
    // A limit of 0 means none. Otherwise it decides when to stop adding names and isn't the length
    // of the result: with 2, the 9 characters of "long name" stay whole and ",..." stands for the
    // rest, 13 in all.
    struct Case {
        QStringList captions;
        int maxChars;
        QString expected;
    } cases[] = {
        {{"a", "b", "c"}, 0, "a,b,c"},
        {{"a", "b", "c"}, 3, "a,b,..."},
        {{}, 0, ""},
        {{}, 5, ""},
        // The limit is reached exactly as the last recipient is added.
        {{"a", "b"}, 4, "a,b"},
        {{"long name", "x"}, 2, "long name,..."},
    };
    for (const Case &c : cases) {
        auto list = std::make_shared<TTestRecipientList>(c.captions);
        EXPECT_EQ(list->Caption(c.maxChars), c.expected) << c.captions.join('|').toStdString() << " " << c.maxChars;
        // The joined caption is the list's optional face.
        auto face = Supports<IMailRecipientList2>(std::shared_ptr<IMailRecipientList>(list));
        ASSERT_TRUE(face);
        EXPECT_EQ(face->Caption(c.maxChars), c.expected);
    }
}

TEST(TCustomMailRecipientList, EnumeratorWalksAndKeepsListAlive)
{
    std::shared_ptr<IMailEnumerator<IMailRecipient>> e;
    {
        // The test's own pointer to the list ends with this block, so afterwards the enumerator
        // has to hold the list.
        auto list = std::make_shared<TTestRecipientList>(QStringList{"x", "y"});
        e = list->GetEnumerator();
    }
    EXPECT_FALSE(e->Current());
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->Caption(), "x");
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->Caption(), "y");
    EXPECT_FALSE(e->MoveNext());
    e->Reset();
    // Reset goes back to before the first item, not onto it, so MoveNext must come before Current
    // again.
    EXPECT_FALSE(e->Current());
    EXPECT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->Caption(), "x");
}

TEST(TCustomMailAttachList, EnumeratorOverEmptyList)
{
    auto list = std::make_shared<TTestAttachList>();
    auto e = list->GetEnumerator();
    EXPECT_FALSE(e->Current());
    EXPECT_FALSE(e->MoveNext());
}

TEST(TEmptySender, AnswersEmpty)
{
    std::shared_ptr<IMailRecipient> s = std::make_shared<TEmptySender>();
    EXPECT_TRUE(s->Caption().isEmpty());
    EXPECT_TRUE(s->Name().isEmpty());
    EXPECT_TRUE(s->EMail().isEmpty());
    EXPECT_EQ(s->EMailType(), matSMTP);
    // A face the object does not offer is refused.
    EXPECT_FALSE(Supports<IContact>(s));
}
