#include "DesktopTrash.h"
#include "FileNameBytes.h"

#include "RawNameFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// The home trash of the test (each test has a data folder of its own).
QByteArray HomeTrashBytes()
{
    return qgetenv("XDG_DATA_HOME") + "/Trash";
}

struct TTrashOutcome
{
    bool Done = false; // the call came back at all
    bool Ok = false;
    QString Trashed;
    QString Error;
};

// Trashes Path on a thread of its own and waits at most 10 s: a routine
// that loops fails the test instead of hanging it (the thread is left to
// spin until the program ends).
TTrashOutcome TrashWithin10s(const QString &Path, const TTrashLocation *Location = nullptr)
{
    struct TShared
    {
        std::mutex Lock;
        std::condition_variable Ready;
        TTrashOutcome Outcome;
    };
    auto shared = std::make_shared<TShared>();
    const std::optional<TTrashLocation> location = Location ? std::optional(*Location) : std::nullopt;
    std::thread([shared, Path, location] {
        TTrashOutcome outcome;
        outcome.Ok = location ? MoveFileIntoTrash(Path, *location, outcome.Trashed, outcome.Error)
                              : MoveFileToTrash(Path, outcome.Trashed, outcome.Error);
        outcome.Done = true;
        std::lock_guard lock(shared->Lock);
        shared->Outcome = outcome;
        shared->Ready.notify_all();
    }).detach();
    std::unique_lock lock(shared->Lock);
    shared->Ready.wait_for(lock, std::chrono::seconds(10), [&] { return shared->Outcome.Done; });
    return shared->Outcome;
}

// The record of a trashed file: its three lines, whole.
void ExpectRecord(const QByteArray &Info, const QByteArray &OriginalPath)
{
    const QList<QByteArray> lines = Info.split('\n');
    ASSERT_EQ(lines.size(), 4) << Info.constData();
    EXPECT_EQ(lines[0], "[Trash Info]");
    EXPECT_EQ(lines[1], "Path=" + OriginalPath.toPercentEncoding("/"));
    EXPECT_EQ(QByteArray::fromPercentEncoding(lines[1].mid(5)), OriginalPath);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                    .match(QString::fromLatin1(lines[2]))
                    .hasMatch())
        << lines[2].constData();
    EXPECT_TRUE(lines[3].isEmpty());
}

// Nothing but records in a trash's "info" folder (no temporary file left).
void ExpectOnlyRecords(const QByteArray &Trash)
{
    for (const QByteArray &name : RawFolderNames(Trash + "/info"))
        EXPECT_TRUE(name.endsWith(".trashinfo")) << name.constData();
}

} // namespace

