/*
 * Checks that bytes written through a temporary output reach the destination on Commit and not
 * before, and that moving a file over another replaces it. Each output lives in its own block, so
 * its destructor has run before the destination and the folder listing are checked.
 */
#include "PDFTempOutput.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Hidden files are listed too, so a temporary left beside the destination shows up whatever its
// name; sorting keeps the comparison stable.
QStringList FolderFilesPDFTempOutput(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(PDFTempOutput, ReplacesTheDestinationOnlyWhenCommitted)
{
    QTemporaryDir dir;
    const QString dest = WriteTestFile(dir.filePath(QStringLiteral("out.pdf")), "old");
    {
        TPDFTempOutput out(dest);
        ASSERT_TRUE(out.Valid());
        EXPECT_TRUE(out.Write("half"));
        // Not committed: the destination keeps its content, the temporary
        // file goes.
    }
    EXPECT_EQ(ReadTestFile(dest), QByteArray("old"));
    EXPECT_EQ(FolderFilesPDFTempOutput(dir.path()), QStringList{QStringLiteral("out.pdf")});
    {
        TPDFTempOutput out(dest);
        // Nothing written: an empty file never replaces the destination.
        EXPECT_FALSE(out.Commit());
    }
    EXPECT_EQ(ReadTestFile(dest), QByteArray("old"));
    {
        // Written, gone back over and read back, as libtiff does.
        TPDFTempOutput out(dest);
        EXPECT_TRUE(out.Write("nxw tail"));
        // Offset 1 is the "x" of "nxw tail"; writing "e" there gives "new tail".
        EXPECT_EQ(out.Seek(1, SEEK_SET), 1);
        EXPECT_TRUE(out.Write("e"));
        // The position is 2 here, so 8 is the length of the file and not the place of the next
        // write.
        EXPECT_EQ(out.Size(), 8);
        char back[8] = {};
        EXPECT_EQ(out.Seek(0, SEEK_SET), 0);
        EXPECT_EQ(out.Read(back, 3), 3);
        EXPECT_EQ(QByteArray(back, 3), QByteArray("new"));
        // Reading left the position at 3, yet all 8 bytes must arrive.
        EXPECT_TRUE(out.Commit());
    }
    EXPECT_EQ(ReadTestFile(dest), QByteArray("new tail"));
    EXPECT_EQ(FolderFilesPDFTempOutput(dir.path()), QStringList{QStringLiteral("out.pdf")});
    EXPECT_FALSE(TPDFTempOutput(dir.filePath(QStringLiteral("missing/out.pdf"))).Valid());
}

TEST(PDFTempOutput, MovesReplacing)
{
    QTemporaryDir dir;
    const QString source = WriteTestFile(dir.filePath(QStringLiteral("a.pdf")), "A");
    const QString dest = WriteTestFile(dir.filePath(QStringLiteral("b.pdf")), "B");
    ASSERT_TRUE(MoveFileReplacing(source, dest));
    EXPECT_EQ(ReadTestFile(dest), QByteArray("A"));
    EXPECT_FALSE(QFile::exists(source));
    // Onto itself: nothing to do.
    EXPECT_TRUE(MoveFileReplacing(dest, dest));
    EXPECT_EQ(ReadTestFile(dest), QByteArray("A"));
    // A missing source must fail before the destination is touched, so "A" survives.
    EXPECT_FALSE(MoveFileReplacing(dir.filePath(QStringLiteral("none.pdf")), dest));
    EXPECT_EQ(ReadTestFile(dest), QByteArray("A"));
}
