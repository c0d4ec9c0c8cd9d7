#include "FileOperation.h"

#include "FileNameBytes.h"
#include "RawNameFiles.h"
#include "TestSupport.h"
#include "UndeletableEntries.h"
#include "ZipTestWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/file.h>

#include <atomic>
#include <map>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Scripted answers; counts the questions asked.
class TAnswers : public IFileOpQuestions
{
public:
    TFileOpConflict Conflict = TFileOpConflict::KeepBoth;
    bool ApplyToAll = false;
    bool DeleteForGood = false;
    int ConflictsAsked = 0;
    int DeletesAsked = 0;
    QString LastExisting;
    QString LastReason;

    TFileOpConflict AskConflict(const QString &, const QString &Existing, bool &All) override
    {
        ++ConflictsAsked;
        LastExisting = Existing;
        All = ApplyToAll;
        return Conflict;
    }
    bool AskDeletePermanently(const QString &, const QString &Reason) override
    {
        ++DeletesAsked;
        LastReason = Reason;
        return DeleteForGood;
    }
};

// Two folders under a temporary one, with helpers to fill and read them.
class FileOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Src = FDir.path() + QStringLiteral("/src");
        Dst = FDir.path() + QStringLiteral("/dst");
        ASSERT_TRUE(QDir().mkpath(Src));
        ASSERT_TRUE(QDir().mkpath(Dst));
    }
    void TearDown() override
    {
        RemoveRawTree(QFile::encodeName(FDir.path())); // names Qt cannot remove
        TFileOperation::SetWriteFaultHook({});
        TFileOperation::SetSimulateCrossDevice(false);
    }
    static QString Put(const QString &Folder, const QString &Name, const QByteArray &Bytes)
    {
        return WriteTestFile(Folder + u'/' + Name, Bytes);
    }
    // The names in a folder, hidden ones included, sorted.
    static QStringList Names(const QString &Folder)
    {
        return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir FDir;
    QString Src;
    QString Dst;
};

const char *StatusName(TFileOpStatus S)
{
    switch (S) {
    case TFileOpStatus::Done: return "Done";
    case TFileOpStatus::Skipped: return "Skipped";
    case TFileOpStatus::Failed: return "Failed";
    case TFileOpStatus::Cancelled: return "Cancelled";
    }
    return "?";
}

} // namespace

// A name that is taken, for each answer, copy and move, by rename and by
// the cross-device copy: what ends up where, and that no temporary file is
// left.
TEST_F(FileOperationTest, NameConflictsFollowTheAnswer)
{
    struct TCase
    {
        TFileOpKind Kind;
        bool CrossDevice;
        bool Ask; // false: no questions
        TFileOpConflict Answer;
        TFileOpStatus Status;
        QStringList DstNames;
        QByteArray DstA;   // content of "a.eml" in the destination
        bool SourceKept;
    };
    const QStringList both{QStringLiteral("a (1).eml"), QStringLiteral("a (2).eml"), QStringLiteral("a.eml")};
    const QStringList one{QStringLiteral("a (1).eml"), QStringLiteral("a.eml")};
    const std::vector<TCase> cases = {
        {TFileOpKind::Copy, false, true, TFileOpConflict::Overwrite, TFileOpStatus::Done, one, "new", true},
        {TFileOpKind::Copy, false, true, TFileOpConflict::Skip, TFileOpStatus::Skipped, one, "old", true},
        {TFileOpKind::Copy, false, true, TFileOpConflict::KeepBoth, TFileOpStatus::Done, both, "old", true},
        {TFileOpKind::Copy, false, true, TFileOpConflict::Cancel, TFileOpStatus::Cancelled, one, "old", true},
        {TFileOpKind::Copy, false, false, TFileOpConflict::Cancel, TFileOpStatus::Done, both, "old", true},
        {TFileOpKind::Move, false, true, TFileOpConflict::Overwrite, TFileOpStatus::Done, one, "new", false},
        {TFileOpKind::Move, false, true, TFileOpConflict::Skip, TFileOpStatus::Skipped, one, "old", true},
        {TFileOpKind::Move, false, true, TFileOpConflict::KeepBoth, TFileOpStatus::Done, both, "old", false},
        {TFileOpKind::Move, false, true, TFileOpConflict::Cancel, TFileOpStatus::Cancelled, one, "old", true},
        {TFileOpKind::Move, false, false, TFileOpConflict::Cancel, TFileOpStatus::Done, both, "old", false},
        {TFileOpKind::Move, true, true, TFileOpConflict::Overwrite, TFileOpStatus::Done, one, "new", false},
        {TFileOpKind::Move, true, true, TFileOpConflict::KeepBoth, TFileOpStatus::Done, both, "old", false},
        {TFileOpKind::Move, true, true, TFileOpConflict::Skip, TFileOpStatus::Skipped, one, "old", true},
    };
    for (const TCase &c : cases) {
        const QString trace = QStringLiteral("kind %1, cross-device %2, ask %3, answer %4")
                                  .arg(int(c.Kind)).arg(c.CrossDevice).arg(c.Ask).arg(int(c.Answer));
        SCOPED_TRACE(trace.toStdString());
        QDir(Dst).removeRecursively();
        QDir(Src).removeRecursively();
        const QString source = Put(Src, QStringLiteral("a.eml"), "new");
        Put(Dst, QStringLiteral("a.eml"), "old");
        Put(Dst, QStringLiteral("a (1).eml"), "older"); // keep both takes the next free number
        TFileOperation::SetSimulateCrossDevice(c.CrossDevice);
        TAnswers answers;
        answers.Conflict = c.Answer;
        TFileOperation op(c.Kind, Dst, c.Ask ? &answers : nullptr);
        const TFileOpItemResult r = op.ProcessFile(source);
        EXPECT_EQ(StatusName(r.Status), std::string(StatusName(c.Status))) << r.Error.toStdString();
        EXPECT_EQ(answers.ConflictsAsked, c.Ask ? 1 : 0);
        EXPECT_EQ(Names(Dst), c.DstNames);
        EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/a.eml")), c.DstA);
        EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/a (1).eml")), QByteArray("older"));
        EXPECT_EQ(QFileInfo::exists(source), c.SourceKept);
        if (c.SourceKept) {
            EXPECT_EQ(ReadTestFile(source), QByteArray("new"));
        }
        if (r.Status == TFileOpStatus::Done) {
            EXPECT_EQ(ReadTestFile(r.Target), QByteArray("new"));
            EXPECT_TRUE(r.Error.isEmpty());
        }
        if (c.Answer == TFileOpConflict::Cancel && c.Ask) {
            // A cancel stops the operation: the next file is left alone.
            const QString next = Put(Src, QStringLiteral("b.eml"), "b");
            EXPECT_EQ(op.ProcessFile(next).Status, TFileOpStatus::Cancelled);
            EXPECT_TRUE(QFileInfo::exists(next));
        }
    }
}