// Names of every length a file system allows, in UTF-8 and in raw bytes:
// each goes to the trash within its time, under a name that leaves room
// for its record's ".trashinfo" (shortened without cutting a character),
// with a record that holds the whole original path.
TEST(DesktopTrash, NamesOfEveryLengthGoToTheTrash)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + "/mail";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // The trash in the test's own folder: Qt cannot remove the raw names
    // it gets.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()) + "/data");
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) {
        qputenv("XDG_DATA_HOME", savedHome);
        RemoveRawTree(QFile::encodeName(dir.path()));
    });

    // Each long name of letters of its own, so that their shortened forms
    // do not take each other's names.
    const auto ascii = [](int Bytes, char Letter) { return QByteArray(Bytes - 4, Letter) + ".eml"; };
    // The cut falls inside a letter.
    QByteArray accents = "ab";
    while (accents.size() + 2 <= 250 - 4)
        accents += "\xc3\xa9"; // é
    accents += ".eml";
    struct TCase
    {
        const char *What;
        QByteArray Name;
        // The trash keeps the name as it is.
        bool Whole;
    };
    const TCase cases[] = {
        {"short", "short.eml", true},
        {"245 bytes", ascii(245, 'a'), true},
        {"246 bytes", ascii(246, 'b'), false},
        {"250 bytes", ascii(250, 'c'), false},
        {"255 bytes", ascii(255, 'd'), false},
        {"250 bytes of two-byte letters", accents, false},
        {"raw Latin-1 byte", "caf\xe9.eml", true},
        {"250 raw bytes", QByteArray(246, '\xe9') + ".eml", false},
        {"no extension, 255 bytes", QByteArray(255, 'n'), false},
    };
    // The look-alike of the raw Latin-1 name (U+FFFD in its place) stays.
    const QByteArray lookAlike = "caf\xef\xbf\xbd.eml";
    ASSERT_TRUE(WriteRawFile(folder + '/' + lookAlike, "look-alike"));
    const QByteArray trash = HomeTrashBytes();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray path = folder + '/' + c.Name;
        ASSERT_TRUE(WriteRawFile(path, "mail " + QByteArray(c.What))) << "the system refused the name";
        const TTrashOutcome outcome = TrashWithin10s(DecodeFileName(path));
        ASSERT_TRUE(outcome.Done) << "the trash did not come back within 10 s";
        ASSERT_TRUE(outcome.Ok) << outcome.Error.toStdString();
        EXPECT_FALSE(RawExists(path));

        const QByteArray trashed = EncodeFileName(outcome.Trashed);
        ASSERT_TRUE(trashed.startsWith(trash + "/files/")) << trashed.constData();
        const QByteArray entry = trashed.mid(trash.size() + 7);
        EXPECT_LE(entry.size(), 245);
        if (c.Whole)
            EXPECT_EQ(entry, c.Name);
        else
            EXPECT_TRUE(c.Name.startsWith(entry.chopped(c.Name.contains('.') ? 4 : 0))) << entry.constData();
        // A name of valid UTF-8 stays valid UTF-8; raw bytes stay bytes.
        EXPECT_EQ(HasRawNameBytes(DecodeFileName(entry)), HasRawNameBytes(DecodeFileName(c.Name)));
        EXPECT_EQ(ReadRawFile(trashed), "mail " + QByteArray(c.What));
        ASSERT_NO_FATAL_FAILURE(ExpectRecord(ReadRawFile(trash + "/info/" + entry + ".trashinfo"), path));
    }
    EXPECT_EQ(RawFolderNames(folder), QList<QByteArray>{lookAlike});
    ExpectOnlyRecords(trash);
}

// A name taken in the trash (by a record, or by a file whose record is
// gone) gives the next file "name (n)": nothing in the trash is replaced.
TEST(DesktopTrash, TakenNamesAreNumbered)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray trash = HomeTrashBytes();
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(root); });
    const QByteArray longName = QByteArray(250, 'x') + ".eml";

    // The same names from three folders; a file without its record sits in
    // the trash under the third name already.
    ASSERT_EQ(::mkdir(trash.constData(), 0700), 0);
    ASSERT_EQ(::mkdir((trash + "/files").constData(), 0700), 0);
    ASSERT_EQ(::mkdir((trash + "/info").constData(), 0700), 0);
    ASSERT_TRUE(WriteRawFile(trash + "/files/a (2).eml", "stray"));
    QList<QByteArray> trashedShort, trashedLong;
    for (int i = 0; i < 4; ++i) {
        const QByteArray folder = root + "/f" + QByteArray::number(i);
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        for (const QByteArray &name : {QByteArray("a.eml"), longName}) {
            ASSERT_TRUE(WriteRawFile(folder + '/' + name, folder + '/' + name));
            const TTrashOutcome outcome = TrashWithin10s(DecodeFileName(folder + '/' + name));
            ASSERT_TRUE(outcome.Done && outcome.Ok) << outcome.Error.toStdString();
            const QByteArray trashed = EncodeFileName(outcome.Trashed);
            EXPECT_EQ(ReadRawFile(trashed), folder + '/' + name);
            const QByteArray entry = trashed.mid(trashed.lastIndexOf('/') + 1);
            ASSERT_NO_FATAL_FAILURE(ExpectRecord(ReadRawFile(trash + "/info/" + entry + ".trashinfo"), folder + '/' + name));
            (name == "a.eml" ? trashedShort : trashedLong) << entry;
        }
    }
    EXPECT_EQ(trashedShort, (QList<QByteArray>{"a.eml", "a (1).eml", "a (3).eml", "a (4).eml"}));
    EXPECT_EQ(ReadRawFile(trash + "/files/a (2).eml"), "stray");
    EXPECT_FALSE(RawExists(trash + "/info/a (2).eml.trashinfo"));
    // Long names: shortened to make room for the number, each its own.
    ASSERT_EQ(trashedLong.size(), 4);
    EXPECT_EQ(trashedLong[0], QByteArray(241, 'x') + ".eml");
    EXPECT_EQ(trashedLong[1], QByteArray(237, 'x') + " (1).eml");
    EXPECT_EQ(trashedLong[3], QByteArray(237, 'x') + " (3).eml");
    for (const QByteArray &entry : trashedLong)
        EXPECT_EQ(entry.size(), 245);
    ExpectOnlyRecords(trash);
}

