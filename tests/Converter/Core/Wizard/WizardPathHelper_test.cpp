/*
 * Runs destination folder and file names through the wizard's checks and compares both the verdict
 * and the exact message. A fixture builds a small tree with a source file, a plain file, an output
 * folder and a link back to the source, and tables of names built on it go through each check. The
 * file check also needs the canonical paths of the sources, so these are gathered from the source
 * list first. The last test works with raw bytes and watches which folder is touched while a check
 * runs.
 */
#include "Wizard/WizardPathHelper.h"

#include "FileList.h"
#include "TestSupport.h"
#include "FileNameBytes.h"
#include "RawNameFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// gtest makes a new fixture object for each test, so a base path set on FSources or a folder made
// in one test does not reach the next.
class WizardPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Resolved at the start, so that a temporary folder reached through a link cannot make an
        // expected path differ from a canonical one.
        FRoot = QDir(FDir.path()).canonicalPath();
        ASSERT_FALSE(WriteTestFile(Path("in/a.eml"), "Subject: a\r\n\r\n").isEmpty());
        ASSERT_FALSE(WriteTestFile(Path("plain.txt"), "x").isEmpty());
        // Makes "out" and "sub" in one go. The link below is placed in "out", so this has to come
        // first.
        ASSERT_TRUE(QDir().mkpath(Path("out/sub")));
        ASSERT_TRUE(QFile::link(Path("in/a.eml"), Path("out/link.eml")));
        FSources.Add(Path("in/a.eml"));
    }
    // Joins the parts without normalising them, so "out/../in" or a trailing slash reaches the
    // check exactly as the table writes it.
    QString Path(const char *Relative) const { return FRoot + u'/' + QString::fromUtf8(Relative); }

    QTemporaryDir FDir;
    QString FRoot;
    TFileList FSources;
};

} // namespace

TEST_F(WizardPathTest, FolderMessages)
{
    // Message also carries the expected verdict: an empty text stands for an accepted folder.
    // Folders that do not exist yet, such as "new/deeper", are accepted, while a path that runs
    // through a file is not.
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
        // Starts with leftover text, so an accepted folder passes only if the check empties the
        // message itself.
        QString message = QStringLiteral("stale");
        EXPECT_EQ(TWizardFolderHelper::CheckFolder(c.Folder, message), *c.Message == 0) << qPrintable(c.Folder);
        EXPECT_EQ(message, QString::fromLatin1(c.Message)) << qPrintable(c.Folder);
    }
}

TEST_F(WizardPathTest, FileMessages)
{
    const QSet<QString> sources = TWizardFileHelper::CanonicalSourcePaths(&FSources);
    // The rows for "in/./a.eml" and "out/../in/a.eml" reach the source by detours and the link by
    // another name; all of them count as the source because canonical paths are compared.
    // "in/A.EML" differs in case alone and is accepted.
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
    // The other overload takes the source list itself in place of a ready set and has to refuse
    // the same name.
    EXPECT_FALSE(TWizardFileHelper::CheckFileName(Path("in/a.eml"), &FSources, message));
}

TEST_F(WizardPathTest, SourceFolders)
{
    // With no base path set, the answer is the folder of the listed file, with its closing slash.
    // Once a base path is set it wins, and an empty list gives an empty text.
    EXPECT_EQ(TWizardPathHelper::SourceFolder(&FSources), Path("in/"));
    FSources.SetBasePath(FRoot);
    EXPECT_EQ(TWizardPathHelper::SourceFolder(&FSources), FRoot + u'/');
    TFileList none;
    EXPECT_EQ(TWizardPathHelper::SourceFolder(&none), QString());
}

