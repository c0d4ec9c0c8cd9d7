#include "PIDLAPI.h"

#include "FileNameBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
TItemIDList Item(int size, char fill)
{
    TItemIDList item(size, fill);
    qToLittleEndian<quint16>(static_cast<quint16>(size), item.data());
    return item;
}
} // namespace

TEST(PIDLAPI, SizesCopiesAndConcatenation)
{
    const TItemIDList list = Item(20, 'a') + Item(30, 'b') + QByteArray(2, '\0');
    EXPECT_EQ(PIDLSize(list), 52);
    EXPECT_EQ(NextPIDL(list, 0), 20);
    EXPECT_EQ(NextPIDL(list, 20), 50);
    EXPECT_EQ(NextPIDL(list, 50), -1);
    EXPECT_EQ(PIDLSize(TItemIDList()), 0);
    EXPECT_EQ(PIDLSize(Item(20, 'a')), 0); // no terminator: damaged
    EXPECT_EQ(PIDLSize(Item(20, 'a') + Item(300, 'b')), 0);

    EXPECT_EQ(ConcatPIDLs(TItemIDList(), list), list);
    const TItemIDList both = ConcatPIDLs(list, list);
    EXPECT_EQ(PIDLSize(both), 102);
    EXPECT_TRUE(SamePIDL(CopyPIDL(list + "junk"), list));
    EXPECT_FALSE(SamePIDL(list, both));
    EXPECT_EQ(AllocPIDL(4), QByteArray(4, '\0'));
}

TEST(PIDLAPI, PathsAsItemLists)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("sub"));
    QFile f(dir.filePath("sub/mail.eml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const TItemIDList pidl = PathToPIDL(QDir::toNativeSeparators(dir.filePath("sub/mail.eml")).replace(u'/', u'\\'));
    ASSERT_FALSE(pidl.isEmpty());
    EXPECT_EQ(GetPIDLPath(pidl), dir.filePath("sub/mail.eml"));
    EXPECT_EQ(GetPIDLDisplayName(ParentPIDL(pidl), LastItemPIDL(pidl), false), "mail.eml");
    EXPECT_EQ(GetFolderItemPath(ParentPIDL(pidl), LastItemPIDL(pidl)), dir.filePath("sub/mail.eml"));
    EXPECT_EQ(GetPIDLPath(ParentPIDL(pidl)), dir.filePath("sub"));

    EXPECT_TRUE(PathToPIDL(dir.filePath("missing")).isEmpty());
    EXPECT_TRUE(PathToPIDL("relative/path").isEmpty());
    // Items a listing knows without a path of their own (inside an archive).
    const TItemIDList inner = ItemPathToPIDL(dir.filePath("box.zip/inbox/a.eml"));
    EXPECT_EQ(GetPIDLPath(inner), dir.filePath("box.zip/inbox/a.eml"));
    EXPECT_EQ(GetPIDLPath(ParentPIDL(inner)), dir.filePath("box.zip/inbox"));
    EXPECT_EQ(ItemPathToPIDL(dir.filePath("sub/mail.eml")), pidl);
    for (const char *bad : {"relative/a.eml", "/x/../etc/passwd", "/x/./a.eml"})
        EXPECT_TRUE(ItemPathToPIDL(QString::fromLatin1(bad)).isEmpty()) << bad;
    // An item that tries to climb out is not a name.
    const TItemIDList climbing = Item(4, '.') + QByteArray(2, '\0');
    TItemIDList dots = climbing;
    dots[2] = '.';
    dots[3] = '.';
    EXPECT_EQ(GetPIDLPath(dots), "");
}

// A folder whose name is no UTF-8 keeps its bytes through an item list: the
// path that comes back names the same folder, not its U+FFFD look-alike.
TEST(PIDLAPI, NamesThatAreNoUtf8KeepTheirBytes)
{
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    const QString path = DecodeFileName(raw);
    const TItemIDList pidl = PathToPIDL(path);
    ASSERT_FALSE(pidl.isEmpty());
    EXPECT_EQ(EncodeFileName(GetPIDLPath(pidl)), raw);
    // The look-alike is another name, and it does not exist.
    EXPECT_TRUE(PathToPIDL(dir.path() + QStringLiteral("/caf\uFFFD")).isEmpty());
    ::rmdir(raw.constData());
}
