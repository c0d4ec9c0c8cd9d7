#include "Wizard/WizardPathHelper.h"

#include "FileList.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class WizardPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FRoot = QDir(FDir.path()).canonicalPath();
        ASSERT_FALSE(WriteTestFile(Path("in/a.eml"), "Subject: a\r\n\r\n").isEmpty());
        ASSERT_FALSE(WriteTestFile(Path("plain.txt"), "x").isEmpty());
        ASSERT_TRUE(QDir().mkpath(Path("out/sub")));
        ASSERT_TRUE(QFile::link(Path("in/a.eml"), Path("out/link.eml")));
        FSources.Add(Path("in/a.eml"));
    }
    QString Path(const char *Relative) const { return FRoot + u'/' + QString::fromUtf8(Relative); }

    QTemporaryDir FDir;
    QString FRoot;
    TFileList FSources;
};

} // namespace

TEST_F(WizardPathTest, FolderMessages)
{
    const struct
    {
        QString Folder;
        const char *Message;
    } cases[] = {
        {QString(), "File name cannot be empty"},
        {QStringLiteral("   "), "File name cannot be empty"},
        {Path("out\tx"), "Invalid characters in the path"},
        {Path("out") + QChar(0x7F), "Invalid characters in the path"},
        {QStringLiteral("out"), "Invalid path"},        // relative: never under the working folder
        {QStringLiteral("./out"), "Invalid path"},
        {QStringLiteral("~/out"), "Invalid path"},
        {QStringLiteral("C:\\out"), "Invalid path"},
        {Path("plain.txt"), "Invalid path"},            // a file is no folder
        {Path("plain.txt/sub"), "Invalid path"},
        {QStringLiteral("/proc/self"), "Cannot create files in this folder"},
        {QStringLiteral("/proc/self/new"), "Cannot create files in this folder"},
        {Path("out"), ""},
        {Path("out/"), ""},
        {Path("new/deeper"), ""},                       // made by the job
        {Path("out/../in"), ""},
    };
    for (const auto &c : cases) {
        QString message = QStringLiteral("stale");
        EXPECT_EQ(TWizardFolderHelper::CheckFolder(c.Folder, message), *c.Message == 0) << qPrintable(c.Folder);
        EXPECT_EQ(message, QString::fromLatin1(c.Message)) << qPrintable(c.Folder);
    }
}

TEST_F(WizardPathTest, FileMessages)
{
    const QSet<QString> sources = TWizardFileHelper::CanonicalSourcePaths(&FSources);
    const struct
    {
        QString FileName;
        const char *Message;
    } cases[] = {
        {QString(), "File name cannot be empty"},
        {QStringLiteral("report.pdf"), "Invalid path"},
        {Path("out/a\nb.pdf"), "Invalid characters in the path"},
        {Path("out/"), "Please, point out the file name"},
        {Path("out\\"), "Please, point out the file name"},
        {QStringLiteral("/proc/self/out.pdf"), "Cannot create files in this folder"},
        {Path("out/sub"), "The folder with such name already exists"},
        {Path("in/a.eml"), "Cannot convert file to itself"},
        {Path("in/./a.eml"), "Cannot convert file to itself"},
        {Path("out/../in/a.eml"), "Cannot convert file to itself"},
        {Path("out/link.eml"), "Cannot convert file to itself"}, // a link to a source
        {Path("in/A.EML"), ""},      // another file on this system
        {Path("in/a.pdf"), ""},
        {Path("new/report.pdf"), ""},
    };
    for (const auto &c : cases) {
        QString message;
        EXPECT_EQ(TWizardFileHelper::CheckFileName(c.FileName, sources, message), *c.Message == 0)
            << qPrintable(c.FileName);
        EXPECT_EQ(message, QString::fromLatin1(c.Message)) << qPrintable(c.FileName);
    }
    QString message;
    EXPECT_FALSE(TWizardFileHelper::CheckFileName(Path("in/a.eml"), &FSources, message));
}

TEST_F(WizardPathTest, ConvertedNamesAndSourceFolders)
{
    const struct
    {
        const char *Name;
        const char *Expected;
    } cases[] = {
        {"/out/report.pdf", "/out/report (converted).pdf"},
        {"/out/report (converted).pdf", "/out/report (converted) (converted).pdf"},
        {"/out/x.tar.gz", "/out/x.tar (converted).gz"},
        {"/out.d/report", "/out.d/report (converted)"},
        {"/out/.profile", "/out/.profile (converted)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TWizardFileHelper::PrepareName(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Expected));

    EXPECT_EQ(TWizardPathHelper::SourceFolder(&FSources), Path("in/"));
    FSources.SetBasePath(FRoot);
    EXPECT_EQ(TWizardPathHelper::SourceFolder(&FSources), FRoot + u'/');
    TFileList none;
    EXPECT_EQ(TWizardPathHelper::SourceFolder(&none), QString());
}
