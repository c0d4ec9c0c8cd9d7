/*
 * Checks how attachments built at run time are named, wrapped and opened as messages. Small
 * in-memory devices stand in for file data, and a recording generator stands in for the naming
 * service, so the tests can see when a name is asked for and for which item. The list tests add
 * items and then compare the resulting names. The later tests call a single item directly, twice
 * where the second answer has to match the first.
 */
#include "message/FileMailMsg.h"
#include "message/MailDynamicAttach.h"
#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// The device comes back already open, so an item can read it at once; the buffer holds its own
// QByteArray, so a temporary may be passed.
std::shared_ptr<QIODevice> Data(const QByteArray &bytes)
{
    auto b = std::make_shared<QBuffer>();
    b->setData(bytes);
    b->open(QIODevice::ReadOnly);
    return b;
}

class TGenerator : public IEmptyNameGenerator
{
public:
    QString GenerateAttachName(const std::shared_ptr<IMailAttach> &attach) override
    {
        ++Calls;
        Last = attach;
        return Name;
    }
    // Holds a folder part and a control character on purpose: the folder is dropped and \x01
    // becomes an underscore, giving "gen_.txt".
    QString Name = QStringLiteral("../gen\x01.txt");
    int Calls = 0;
    // Weak, so that recording the item does not keep it alive.
    std::weak_ptr<IMailAttach> Last;
};

QStringList Names(TDynamicAttachList &list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.GetAttach(i)->FileName();
    return names;
}

} // namespace

TEST(TDynamicAttachList, UniqueFileNames)
{
    // Clashes ignore case: in the first row "A.TXT" meets "a.txt" and takes (1), then the last
    // "a.txt" finds (1) taken too and takes (2). An empty name gets its position counted from one,
    // hence "Attach 2".
    struct Case {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"a.txt", "A.TXT", "a.txt"}, {"a.txt", "A (1).TXT", "a (2).txt"}},
        {{"x.pdf", "", "y"}, {"x.pdf", "Attach 2", "y"}},
        // A renamed name never lands on a name already taken.
        {{"a (1).txt", "a.txt", "a.txt"}, {"a (1).txt", "a.txt", "a (2).txt"}},
        // Names are base names, whatever folders the given name held.
        {{"dir/r.pdf", "../r.pdf"}, {"r.pdf", "r (1).pdf"}},
    };
    for (const Case &c : cases) {
        TDynamicAttachList list(nullptr);
        for (const QString &name : c.in)
            list.Add(name, Data("x"));
        list.UniqueFileNames();
        EXPECT_EQ(Names(list), c.out) << c.in.join('|').toStdString();
        // Lower-casing first makes names that differ only in case collapse, which would leave the
        // set smaller than the list.
        QSet<QString> distinct;
        for (const QString &n : Names(list))
            distinct.insert(n.toLower());
        EXPECT_EQ(distinct.size(), list.Count());
    }
}

TEST(TDynamicAttach, SourcePatternAndGenerator)
{
    auto generator = std::make_shared<TGenerator>();
    TDynamicAttachList list(generator);
    auto file = list.Add(QString(), Data("abc"));
    // Checked before FileName is read, so the name must have been asked for within Add.
    EXPECT_EQ(generator->Calls, 1);
    EXPECT_EQ(generator->Last.lock(), file);
    // The generated name passes the file-name sanitiser.
    EXPECT_EQ(file->FileName().toStdString(), "gen_.txt");
    // An item not made from another is its own source.
    EXPECT_EQ(Supports<IDynamicAttach>(file)->Source(), file);
    EXPECT_TRUE(file->ContentType().isEmpty());
    EXPECT_EQ(file->Content()->readAll(), "abc");

    auto wrapped = list.Add(file);
    EXPECT_EQ(generator->Calls, 1); // the source has a name
    EXPECT_EQ(Supports<IDynamicAttach>(wrapped)->Source(), file);
    // Renaming the wrapper must leave its source's name alone.
    Supports<IDynamicAttach>(wrapped)->SetFileName("renamed.txt");
    EXPECT_EQ(wrapped->FileName().toStdString(), "renamed.txt");
    EXPECT_EQ(file->FileName().toStdString(), "gen_.txt");
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);

    auto pattern = TDynamicAttach::Create(nullptr, "p.bin", Data("p"));
    auto lent = TDynamicAttach::Create(nullptr, "x.pdf", Data("x"), wrapped);
    EXPECT_TRUE(lent->ContentType().isEmpty());
    EXPECT_TRUE(pattern->ContentID().isEmpty());
}

TEST(TDynamicAttach, FileDataOpensAsMessageByExtension)
{
    InitializeMailModules();
    auto eml = TDynamicAttach::Create(nullptr, "mail.EML", Data("Subject: inner\r\n\r\nbody\r\n"));
    auto msg = eml->AsMailMessage();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->Subject().toStdString(), "inner");
    // The same pointer is expected, so a second call must not build another message.
    EXPECT_EQ(eml->AsMailMessage(), msg);
    // Mail text under a .txt name gives null: the extension decides, not the content.
    EXPECT_FALSE(TDynamicAttach::Create(nullptr, "mail.txt", Data("Subject: inner\r\n\r\n"))->AsMailMessage());
}

// An item cut short inside its signature is refused with why, to every
// caller: the first call's refusal is not forgotten as "no message".
TEST(TDynamicAttach, ACutItemIsRefusedToEveryCaller)
{
    InitializeMailModules();
    auto item = TDynamicAttach::Create(nullptr, "fwd.msg", Data(QByteArray::fromHex("D0CF11E0A1")));
    for (int call = 0; call < 2; ++call) {
        try {
            item->AsMailMessage();
            // Not fatal, so the second call is still tried when the first is not refused.
            ADD_FAILURE() << "not refused at call " << call;
        } catch (const EInvalidMailFormat &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("The file is cut short")) << call;
        }
    }
}
