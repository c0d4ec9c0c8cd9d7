/*
 * Checks how output files come into being: content is written through an output object, and the
 * target name changes hands at Commit, so a failed write leaves the old file complete and no stray
 * files. Further tests cover the names a run has taken and folders whose names are not valid
 * UTF-8. File modes and size limits are process-wide settings, so the tests hold them for a short
 * stretch and put them back.
 */
#include "OutputFile.h"

#include "FileNameBytes.h"
#include "FileSizeLimit.h"
#include "RawNameFiles.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Hidden files are listed too, so a temporary file left under a dot name would be noticed.
QStringList FolderFiles(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Keeps the permission bits and drops the file type, so the result compares directly with values
// such as 0644.
mode_t ModeOf(const QString &File)
{
    struct stat st {};
    stat(QFile::encodeName(File).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(OutputFile, NewOnlyNeverTakesANameAndReplaceKeepsTheReplacedMode)
{
    QTemporaryDir dir;
    const QString mine = WriteTestFile(dir.filePath(QStringLiteral("notes.txt")), "mine");
    {
        TOutputFile out(mine, TOutputReplace::NewOnly);
        ASSERT_TRUE(out.Write("attachment"));
        // The taken name does not hinder writing; it is Commit that refuses, with the system's
        // "file exists" reason.
        EXPECT_FALSE(out.Commit());
        EXPECT_EQ(out.ErrorString(), GetLastErrorText(EEXIST));
    }
    EXPECT_EQ(ReadTestFile(mine), QByteArray("mine"));
    EXPECT_EQ(FolderFiles(dir.path()), QStringList{QStringLiteral("notes.txt")});

    // A new file gets the umask's mode; a replaced one keeps its own.
    const mode_t mask = umask(022);
    const QString fresh = dir.filePath(QStringLiteral("fresh.pdf"));
    WriteOutputFile(fresh, "new", TOutputReplace::NewOnly);
    EXPECT_EQ(ModeOf(fresh), mode_t(0644));
    // Differs from the 0644 a new file would get, so a mode that was not carried over would show.
    chmod(QFile::encodeName(mine).constData(), 0640);
    WriteOutputFile(mine, "replaced");
    umask(mask);
    EXPECT_EQ(ReadTestFile(mine), QByteArray("replaced"));
    EXPECT_EQ(ModeOf(mine), mode_t(0640));
    EXPECT_EQ(FolderFiles(dir.path()), (QStringList{QStringLiteral("fresh.pdf"), QStringLiteral("notes.txt")}));
}

TEST(OutputFile, AFailedWriteFailsWithTheSystemsReasonAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString old = WriteTestFile(dir.filePath(QStringLiteral("old.eml")), "complete old file");
    const QByteArray big(256 * 1024, 'x');
    struct Case
    {
        const char *Name;
        TOutputReplace Replace;
        bool ThroughDevice;
    };
    const Case cases[] = {{"old.eml", TOutputReplace::Replace, false},
                          {"new.eml", TOutputReplace::NewOnly, false},
                          {"new.eml", TOutputReplace::Replace, true}};
    for (const Case &c : cases) {
        TOutputFile out(dir.filePath(QLatin1String(c.Name)), c.Replace);
        {
            // The 256 KB write runs into a 64 KB limit. The limit ends with this block, so Commit
            // must fail because the object remembers the error, not because the limit still holds.
            TFileSizeLimit full(64 * 1024);
            if (c.ThroughDevice)
                EXPECT_EQ(out.Device().write(big), -1) << c.Name;
            else
                EXPECT_FALSE(out.Write(big)) << c.Name;
            // Later writes fail too, even small ones that would fit.
            EXPECT_FALSE(out.Write("x"));
        }
        EXPECT_FALSE(out.Commit());
        EXPECT_EQ(out.ErrorString(), GetLastErrorText(EFBIG)) << c.Name;
    }
    EXPECT_EQ(ReadTestFile(old), QByteArray("complete old file"));
    EXPECT_EQ(FolderFiles(dir.path()), QStringList{QStringLiteral("old.eml")});
    // The one-call form reports the same failure as an exception whose message ends in the
    // system's reason.
    try {
        TFileSizeLimit full(1024);
        WriteOutputFile(dir.filePath(QStringLiteral("old.eml")), big);
        ADD_FAILURE();
    } catch (const EInOutError &e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral(": ") + GetLastErrorText(EFBIG))) << e.Message().toStdString();
    }
    EXPECT_EQ(ReadTestFile(old), QByteArray("complete old file"));
}

TEST(OutputFile, TheRunRegistersTheNamesItsOutputsTook)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.pdf"));
    WriteOutputFile(a, "before any run");
    // Written without a run in progress, so the name is not registered.
    EXPECT_FALSE(TOutputRun::Taken(a));
    {
        TOutputRun run;
        {
            // The end of the inner object must not clear the names; the outer run still lasts and
            // knows the file afterwards.
            TOutputRun nested; // joins the same run
            WriteOutputFile(a, "x");
        }
        EXPECT_TRUE(TOutputRun::Taken(a));
        // A reserved name counts as in use although no file has been written for it.
        TOutputRun::Reserve(dir.filePath(QStringLiteral("later.pdf")));
        EXPECT_TRUE(TOutputRun::InUse(dir.filePath(QStringLiteral("later.pdf"))));
        EXPECT_FALSE(TOutputRun::InUse(dir.filePath(QStringLiteral("free.pdf"))));
    }
    // A new run starts empty.
    TOutputRun next;
    EXPECT_FALSE(TOutputRun::Taken(a));
}