// "Apply to all" keeps the answer for the rest of the run; without it every
// conflict asks again.
TEST_F(FileOperationTest, ApplyToAllAsksOnce)
{
    for (const bool all : {true, false}) {
        QDir(Dst).removeRecursively();
        QStringList sources;
        for (const QString &name : {QStringLiteral("a.eml"), QStringLiteral("b.msg"), QStringLiteral("c.eml")}) {
            sources << Put(Src, name, "new");
            Put(Dst, name, "old");
        }
        TAnswers answers;
        answers.Conflict = TFileOpConflict::Overwrite;
        answers.ApplyToAll = all;
        TFileOperation op(TFileOpKind::Copy, Dst, &answers);
        const auto results = op.Run(sources, {});
        EXPECT_EQ(answers.ConflictsAsked, all ? 1 : 3);
        ASSERT_EQ(results.size(), 3u);
        for (const auto &r : results) {
            EXPECT_EQ(r.Status, TFileOpStatus::Done);
            EXPECT_EQ(ReadTestFile(r.Target), QByteArray("new"));
        }
    }
}

// Copy and move into the file's own folder: a copy becomes a second file,
// a move does nothing (and above all does not remove the file), also when
// the destination is reached through a link.
TEST_F(FileOperationTest, OwnFolderCopyKeepsBothMoveIsANoOp)
{
    const QString source = Put(Src, QStringLiteral("a.eml"), "mail");
    const QString alias = FDir.path() + QStringLiteral("/alias");
    ASSERT_TRUE(QFile::link(Src, alias));
    for (const QString &folder : {Src, alias}) {
        TAnswers answers;
        TFileOperation move(TFileOpKind::Move, folder, &answers);
        const TFileOpItemResult moved = move.ProcessFile(source);
        EXPECT_EQ(moved.Status, TFileOpStatus::Skipped);
        EXPECT_EQ(ReadTestFile(source), QByteArray("mail"));
        EXPECT_EQ(answers.ConflictsAsked, 0);
    }
    TFileOperation copy(TFileOpKind::Copy, Src, nullptr);
    const TFileOpItemResult copied = copy.ProcessFile(source);
    EXPECT_EQ(copied.Status, TFileOpStatus::Done);
    EXPECT_EQ(copied.Target, Src + QStringLiteral("/a (1).eml"));
    EXPECT_EQ(Names(Src), (QStringList{QStringLiteral("a (1).eml"), QStringLiteral("a.eml")}));
    EXPECT_EQ(ReadTestFile(copied.Target), QByteArray("mail"));

    // A name at the length limit makes room for " (1)" in its stem: the
    // copy's name keeps its number and extension within 255 bytes.
    const QString longName = Put(Src, QString(251, u'x') + QStringLiteral(".eml"), "long");
    ASSERT_FALSE(longName.isEmpty());
    const TFileOpItemResult atLimit = copy.ProcessFile(longName);
    EXPECT_EQ(atLimit.Status, TFileOpStatus::Done) << atLimit.Error.toStdString();
    EXPECT_EQ(QFileInfo(atLimit.Target).fileName(), QString(247, u'x') + QStringLiteral(" (1).eml"));
    EXPECT_EQ(ReadTestFile(atLimit.Target), QByteArray("long"));
    EXPECT_EQ(Names(Src).size(), 4);
}

