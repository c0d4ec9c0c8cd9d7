#include "ArchiveItems.h"

#include "TestSupport.h"
#include "ZipTestWriter.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ArchiveItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path() + u'/';
    }
    QTemporaryDir Dir;
    QString Root;
};

} // namespace

TEST_F(ArchiveItemsTest, PathsSplitAtTheArchiveOnDisk)
{
    ASSERT_TRUE(WriteTestZip(Root + "Mail.ZIP", {{"inbox/a.eml", "x"}}));
    ASSERT_TRUE(QDir().mkpath(Root + "real.zip"));
    ASSERT_FALSE(WriteTestFile(Root + "plain.eml", "x").isEmpty());
    struct TCase
    {
        QString Path;
        bool Split;
        QString Inner;
    };
    const TCase cases[] = {
        {Root + "Mail.ZIP", true, ""},
        {Root + "Mail.ZIP/", true, ""},
        {Root + "Mail.ZIP/inbox/", true, "inbox/"},
        {Root + "Mail.ZIP/inbox/a.eml", true, "inbox/a.eml"},
        {Root + "Mail.ZIP\\inbox\\a.eml", true, "inbox/a.eml"},
        // A folder named like an archive is a folder.
        {Root + "real.zip/a.eml", false, ""},
        {Root + "plain.eml", false, ""},
        {Root + "missing.zip/a.eml", false, ""},
        {Root, false, ""},
    };
    for (const TCase &c : cases) {
        QString archive, inner;
        EXPECT_EQ(SplitArchivePath(c.Path, archive, inner), c.Split) << c.Path.toStdString();
        if (c.Split) {
            EXPECT_EQ(archive, Root + "Mail.ZIP");
            EXPECT_EQ(inner, c.Inner) << c.Path.toStdString();
        }
    }
    EXPECT_TRUE(IsArchiveItemPath(Root + "Mail.ZIP/inbox/a.eml"));
    EXPECT_FALSE(IsArchiveItemPath(Root + "Mail.ZIP"));
    EXPECT_FALSE(IsArchiveItemPath(Root + "Mail.ZIP/../plain.eml"));
}

TEST(ArchiveItems, EntryNamesThatLeaveTheirFolderAreRefused)
{
    // A file MaxDepth folders deep is read; one folder more is not.
    const QString deep = QStringList(TArchiveItemLimits::MaxDepth, QStringLiteral("d")).join(u'/') + "/a.eml";
    const QString tooDeep = QStringList(TArchiveItemLimits::MaxDepth + 1, QStringLiteral("d")).join(u'/') + "/a.eml";
    const struct
    {
        QString Name;
        bool Safe;
    } cases[] = {
        {"a.eml", true},     {"inbox/a.eml", true},   {"inbox/", true},       {"in\\box\\a.eml", true},
        {"../a.eml", false}, {"in/../../a.eml", false}, {"/etc/a.eml", false}, {"\\abs.eml", false},
        {"./a.eml", false},  {"in//a.eml", false},    {"", false},            {deep, true},
        {tooDeep, false},
    };
    for (const auto &c : cases) {
        QStringList steps;
        EXPECT_EQ(SafeEntryName(c.Name, steps), c.Safe) << c.Name.toStdString();
    }
}

// A member larger than every block of the reader, deflated, among many
// others: read whole, and refused beyond the caller's limit.
TEST_F(ArchiveItemsTest, LargeMemberIsReadWholeWithinItsLimit)
{
    QList<TZipTestEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.append(TZipTestEntry{QStringLiteral("box/m%1.eml").arg(i), LargeTestMail("m" + QByteArray::number(i), 2000)});
    const QByteArray big = LargeTestMail("big", 5 * 1024 * 1024);
    entries.append(TZipTestEntry{"box/big.eml", big});
    ASSERT_TRUE(WriteTestZip(Root + "mail.zip", entries));

    QByteArray data;
    QString error;
    ASSERT_TRUE(ReadArchiveItem(Root + "mail.zip/box/big.eml", qint64(64) << 20, data, error)) << error.toStdString();
    EXPECT_EQ(data, big);
    ASSERT_TRUE(ReadArchiveItem(Root + "mail.zip/box/m7.eml", 4096, data, error)) << error.toStdString();
    EXPECT_TRUE(data.contains("Subject: m7\r\n"));

    EXPECT_FALSE(ReadArchiveItem(Root + "mail.zip/box/big.eml", 1024 * 1024, data, error));
    EXPECT_TRUE(error.contains("too large")) << error.toStdString();
    EXPECT_TRUE(data.isEmpty());

    QBuffer target;
    target.open(QIODevice::WriteOnly);
    ASSERT_TRUE(CopyArchiveItem(Root + "mail.zip/box/big.eml", target, error)) << error.toStdString();
    EXPECT_EQ(target.data(), big);

    EXPECT_FALSE(ReadArchiveItem(Root + "mail.zip/box/none.eml", 4096, data, error));
    EXPECT_TRUE(error.contains("holds no file")) << error.toStdString();
    // A folder of the archive is no member to read.
    EXPECT_FALSE(ReadArchiveItem(Root + "mail.zip/box/", 4096, data, error));
}

// Unsafe names are never read, not even when asked for by their own
// spelling; the walk over the entries stops at its bound.
TEST_F(ArchiveItemsTest, UnsafeAndFarEntriesAreNotRead)
{
    ASSERT_TRUE(WriteTestZip(Root + "evil.zip", {{"../escape.eml", "e"}, {"/abs.eml", "a"}, {"ok.eml", "ok"}}));
    QByteArray data;
    QString error;
    EXPECT_FALSE(ReadArchiveItem(Root + "evil.zip/../escape.eml", 4096, data, error));
    EXPECT_FALSE(ReadArchiveItem(Root + "evil.zip//abs.eml", 4096, data, error));
    EXPECT_TRUE(ReadArchiveItem(Root + "evil.zip/ok.eml", 4096, data, error)) << error.toStdString();
    EXPECT_EQ(data, "ok");

    QList<TZipTestEntry> many;
    for (int i = 0; i < TArchiveItemLimits::MaxEntries; ++i)
        many.append(TZipTestEntry{QStringLiteral("f%1").arg(i), QByteArray()});
    many.append(TZipTestEntry{"last.eml", "late"});
    ASSERT_TRUE(WriteTestZip(Root + "many.zip", many, false));
    EXPECT_TRUE(ReadArchiveItem(Root + "many.zip/f9999", 4096, data, error)) << error.toStdString();
    EXPECT_FALSE(ReadArchiveItem(Root + "many.zip/last.eml", 4096, data, error));
}

TEST_F(ArchiveItemsTest, DamagedArchiveIsToldNotRead)
{
    const QByteArray mail = LargeTestMail("cut", 300 * 1024);
    ASSERT_TRUE(WriteTestZip(Root + "whole.zip", {{"a.eml", mail}}));
    QFile whole(Root + "whole.zip");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // The data cut in the middle, and a file that is no archive at all.
    ASSERT_FALSE(WriteTestFile(Root + "cut.zip", bytes.left(bytes.size() / 2)).isEmpty());
    ASSERT_FALSE(WriteTestFile(Root + "junk.zip", "not an archive").isEmpty());
    for (const char *path : {"cut.zip/a.eml", "junk.zip/a.eml"}) {
        QByteArray data;
        QString error;
        EXPECT_FALSE(ReadArchiveItem(Root + path, qint64(64) << 20, data, error)) << path;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(data.isEmpty());
    }
}