// A destination in a folder whose name is no UTF-8 (as the list hands it
// over, its bytes kept) is written there, not into the folder whose name Qt
// would make of it (U+FFFD in place of the byte), which exists beside it;
// a move out of it and a copy of a file of it reach that file too.
TEST(OutputFile, AFolderWhoseNameIsNoUtf8IsWrittenByItsBytes)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    // Both folders are made from raw bytes with the system call, so that no name conversion can
    // turn the first into the second.
    ASSERT_EQ(::mkdir((root + "/caf\xE9").constData(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/caf\xEF\xBF\xBD").constData(), 0700), 0);
    const QString folder = DecodeFileName(root + "/caf\xE9");
    ASSERT_TRUE(HasRawNameBytes(folder));

    WriteOutputFile(folder + QStringLiteral("/Report.csv"), "rows");
    // Read back by bytes as well; going through the decoded name would not prove which folder was
    // written.
    EXPECT_EQ(ReadRawFile(root + "/caf\xE9/Report.csv"), QByteArray("rows"));
    EXPECT_FALSE(PathExists(DecodeFileName(root + "/caf\xEF\xBF\xBD/Report.csv")));

    {
        TOutputFile out(folder + QStringLiteral("/copy.csv"));
        ASSERT_TRUE(out.WriteFileContents(folder + QStringLiteral("/Report.csv")));
        ASSERT_TRUE(out.Commit()) << out.ErrorString().toStdString();
    }
    EXPECT_EQ(ReadRawFile(root + "/caf\xE9/copy.csv"), QByteArray("rows"));

    QString error;
    ASSERT_TRUE(MoveFileNewOnly(folder + QStringLiteral("/copy.csv"), dir.filePath(QStringLiteral("moved.csv")), &error))
        << error.toStdString();
    EXPECT_FALSE(PathExists(folder + QStringLiteral("/copy.csv")));
    EXPECT_EQ(ReadTestFile(dir.filePath(QStringLiteral("moved.csv"))), QByteArray("rows"));
    // The look-alike folder is still empty after the write, the copy and the move.
    EXPECT_TRUE(FolderFiles(QFile::decodeName(root + "/caf\xEF\xBF\xBD")).isEmpty());
}