// A file on another volume goes to the trash at that volume's top: the
// shared ".Trash/<uid>" when the administrator made ".Trash" sticky, else
// ".Trash-<uid>"; the record's path is relative to the top. A file that
// cannot be trashed stays where it was, with nothing recorded.
TEST(DesktopTrash, OtherVolumesUseTheirOwnTrash)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString uid = QString::number(::geteuid());

    // The path a volume's trash records, checked without a second volume:
    // the top named by hand.
    {
        const QString top = dir.path() + QStringLiteral("/top");
        ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/sub")) && QDir().mkpath(top + QStringLiteral("/.Trash-x/files")) &&
                    QDir().mkpath(top + QStringLiteral("/.Trash-x/info")));
        QFile f(top + QStringLiteral("/sub/m.eml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("m") == 1);
        f.close();
        const TTrashLocation location{top + QStringLiteral("/.Trash-x"), top};
        const TTrashOutcome outcome = TrashWithin10s(top + QStringLiteral("/sub/m.eml"), &location);
        ASSERT_TRUE(outcome.Done && outcome.Ok) << outcome.Error.toStdString();
        EXPECT_EQ(outcome.Trashed, top + QStringLiteral("/.Trash-x/files/m.eml"));
        ASSERT_NO_FATAL_FAILURE(
            ExpectRecord(ReadRawFile(QFile::encodeName(top + QStringLiteral("/.Trash-x/info/m.eml.trashinfo"))), "sub/m.eml"));
    }

    // A file that is gone, or a trash that cannot take it, leaves no record.
    {
        QString trashed, error;
        EXPECT_FALSE(MoveFileToTrash(dir.path() + QStringLiteral("/missing.eml"), trashed, error));
        EXPECT_FALSE(error.isEmpty());
        const TTrashLocation nowhere{dir.path() + QStringLiteral("/no-trash"), QString()};
        QFile f(dir.path() + QStringLiteral("/kept.eml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("k") == 1);
        f.close();
        const TTrashOutcome outcome = TrashWithin10s(dir.path() + QStringLiteral("/kept.eml"), &nowhere);
        ASSERT_TRUE(outcome.Done);
        EXPECT_FALSE(outcome.Ok);
        EXPECT_FALSE(outcome.Error.isEmpty());
        EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/kept.eml")));
    }

    // A real second volume, where the system lets the test mount one.
    const QString volume = dir.path() + QStringLiteral("/volume");
    ASSERT_TRUE(QDir().mkpath(volume));
    if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no second volume can be mounted here";
    const std::shared_ptr<void> unmount(nullptr, [&](void *) { ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH); });
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/box")));
    const auto trashOnVolume = [&](const QString &Name) {
        QFile f(volume + QStringLiteral("/box/") + Name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write("v") == 1);
        f.close();
        return TrashWithin10s(volume + QStringLiteral("/box/") + Name);
    };
    TTrashOutcome outcome = trashOnVolume(QStringLiteral("one.eml"));
    ASSERT_TRUE(outcome.Done && outcome.Ok) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.Trashed, volume + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/one.eml"));
    ExpectRecord(ReadRawFile(QFile::encodeName(volume + QStringLiteral("/.Trash-") + uid + QStringLiteral("/info/one.eml.trashinfo"))),
                 "box/one.eml");
    EXPECT_FALSE(RawExists(HomeTrashBytes() + "/files/one.eml"));

    // A shared ".Trash" without the sticky bit is not used; with it, it is.
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/.Trash")));
    outcome = trashOnVolume(QStringLiteral("two.eml"));
    ASSERT_TRUE(outcome.Done && outcome.Ok) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.Trashed, volume + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/two.eml"));
    ASSERT_EQ(::chmod(QFile::encodeName(volume + QStringLiteral("/.Trash")).constData(), 01777), 0);
    outcome = trashOnVolume(QStringLiteral("three.eml"));
    ASSERT_TRUE(outcome.Done && outcome.Ok) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.Trashed, volume + QStringLiteral("/.Trash/") + uid + QStringLiteral("/files/three.eml"));
    ExpectRecord(ReadRawFile(QFile::encodeName(volume + QStringLiteral("/.Trash/") + uid + QStringLiteral("/info/three.eml.trashinfo"))),
                 "box/three.eml");
}
