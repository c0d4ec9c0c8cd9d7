#include "PDFTempOutput.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList FolderFilesPDFTempOutput(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void Write(const QString &File, const QByteArray &Bytes)
{
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
}

} // namespace

TEST(PDFTempOutput, ReplacesTheDestinationOnlyWhenCommitted)
{
    QTemporaryDir dir;
    const QString dest = WriteTestFile(dir.filePath(QStringLiteral("out.pdf")), "old");
    {
        TPDFTempOutput out(dest);
        ASSERT_TRUE(out.Valid());
        EXPECT_NE(out.TempName(), dest);
        Write(out.TempName(), "half");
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
        TPDFTempOutput out(dest);
        Write(out.TempName(), "new");
        EXPECT_TRUE(out.Commit());
    }
    EXPECT_EQ(ReadTestFile(dest), QByteArray("new"));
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
    EXPECT_FALSE(MoveFileReplacing(dir.filePath(QStringLiteral("none.pdf")), dest));
    EXPECT_EQ(ReadTestFile(dest), QByteArray("A"));
}