// A copy keeps the source's times and permissions and fills a missing
// destination folder; bad sources fail with a message that names them.
TEST_F(FileOperationTest, CopiesWholeFilesAndNamesFailures)
{
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    const QString source = Put(Src, QStringLiteral("big.mbox"), big);
    const QDateTime stamp = QDateTime::fromString(QStringLiteral("2020-05-06T07:08:09Z"), Qt::ISODate);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString nested = Dst + QStringLiteral("/new/folder");
    TFileOperation op(TFileOpKind::Copy, nested, nullptr);
    const auto results = op.Run({source, Src + QStringLiteral("/missing.eml"), Src}, {});
    ASSERT_EQ(results.size(), 3u);
    ASSERT_EQ(results[0].Status, TFileOpStatus::Done) << results[0].Error.toStdString();
    EXPECT_EQ(ReadTestFile(results[0].Target), big);
    EXPECT_EQ(QFileInfo(results[0].Target).lastModified(), stamp);
    EXPECT_EQ(QFileInfo(results[0].Target).permissions(), QFileInfo(source).permissions());
    EXPECT_EQ(results[1].Status, TFileOpStatus::Failed);
    EXPECT_TRUE(results[1].Error.contains(QStringLiteral("missing.eml"))) << results[1].Error.toStdString();
    EXPECT_TRUE(results[1].Error.contains(QStringLiteral("does not exist")));
    EXPECT_EQ(results[2].Status, TFileOpStatus::Failed);
    EXPECT_TRUE(results[2].Error.contains(QStringLiteral("is not a file"))) << results[2].Error.toStdString();
    EXPECT_EQ(Names(nested), QStringList{QStringLiteral("big.mbox")});
}

// A write that fails half-way leaves the source as it was and nothing in
// the destination: no partial file, no temporary file, and an overwritten
// target still whole.
TEST_F(FileOperationTest, WriteFailureHalfWayLeavesNoPartialCopy)
{
    const QByteArray bytes(2 * 1024 * 1024 + 5, 'x');
    for (const TFileOpKind kind : {TFileOpKind::Copy, TFileOpKind::Move}) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(QStringLiteral("kind %1 overwrite %2").arg(int(kind)).arg(overwrite).toStdString());
            QDir(Dst).removeRecursively();
            QDir().mkpath(Dst);
            const QString source = Put(Src, QStringLiteral("a.eml"), bytes);
            if (overwrite)
                Put(Dst, QStringLiteral("a.eml"), "old");
            qint64 failedAt = 0;
            TFileOperation::SetWriteFaultHook([&](qint64 Written) {
                failedAt = Written;
                return Written >= 1024 * 1024;
            });
            TFileOperation::SetSimulateCrossDevice(true); // a move must copy to reach the write
            TAnswers answers;
            answers.Conflict = TFileOpConflict::Overwrite;
            TFileOperation op(kind, Dst, &answers);
            const TFileOpItemResult r = op.ProcessFile(source);
            EXPECT_EQ(r.Status, TFileOpStatus::Failed);
            EXPECT_GT(failedAt, 0);
            EXPECT_LT(failedAt, bytes.size());
            EXPECT_TRUE(r.Error.contains(QStringLiteral("a.eml")) && r.Error.contains(QStringLiteral("Could not write")))
                << r.Error.toStdString();
            EXPECT_EQ(ReadTestFile(source), bytes);
            EXPECT_EQ(Names(Dst), overwrite ? QStringList{QStringLiteral("a.eml")} : QStringList());
            if (overwrite) {
                EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/a.eml")), QByteArray("old"));
            }
        }
    }
}

