/*
 * Exercises temporary copies of file-system items: their names, their bytes and when they vanish.
 * Source files are written to a QTemporaryDir, their paths become item ID lists, and these go to
 * TTempFile directly or through the store that GetTempStore answers. The store outlives a single
 * test, so the last one shuts it down with FinalizeTempFiles, and does so again after asking for a
 * new store.
 */
#include "TempFiles.h"
#include "xFileUtil.h"

#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(TTempFile, CopiesOfOneItemAreSeparateFilesOfThePrivateRunFolder)
{
    QTemporaryDir dir;
    const QString source = WriteTestFile(dir.filePath("Message.MSG"), "content bytes");
    const TItemIDList pidl = PathToPIDL(source);
    auto one = std::make_shared<TTempFile>(pidl, false);
    auto two = std::make_shared<TTempFile>(pidl, false);
    EXPECT_EQ(one->DisplayName(), source);
    EXPECT_NE(one->FileName(), two->FileName());
    EXPECT_TRUE(one->FileName().endsWith(".MSG"));
    EXPECT_EQ(QFileInfo(one->FileName()).path(), QFileInfo(two->FileName()).path());
    EXPECT_EQ(ReadTestFile(one->FileName()), "content bytes");

    // One private scheme for everything temporary: the copies live in a
    // folder of their own inside the run's private folder.
    const QString folder = GetTempStore().Folder();
    EXPECT_TRUE(folder.startsWith(GetRunTempDir())) << folder.toStdString();
    EXPECT_NE(folder, GetRunTempDir());
    EXPECT_TRUE(folder.endsWith(u'/'));
    // Two runs of digits, three more digits and the source's extension in its own letter case:
    // 12_345_007.MSG would match, 12_345_7.MSG would not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+_\\d+_\\d{3}\\.MSG$"))
                    .match(QFileInfo(one->FileName()).fileName())
                    .hasMatch())
        << one->FileName().toStdString();
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u); // private to the user

    // The names are copied out first, since reset destroys the objects that could tell them.
    const QString oneName = one->FileName(), twoName = two->FileName();
    one.reset();
    EXPECT_FALSE(QFile::exists(oneName));
    EXPECT_TRUE(QFile::exists(twoName));
    two.reset();
    EXPECT_FALSE(QFile::exists(twoName));
}

TEST(TTempFile, UnreadableItemGivesNameWithoutFile)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("folder.d"));
    TTempFile folder(PathToPIDL(dir.filePath("folder.d")), false);
    EXPECT_EQ(folder.DisplayName(), dir.filePath("folder.d"));
    EXPECT_FALSE(folder.FileName().isEmpty());
    EXPECT_FALSE(QFile::exists(folder.FileName()));

    const QString gone = WriteTestFile(dir.filePath("gone.txt"), "x");
    // The list is made while the file still exists; the file goes before the copy is attempted, so
    // the name is known but there are no bytes to read.
    const TItemIDList pidl = PathToPIDL(gone);
    QFile::remove(gone);
    TTempFile missing(pidl, false);
    EXPECT_EQ(missing.DisplayName(), gone);
    EXPECT_FALSE(QFile::exists(missing.FileName()));
}

TEST(TTempStore, KeysAreExactBytesAndTheFolderGoesAtShutDown)
{
    QTemporaryDir dir;
    const QString upper = WriteTestFile(dir.filePath("A.txt"), "upper");
    // Needs a file system that tells letter case apart; elsewhere this write would replace the one
    // above.
    const QString lower = WriteTestFile(dir.filePath("a.txt"), "lower");
    TTempStore &store = GetTempStore();
    const auto a = store.Get(PathToPIDL(upper));
    const auto b = store.Get(PathToPIDL(lower));
    EXPECT_NE(a, b);
    EXPECT_EQ(store.Get(PathToPIDL(upper)), a);
    EXPECT_EQ(ReadTestFile(b->FileName()), "lower");

    {
        TTempFile cached(PathToPIDL(upper), true);
        EXPECT_EQ(cached.FileName(), a->FileName());
        EXPECT_EQ(cached.DisplayName(), upper);
    }
    EXPECT_TRUE(QFile::exists(a->FileName())); // a cached one leaves the store's copy

    const QString folder = store.Folder();
    // The store did not make this file, so its removal shows that the folder goes with whatever is
    // in it.
    WriteTestFile(folder + "left-over.tmp", "x");
    FinalizeTempFiles();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_NE(GetTempStore().Folder(), folder); // a new store makes a new folder
    FinalizeTempFiles();
}