// A destination folder whose name is no UTF-8: "can files be made here" is
// asked of that folder itself (its probe made there), beside its U+FFFD
// look-alike or alone, never of the look-alike or of a parent; a file of
// that name is no folder, and only the source itself is "converted to
// itself".
TEST_F(WizardPathTest, ANameThatIsNoUtf8IsCheckedItself)
{
    const QByteArray root = QFile::encodeName(FRoot);
    // The byte E9 alone is no valid UTF-8, and EF BF BD is the encoded U+FFFD. A lossy decoding
    // would turn the first name into the second, so the two folders show which one was really
    // used.
    const QByteArray raw = RawPath(FRoot, "dossier-\xe9"), lookAlike = RawPath(FRoot, "dossier-\xef\xbf\xbd");
    const QString folder = DecodeFileName(raw);
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    // A shared_ptr built from nullptr with a deleter still runs that deleter, so both trees are
    // removed on leaving the test, also when an ASSERT returns early.
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) {
        RemoveRawTree(raw);
        RemoveRawTree(lookAlike);
    });
    // The order matters: the first pass makes the look-alike and the second removes it, so the
    // mkdir after the loop finds the name free.
    for (const bool withLookAlike : {true, false}) {
        SCOPED_TRACE(withLookAlike ? "beside its look-alike" : "alone");
        if (withLookAlike)
            ASSERT_EQ(::mkdir(lookAlike.constData(), 0700), 0);
        else
            RemoveRawTree(lookAlike);
        // The parent is watched as well, so a probe made one level too high would show up in the
        // list.
        TCreationWatch watch(withLookAlike ? QList<QByteArray>{root, raw, lookAlike} : QList<QByteArray>{root, raw});
        ASSERT_TRUE(watch.IsOpen());
        // Each check alone: the system folds like events not yet read.
        QString message;
        EXPECT_TRUE(TWizardFolderHelper::CheckFolder(folder, message)) << message.toStdString();
        // The list must hold the raw folder and nothing else; an extra entry would mean that
        // another folder was probed too.
        EXPECT_EQ(watch.Take(), QList<QByteArray>{raw}) << "a probe made elsewhere";
        EXPECT_TRUE(TWizardFileHelper::CheckFileName(folder + QStringLiteral("/report.csv"), QSet<QString>(), message))
            << message.toStdString();
        EXPECT_EQ(watch.Take(), QList<QByteArray>{raw}) << "a probe made elsewhere";
        // A folder still to be made below it is judged by it, too.
        EXPECT_TRUE(TWizardFolderHelper::CheckFolder(folder + QStringLiteral("/new/deeper"), message));
        EXPECT_EQ(watch.Take(), QList<QByteArray>{raw}) << "a probe made elsewhere";
    }
    // The look-alike a folder, the raw name a file: no "folder of that name".
    ASSERT_EQ(::mkdir(lookAlike.constData(), 0700), 0);
    const QByteArray rawFile = RawPath(FRoot, "dossier-\xef\xbf\xbd/caf\xe9.eml");
    ASSERT_EQ(::mkdir((lookAlike + "/caf\xef\xbf\xbd.eml").constData(), 0700), 0);
    ASSERT_TRUE(WriteRawFile(rawFile, "Subject: a\r\n\r\n"));
    TFileList sources;
    sources.Add(DecodeFileName(rawFile));
    const QSet<QString> canonical = TWizardFileHelper::CanonicalSourcePaths(&sources);
    const struct
    {
        // A hex escape takes in every hex digit that follows it. Here a dot or a slash ends each
        // one; a letter from a to f after it would change the byte.
        QByteArray Name;
        const char *Message;
    } rows[] = {
        {"dossier-\xef\xbf\xbd/caf\xe9.eml", "Cannot convert file to itself"},
        {"dossier-\xef\xbf\xbd/caf\xef\xbf\xbd.eml", "The folder with such name already exists"},
        {"dossier-\xef\xbf\xbd/caf\xe9.pdf", ""},
    };
    for (const auto &row : rows) {
        QString message;
        const QString name = DecodeFileName(RawPath(FRoot, row.Name));
        EXPECT_EQ(TWizardFileHelper::CheckFileName(name, canonical, message), *row.Message == 0) << DisplayFileName(name).toStdString();
        EXPECT_EQ(message, QString::fromLatin1(row.Message)) << DisplayFileName(name).toStdString();
    }
}