// A move into a folder that takes no new entries fails that file, keeps
// its source and goes on with the next.
TEST_F(FileOperationTest, MoveIntoReadOnlyFolderKeepsTheSource)
{
    const QString a = Put(Src, QStringLiteral("a.eml"), "a");
    const QString b = Put(Src, QStringLiteral("b.eml"), "b");
    for (const bool crossDevice : {false, true}) {
        TFileOperation::SetSimulateCrossDevice(crossDevice);
        std::vector<TFileOpItemResult> results;
        {
            TUndeletableEntries guard(Dst);
            if (!guard.Active())
                GTEST_SKIP() << "no way to make a folder read-only here";
            TFileOperation op(TFileOpKind::Move, Dst, nullptr);
            results = op.Run({a, b}, {});
        }
        ASSERT_EQ(results.size(), 2u);
        for (const auto &r : results) {
            EXPECT_EQ(r.Status, TFileOpStatus::Failed);
            EXPECT_TRUE(r.Error.contains(QFileInfo(r.Source).fileName())) << r.Error.toStdString();
        }
        EXPECT_EQ(ReadTestFile(a), QByteArray("a"));
        EXPECT_EQ(ReadTestFile(b), QByteArray("b"));
        EXPECT_TRUE(Names(Dst).isEmpty());
    }
}

// Cancel: by the progress call before the next file, and by the flag in
// the middle of a copy, whose partial file goes. Files done stay done.
TEST_F(FileOperationTest, CancelStopsBeforeTheNextFileAndRemovesAPartialCopy)
{
    QStringList sources;
    for (int i = 0; i < 4; ++i)
        sources << Put(Src, QStringLiteral("m%1.eml").arg(i), QByteArray(10, char('a' + i)));
    TFileOperation byProgress(TFileOpKind::Move, Dst, nullptr);
    QList<int> calls;
    const auto results = byProgress.Run(sources, [&](int Done, int Total, const QString &) {
        EXPECT_EQ(Total, 4);
        calls << Done;
        return Done < 2;
    });
    EXPECT_EQ(calls, (QList<int>{0, 1, 2, 4}));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].Status, TFileOpStatus::Done);
    EXPECT_EQ(results[1].Status, TFileOpStatus::Done);
    EXPECT_EQ(results[2].Status, TFileOpStatus::Cancelled);
    EXPECT_EQ(results[3].Status, TFileOpStatus::Cancelled);
    EXPECT_EQ(Names(Dst), (QStringList{QStringLiteral("m0.eml"), QStringLiteral("m1.eml")}));
    EXPECT_TRUE(QFileInfo::exists(sources[2]) && QFileInfo::exists(sources[3]));

    QDir(Dst).removeRecursively();
    const QString big = Put(Src, QStringLiteral("big.eml"), QByteArray(3 * 1024 * 1024, 'z'));
    std::atomic<bool> cancel{false};
    TFileOperation::SetWriteFaultHook([&](qint64) {
        cancel = true; // the user presses Cancel during the first block
        return false;
    });
    TFileOperation byFlag(TFileOpKind::Copy, Dst, nullptr);
    byFlag.SetCancelFlag(&cancel);
    const auto flagged = byFlag.Run({big, sources[2]}, {});
    ASSERT_EQ(flagged.size(), 2u);
    EXPECT_EQ(flagged[0].Status, TFileOpStatus::Cancelled);
    EXPECT_EQ(flagged[1].Status, TFileOpStatus::Cancelled);
    EXPECT_TRUE(Names(Dst).isEmpty());
    EXPECT_EQ(ReadTestFile(big).size(), 3 * 1024 * 1024);
}

// Delete goes to the trash of this test's own data folder; when the trash
// cannot be had the file is deleted for good only on the user's word.
TEST_F(FileOperationTest, DeleteUsesTheTrashAndNeverSilentlyDeletesForGood)
{
    const QString source = Put(Src, QStringLiteral("a.eml"), "mail");
    TFileOperation op(TFileOpKind::Delete, QString(), nullptr);
    const TFileOpItemResult r = op.ProcessFile(source);
    ASSERT_EQ(r.Status, TFileOpStatus::Done) << r.Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(source));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/");
    EXPECT_TRUE(r.Target.startsWith(trash)) << r.Target.toStdString();
    EXPECT_EQ(ReadTestFile(r.Target), QByteArray("mail"));

    // A data folder below a plain file: no trash can be made there, and the
    // working folder is no stand-in for one.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    const QString savedCwd = QDir::currentPath();
    const QString cwd = FDir.path() + QStringLiteral("/cwd");
    ASSERT_TRUE(QDir().mkpath(cwd) && QDir::setCurrent(cwd));
    Put(FDir.path(), QStringLiteral("plain"), "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(FDir.path() + QStringLiteral("/plain/data")));
    struct TCase
    {
        bool Ask;
        bool Answer;
        TFileOpStatus Status;
        bool Kept;
    };
    for (const TCase &c : {TCase{false, false, TFileOpStatus::Failed, true}, TCase{true, false, TFileOpStatus::Skipped, true},
                           TCase{true, true, TFileOpStatus::Done, false}}) {
        SCOPED_TRACE(QStringLiteral("ask %1 answer %2").arg(c.Ask).arg(c.Answer).toStdString());
        const QString victim = Put(Src, QStringLiteral("b.eml"), "mail");
        TAnswers answers;
        answers.DeleteForGood = c.Answer;
        TFileOperation failing(TFileOpKind::Delete, QString(), c.Ask ? &answers : nullptr);
        const TFileOpItemResult f = failing.ProcessFile(victim);
        EXPECT_EQ(StatusName(f.Status), std::string(StatusName(c.Status))) << f.Error.toStdString();
        EXPECT_EQ(QFileInfo::exists(victim), c.Kept) << f.Target.toStdString();
        EXPECT_EQ(answers.DeletesAsked, c.Ask ? 1 : 0);
        if (c.Ask) {
            EXPECT_FALSE(answers.LastReason.isEmpty());
        } else {
            EXPECT_TRUE(f.Error.contains(QStringLiteral("b.eml")) && f.Error.contains(QStringLiteral("trash")))
                << f.Error.toStdString();
        }
    }
    qputenv("XDG_DATA_HOME", savedHome);
    QDir::setCurrent(savedCwd);
    EXPECT_TRUE(QDir(cwd).isEmpty());
}

