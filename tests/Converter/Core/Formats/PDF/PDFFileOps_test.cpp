/*
 * Checks that the operations installed last are the ones handed out and that a null pointer
 * removes them, and that ReplaceFileWith changes its target only when the new file exists.
 */
#include "Formats/PDF/PDFFileOps.h"
#include "FakePDFOperations.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PDFFileOps, TheLastInstalledOperationsServe)
{
    // Holds only if every earlier test in the process removed its operations.
    EXPECT_EQ(PDFFileOperations(), nullptr);
    auto first = std::make_shared<TFakePDFOperations>();
    auto second = std::make_shared<TFakePDFOperations>();
    SetPDFFileOperations(first);
    SetPDFFileOperations(second);
    EXPECT_EQ(PDFFileOperations(), second);
    SetPDFFileOperations(nullptr);
    EXPECT_EQ(PDFFileOperations(), nullptr);
}

TEST(PDFFileOps, ReplaceFileWithKeepsTheTargetWhenItCannot)
{
    QTemporaryDir dir;
    const QString target = WriteTestFile(dir.filePath(QStringLiteral("out.pdf")), "OLD");
    EXPECT_FALSE(ReplaceFileWith(target, dir.filePath(QStringLiteral("missing.pdf"))));
    EXPECT_EQ(ReadTestFile(target), "OLD");
    const QString fresh = WriteTestFile(dir.filePath(QStringLiteral("new.pdf")), "NEW");
    EXPECT_TRUE(ReplaceFileWith(target, fresh));
    EXPECT_EQ(ReadTestFile(target), "NEW");
    // The new file is moved, not copied.
    EXPECT_FALSE(QFile::exists(fresh));
}