TEST(FileOperationNames, FreeNamesAndTemporaryNames)
{
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/a.b.eml");
    EXPECT_EQ(TFileOperation::FreeNameFor(base), dir.path() + QStringLiteral("/a.b (1).eml"));
    WriteTestFile(dir.path() + QStringLiteral("/a.b (1).eml"), "x");
    EXPECT_EQ(TFileOperation::FreeNameFor(base), dir.path() + QStringLiteral("/a.b (2).eml"));
    // A name that is only an extension keeps it: the copy opens as the
    // same kind of file.
    EXPECT_EQ(TFileOperation::FreeNameFor(dir.path() + QStringLiteral("/.eml")),
              dir.path() + QStringLiteral("/ (1).eml"));
    EXPECT_FALSE(TFileOperation::IsTemporaryName(QStringLiteral("/x/a.eml")));
}

// A copy into a folder first removes what copies that died there left
// half written, and nothing else: not a name of another shape, not
// another user's kind of entry (a link, a folder), not a file a running
// copy holds.
TEST(FileOperationNames, LeftoversOfDeadRunsGoOthersStay)
{
    QTemporaryDir dir;
    const QString dst = dir.path() + QStringLiteral("/dst");
    const QString src = WriteTestFile(dir.path() + QStringLiteral("/src/new.eml"), "new");
    struct TEntry
    {
        const char *Name;
        enum { File, Link, Folder, HeldFile } Kind;
        bool Goes;
    };
    const TEntry entries[] = {
        {".~tarrowind-3k9x0q2m1a7.part", TEntry::File, true},
        {".~tarrowind-0.part", TEntry::File, true},
        {".~tarrowind-held1.part", TEntry::HeldFile, false},
        {".~tarrowind-ABC.part", TEntry::File, false},
        {".~tarrowind-.part", TEntry::File, false},
        {".~tarrowind-abc.partial", TEntry::File, false},
        {".~tarrowind-abc.part.eml", TEntry::File, false},
        {"x.part", TEntry::File, false},
        {".~tarrowind-link1.part", TEntry::Link, false},
        {".~tarrowind-dir1.part", TEntry::Folder, false},
    };
    const QString target = WriteTestFile(dir.path() + QStringLiteral("/elsewhere.eml"), "keep");
    int held = -1;
    for (const TEntry &e : entries) {
        const QString path = dst + u'/' + QLatin1String(e.Name);
        switch (e.Kind) {
        case TEntry::File: WriteTestFile(path, "half"); break;
        case TEntry::HeldFile:
            WriteTestFile(path, "being written");
            held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            break;
        case TEntry::Link: ASSERT_TRUE(QFile::link(target, path)); break;
        case TEntry::Folder: ASSERT_TRUE(QDir().mkpath(path)); break;
        }
    }
    TFileOperation op(TFileOpKind::Copy, dst, nullptr);
    EXPECT_EQ(op.ProcessFile(src).Status, TFileOpStatus::Done);
    ::close(held);
    for (const TEntry &e : entries) {
        const QString path = dst + u'/' + QLatin1String(e.Name);
        EXPECT_EQ(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), e.Goes) << e.Name;
    }
    EXPECT_EQ(ReadTestFile(dst + QStringLiteral("/new.eml")), "new");
    EXPECT_EQ(ReadTestFile(target), "keep");
}

namespace {

// The names in a folder and a file's bytes, read with the system's calls:
// the test makes and reads thousands of files, and QDir and QFile take
// many times as long for that under the sanitizers.
QStringList NamesIn(const QString &Folder)
{
    QStringList names;
    if (DIR *d = ::opendir(QFile::encodeName(Folder).constData())) {
        while (const dirent *e = ::readdir(d)) {
            if (e->d_type == DT_REG)
                names << QFile::decodeName(e->d_name);
        }
        ::closedir(d);
    }
    return names;
}

QByteArray ReadWhole(const QString &File)
{
    QByteArray bytes;
    const int fd = ::open(QFile::encodeName(File).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char block[16384];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
        bytes.append(block, n);
    ::close(fd);
    return bytes;
}

// Moves Files files with the helper program, killing it Kills times at
// random moments and taking the move up again each time with what is still
// at the source; afterwards the last run finishes the move. After every
// kill each file is there exactly once (a cross-device move may hold a file
// twice, whole at both places, until it is taken up again) and complete,
// and nothing unfinished shows under a mail name.
void MoveWhileKilled(const char *Mode, int Files, int Kills)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/src");
    const QString dst = dir.path() + QStringLiteral("/dst");
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(dst));
    std::map<QString, QByteArray> sums; // name -> checksum
    for (int i = 0; i < Files; ++i) {
        QByteArray bytes(i * 37 % 3000, Qt::Uninitialized);
        for (qsizetype k = 0; k < bytes.size(); ++k)
            bytes[k] = char(i + k * 13);
        const QString name = QStringLiteral("m%1.eml").arg(i, 4, 10, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(src + u'/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
        sums[name] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    }
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    QRandomGenerator random(seed);
    const bool crossDevice = qstrcmp(Mode, "cross-device") == 0;

    const auto check = [&](bool Finished) {
        std::map<QString, int> seen;
        for (const QString &folder : {src, dst}) {
            for (const QString &name : NamesIn(folder)) {
                if (name.startsWith(u'.')) {
                    EXPECT_TRUE(TFileOperation::IsTemporaryName(name)) << name.toStdString();
                    continue;
                }
                const auto it = sums.find(name);
                if (it == sums.end()) {
                    ADD_FAILURE() << "unexpected visible file " << name.toStdString();
                    continue;
                }
                ++seen[name];
                EXPECT_EQ(QCryptographicHash::hash(ReadWhole(folder + u'/' + name), QCryptographicHash::Sha1),
                          it->second)
                    << folder.toStdString() << "/" << name.toStdString();
            }
        }
        const int most = crossDevice && !Finished ? 2 : 1;
        for (const auto &entry : sums) {
            const int count = seen.count(entry.first) ? seen[entry.first] : 0;
            EXPECT_TRUE(count >= 1 && count <= most) << entry.first.toStdString() << " seen " << count << " times";
        }
    };

    for (int round = 0; round < Kills; ++round) {
        const int left = int(NamesIn(src).size());
        ASSERT_GT(left, 4);
        const int killAfter = 1 + int(random.bounded(left / 4));
        QProcess mover;
        mover.start(QStringLiteral(TARROWIND_FILEOP_MOVER), {src, dst, QString::fromLatin1(Mode)});
        ASSERT_TRUE(mover.waitForStarted(30000));
        int lines = 0;
        while (lines < killAfter && mover.state() == QProcess::Running) {
            mover.waitForReadyRead(1000);
            while (mover.canReadLine()) {
                mover.readLine();
                ++lines;
            }
        }
        ASSERT_EQ(mover.state(), QProcess::Running) << "the helper ended before it was killed";
        // A little later still, so that the kill lands anywhere within a file.
        if (random.bounded(2))
            ::usleep(random.bounded(3000u));
        ::kill(pid_t(mover.processId()), SIGKILL);
        ASSERT_TRUE(mover.waitForFinished(30000));
        check(false);
        if (::testing::Test::HasFailure())
            return;
    }
    QProcess mover;
    mover.start(QStringLiteral(TARROWIND_FILEOP_MOVER), {src, dst, QString::fromLatin1(Mode)});
    ASSERT_TRUE(mover.waitForFinished(120000));
    EXPECT_EQ(mover.exitCode(), 0) << mover.readAllStandardError().toStdString();
    check(true);
    EXPECT_TRUE(QDir(src).entryList(QDir::Files).isEmpty());
    // The last run took away what the killed ones left half written.
    for (const QString &name : NamesIn(dst))
        EXPECT_FALSE(TFileOperation::IsTemporaryName(name)) << name.toStdString();
}

} // namespace

TEST(FileOperationCrash, MovesSurviveBeingKilled)
{
    MoveWhileKilled("rename", 2000, 5);
}

// The copy that a move across file systems makes flushes every file to
// disk: fewer files keep the test quick.
TEST(FileOperationCrash, CrossDeviceMovesSurviveBeingKilled)
{
    MoveWhileKilled("cross-device", 40, 3);
}

// A name that is no UTF-8 is copied, moved and deleted by its own bytes;
// its U+FFFD look-alike beside it is never touched. Checked on disk by the
// bytes of the names.
TEST_F(FileOperationTest, NamesThatAreNoUtf8GoByTheirOwnBytes)
{
    const QByteArray raw("caf\xe9.eml");
    const QByteArray lookAlike("caf\xef\xbf\xbd.eml");
    const QByteArray src = QFile::encodeName(Src);
    const QByteArray dst = QFile::encodeName(Dst);
    struct TCase
    {
        const char *What;
        TFileOpKind Kind;
        bool CrossDevice;
        QList<QByteArray> SrcAfter;
    };
    const TCase cases[] = {
        {"copy", TFileOpKind::Copy, false, {raw, lookAlike}},
        {"move", TFileOpKind::Move, false, {lookAlike}},
        {"move across devices", TFileOpKind::Move, true, {lookAlike}},
        {"delete", TFileOpKind::Delete, false, {lookAlike}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        for (const QByteArray &folder : {src, dst})
            for (const QByteArray &name : RawFolderNames(folder))
                ASSERT_EQ(::unlink((folder + '/' + name).constData()), 0);
        ASSERT_TRUE(WriteRawFile(src + '/' + raw, "latin-1 mail"));
        ASSERT_TRUE(WriteRawFile(src + '/' + lookAlike, "the look-alike"));
        TFileOperation::SetSimulateCrossDevice(c.CrossDevice);
        TAnswers answers;
        TFileOperation op(c.Kind, Dst, &answers);
        const QString source = Src + u'/' + DecodeFileName(raw);
        const TFileOpItemResult r = op.ProcessFile(source);
        ASSERT_EQ(StatusName(r.Status), std::string("Done")) << r.Error.toStdString();
        EXPECT_EQ(RawFolderNames(src), c.SrcAfter);
        EXPECT_EQ(ReadRawFile(src + '/' + lookAlike), QByteArray("the look-alike"));
        if (c.Kind == TFileOpKind::Delete) {
            const QByteArray trashed = EncodeFileName(r.Target);
            EXPECT_EQ(ReadRawFile(trashed), QByteArray("latin-1 mail"));
            EXPECT_TRUE(trashed.endsWith("/Trash/files/" + raw)) << r.Target.toStdString();
            ::unlink(trashed.constData());
            ::unlink((trashed.left(trashed.size() - raw.size() - 6) + "info/" + raw + ".trashinfo").constData());
            continue;
        }
        EXPECT_EQ(RawFolderNames(dst), QList<QByteArray>{raw});
        EXPECT_EQ(ReadRawFile(dst + '/' + raw), QByteArray("latin-1 mail"));
        EXPECT_EQ(EncodeFileName(r.Target), dst + '/' + raw);
    }
    TFileOperation::SetSimulateCrossDevice(false);

    // A second copy meets the first: the question names the raw file, and
    // "keep both" numbers it by its bytes.
    TAnswers answers;
    TFileOperation again(TFileOpKind::Copy, Dst, &answers);
    ASSERT_TRUE(WriteRawFile(src + '/' + raw, "first"));
    ASSERT_EQ(StatusName(again.ProcessFile(Src + u'/' + DecodeFileName(raw)).Status), std::string("Done"));
    ASSERT_TRUE(WriteRawFile(src + '/' + raw, "second"));
    const TFileOpItemResult r = again.ProcessFile(Src + u'/' + DecodeFileName(raw));
    EXPECT_EQ(StatusName(r.Status), std::string("Done")) << r.Error.toStdString();
    EXPECT_EQ(answers.ConflictsAsked, 1);
    EXPECT_EQ(EncodeFileName(answers.LastExisting), dst + '/' + raw);
    EXPECT_EQ(RawFolderNames(dst), (QList<QByteArray>{"caf\xe9 (1).eml", raw}));
    EXPECT_EQ(ReadRawFile(dst + "/caf\xe9 (1).eml"), QByteArray("second"));

    // A failure names the file readably.
    const TFileOpItemResult gone = again.ProcessFile(Src + QStringLiteral("/gone") + QChar(0xDCE9) + QStringLiteral(".eml"));
    EXPECT_EQ(StatusName(gone.Status), std::string("Failed"));
    EXPECT_TRUE(gone.Error.contains(QStringLiteral("gone\\xE9.eml"))) << gone.Error.toStdString();
}

// Files inside a ZIP archive are copied out by their entry's own name, each
// whole, with name clashes asked as for any file; a copy stops at its first
// bad byte and leaves nothing. Moving or deleting them is refused with a
// message that says why, and the archive stays as it was.
TEST_F(FileOperationTest, ArchiveMembersAreCopiedOutNeverMovedOrDeleted)
{
    QList<TZipTestEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.append(TZipTestEntry{QStringLiteral("inbox/m%1.eml").arg(i), LargeTestMail("m" + QByteArray::number(i), 3000)});
    const QByteArray big = LargeTestMail("big", 6 * 1024 * 1024);
    entries.append(TZipTestEntry{"inbox/big.eml", big});
    entries.append(TZipTestEntry{"top.eml", "top"});
    const QString zip = FDir.path() + QStringLiteral("/mail.zip");
    ASSERT_TRUE(WriteTestZip(zip, entries));
    const QByteArray before = ReadTestFile(zip);
    Put(Dst, QStringLiteral("top.eml"), "old top");

    TAnswers answers; // keep both
    TFileOperation copy(TFileOpKind::Copy, Dst, &answers);
    const auto results = copy.Run({zip + "/inbox/big.eml", zip + "/top.eml", zip + "/inbox/m3.eml", zip + "/inbox/none.eml"}, {});
    ASSERT_EQ(results.size(), 4u);
    ASSERT_EQ(results[0].Status, TFileOpStatus::Done) << results[0].Error.toStdString();
    EXPECT_EQ(results[0].Target, Dst + QStringLiteral("/big.eml"));
    EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/big.eml")), big);
    // The member's own time, the user's default permissions.
    EXPECT_EQ(QFileInfo(Dst + QStringLiteral("/big.eml")).lastModified().toSecsSinceEpoch(), 1765000000);
    EXPECT_TRUE(QFileInfo(Dst + QStringLiteral("/big.eml")).permissions().testFlag(QFile::WriteOwner));
    ASSERT_EQ(results[1].Status, TFileOpStatus::Done) << results[1].Error.toStdString();
    EXPECT_EQ(answers.ConflictsAsked, 1);
    EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/top (1).eml")), QByteArray("top"));
    EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/top.eml")), QByteArray("old top"));
    EXPECT_EQ(results[2].Status, TFileOpStatus::Done);
    EXPECT_EQ(results[3].Status, TFileOpStatus::Failed);
    EXPECT_TRUE(results[3].Error.contains(QStringLiteral("holds no file"))) << results[3].Error.toStdString();
    EXPECT_EQ(Names(Dst), (QStringList{"big.eml", "m3.eml", "top (1).eml", "top.eml"}));

    // A failed write half-way leaves no part of the member behind.
    TFileOperation::SetWriteFaultHook([](qint64 Written) { return Written >= 2 * 1024 * 1024; });
    const TFileOpItemResult broken = TFileOperation(TFileOpKind::Copy, Src, nullptr).ProcessFile(zip + "/inbox/big.eml");
    TFileOperation::SetWriteFaultHook({});
    EXPECT_EQ(broken.Status, TFileOpStatus::Failed);
    EXPECT_EQ(Names(Src), QStringList());

    for (const TFileOpKind kind : {TFileOpKind::Move, TFileOpKind::Delete}) {
        TFileOperation op(kind, Src, &answers);
        const TFileOpItemResult r = op.ProcessFile(zip + "/inbox/m4.eml");
        EXPECT_EQ(r.Status, TFileOpStatus::Failed);
        EXPECT_TRUE(r.Error.contains(QStringLiteral("lies inside the archive"))) << r.Error.toStdString();
        EXPECT_TRUE(r.Error.contains(kind == TFileOpKind::Move ? QStringLiteral("moved") : QStringLiteral("deleted")));
    }
    EXPECT_EQ(ReadTestFile(zip), before);
    EXPECT_EQ(Names(Src), QStringList());
}

// Entry names a hostile archive carries ("../", absolute, ".." inside) and
// item paths spelt to climb out: nothing is written outside the
// destination, whatever is asked.
TEST_F(FileOperationTest, ArchiveMemberNamesNeverLeaveTheDestination)
{
    const QString zip = FDir.path() + QStringLiteral("/evil.zip");
    ASSERT_TRUE(WriteTestZip(zip, {{"../escape.eml", "e1"}, {"/abs.eml", "e2"}, {"in/../../up.eml", "e3"},
                                   {"..\\win.eml", "e4"}, {"in/ok.eml", "ok"}}));
    const QStringList asked = {zip + "/../escape.eml", zip + "//abs.eml", zip + "/in/../../up.eml",
                               zip + "/..\\win.eml", zip + "/in/ok.eml"};
    TFileOperation op(TFileOpKind::Copy, Dst, nullptr);
    const auto results = op.Run(asked, {});
    ASSERT_EQ(results.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[size_t(i)].Status, TFileOpStatus::Failed) << asked[i].toStdString() << " "
                                                                     << StatusName(results[size_t(i)].Status);
    EXPECT_EQ(results[4].Status, TFileOpStatus::Done) << results[4].Error.toStdString();
    EXPECT_EQ(Names(Dst), QStringList{QStringLiteral("ok.eml")});
    // Nothing beside the destination or the archive either.
    EXPECT_EQ(Names(FDir.path()), QStringList{QStringLiteral("evil.zip")});
    EXPECT_EQ(Names(Src), QStringList());
}
