#include "model/MailFileState.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QByteArray Bytes(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + i / 251);
    return data;
}

} // namespace

// What happened to a mail file since its state was taken, each way another
// program changes a file, and the file as it was while nothing did.
TEST(MailFileState, TellsWhatHappenedToTheFileSinceItWasRead)
{
    QTemporaryDir dir;
    const QByteArray original = Bytes(20000, 1);
    struct TCase
    {
        const char *Name;
        std::function<void(const QString &)> Change;
        const char *Told; // null: unchanged
    };
    const TCase cases[] = {
        {"untouched", [](const QString &) {}, nullptr},
        {"read again", [](const QString &f) { QFile(f).open(QIODevice::ReadOnly); }, nullptr},
        {"deleted", [](const QString &f) { QFile::remove(f); }, "was deleted since it was shown"},
        {"cut", [](const QString &f) { QFile(f).resize(9000); }, "was cut short since it was shown"},
        {"cut to nothing", [](const QString &f) { QFile(f).resize(0); }, "was cut short since it was shown"},
        {"replaced by another file",
         [](const QString &f) {
             const QString other = f + ".new";
             WriteTestFile(other, Bytes(20000, 2));
             QFile::remove(f);
             QFile::rename(other, f);
         },
         "was replaced since it was shown"},
        // The same file written over is still that file: changed.
        {"written anew in place",
         [](const QString &f) {
             QFile file(f);
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write(Bytes(30000, 3));
         },
         "was changed since it was shown"},
        {"written shorter in place",
         [](const QString &f) {
             QFile file(f);
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write(Bytes(5000, 4));
         },
         "was changed since it was shown"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("mail.eml")), original);
        const auto state = TMailFileState::Take(file);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->Size(), original.size());
        c.Change(file);
        const QString change = state->Change();
        if (!c.Told) {
            EXPECT_TRUE(change.isEmpty()) << change.toStdString();
            QByteArray back(100, '\0');
            EXPECT_EQ(state->ReadAt(back.data(), back.size(), 19950), 50);
            EXPECT_EQ(back.left(50), original.right(50));
        } else {
            EXPECT_TRUE(change.contains(QLatin1String(c.Told))) << change.toStdString();
            EXPECT_TRUE(change.contains(QLatin1String("mail.eml"))) << change.toStdString();
        }
        QFile::remove(file);
    }
    EXPECT_FALSE(TMailFileState::Take(dir.filePath(QStringLiteral("none.eml"))));
    EXPECT_FALSE(TMailFileState::Take(dir.path()));
}

namespace {

// Sets the file's modification time to Secs (its change time moves to now,
// as with every write of the times).
void SetModified(const QString &File, qint64 Secs)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(Secs), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(File).constData(), times, 0), 0);
}

qint64 ModifiedSecs(const QString &File)
{
    struct stat st {};
    ::stat(QFile::encodeName(File).constData(), &st);
    return qint64(st.st_mtim.tv_sec);
}

// Rewrites Bytes at At in place, the file's size unchanged.
void WriteInPlace(const QString &File, qint64 At, const QByteArray &Bytes)
{
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(At));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

// Change() as the routes that hand out ask it: beside the window.
QString ChangeBesideTheWindow(const TMailFileState &State)
{
    QString change;
    std::thread asking([&] { change = State.Change(); });
    asking.join();
    return change;
}

// A file of Size bytes (zeros past a start of 20,000 bytes), its times an
// hour back, so that a touch moves them.
void WriteMailFile(const QString &File, qint64 Size)
{
    {
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(Size));
        f.write(Bytes(20000, 1));
    }
    SetModified(File, ModifiedSecs(File) - 7200);
}

constexpr qint64 PastTheRead = TMailFileState::ProofBytes + 1000;

} // namespace

// A change of the times alone (a backup or sync tool's touch, a mode
// changed) over the same bytes is no change, also for a file larger than
// the preview reads; bytes written in place behind the old modification
// time put back (also past the preview's read), a file that grew, and a
// file whose times moved without a proof kept are told as changed.
TEST(MailFileState, JudgesAChangeOfTheTimesByTheBytes)
{
    QTemporaryDir dir;
    struct TCase
    {
        const char *Name;
        qint64 Size;
        std::function<void(const QString &)> Change;
        const char *Told; // null: unchanged
        bool Proof = true; // the reader kept the proof
    };
    const TCase cases[] = {
        {"touched", 20000, [](const QString &f) { SetModified(f, ModifiedSecs(f) + 3600); }, nullptr},
        {"mode changed", 20000,
         [](const QString &f) { QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup); },
         nullptr},
        {"the same bytes written over", 20000,
         [](const QString &f) {
             QFile file(f);
             file.open(QIODevice::ReadOnly);
             const QByteArray same = file.readAll();
             file.close();
             WriteInPlace(f, 0, same);
         },
         nullptr},
        {"four bytes written inside, the old time put back", 20000,
         [](const QString &f) {
             const qint64 old = ModifiedSecs(f);
             WriteInPlace(f, 15000, "XXXX");
             SetModified(f, old);
         },
         "was changed since it was shown"},
        {"three bytes written at the start, the old time put back", 20000,
         [](const QString &f) {
             const qint64 old = ModifiedSecs(f);
             WriteInPlace(f, 300, "XYZ");
             SetModified(f, old);
         },
         "was changed since it was shown"},
        {"grown", 20000,
         [](const QString &f) {
             QFile file(f);
             file.open(QIODevice::Append);
             file.write("more");
         },
         "was changed since it was shown"},
        {"larger than the preview's read, touched", PastTheRead,
         [](const QString &f) { SetModified(f, ModifiedSecs(f) + 3600); }, nullptr},
        {"larger than the preview's read, four bytes written past it, the old time put back", PastTheRead,
         [](const QString &f) {
             const qint64 old = ModifiedSecs(f);
             WriteInPlace(f, TMailFileState::ProofBytes + 10, "XXXX");
             SetModified(f, old);
         },
         "was changed since it was shown"},
        {"larger than the preview's read, touched, no proof kept", PastTheRead,
         [](const QString &f) { SetModified(f, ModifiedSecs(f) + 3600); }, "was changed since it was shown", false},
        {"touched, no proof kept", 20000, [](const QString &f) { SetModified(f, ModifiedSecs(f) + 3600); },
         "was changed since it was shown", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath(QStringLiteral("mail.eml"));
        WriteMailFile(file, c.Size);
        const auto state = TMailFileState::Take(file);
        ASSERT_TRUE(state);
        if (c.Proof)
            state->KeepProof();
        // The change time moves by the file system's clock, which ticks in
        // milliseconds: a change in the same tick as the taking would be
        // unseen by any reader of times.
        QThread::msleep(20);
        c.Change(file);
        const QString change = ChangeBesideTheWindow(*state);
        if (!c.Told)
            EXPECT_TRUE(change.isEmpty()) << change.toStdString();
        else
            EXPECT_TRUE(change.contains(QLatin1String(c.Told))) << change.toStdString();
        // Asked again, the same answer, now also on the window's thread.
        EXPECT_TRUE(state->ChangeIsQuick());
        EXPECT_EQ(state->Change(), change);
        QFile::remove(file);
    }
}

// The window's thread never reads a large file to prove it: a touch seen
// there first is told as a change, and the page that asks goes beside the
// window (ChangeIsQuick false); once proven there, the window hears the
// file unchanged at once. A proof given up (another mail shown) is none.
TEST(MailFileState, ProvesALargeFileOnlyBesideTheWindow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.eml"));
    WriteMailFile(file, PastTheRead);
    const auto state = TMailFileState::Take(file);
    ASSERT_TRUE(state);
    state->KeepProof([] { return true; });
    EXPECT_FALSE(state->ProofKept());
    state->KeepProof();
    EXPECT_TRUE(state->ProofKept());
    EXPECT_TRUE(state->ChangeIsQuick());
    QThread::msleep(20);
    SetModified(file, ModifiedSecs(file) + 3600);
    EXPECT_FALSE(state->ChangeIsQuick());
    EXPECT_TRUE(state->Change().contains(QLatin1String("was changed since it was shown")));
    EXPECT_EQ(ChangeBesideTheWindow(*state), QString());
    EXPECT_TRUE(state->ChangeIsQuick());
    EXPECT_EQ(state->Change(), QString());
}

namespace {

// The bytes of the file as a reader reads them, [From, To).
QByteArray FileBytes(const TMailFileState &State, qint64 From, qint64 To)
{
    QByteArray bytes(To - From, Qt::Uninitialized);
    bytes.resize(qMax<qsizetype>(0, State.ReadAt(bytes.data(), bytes.size(), From)));
    return bytes;
}

} // namespace

// The read that shows a file proves it as it goes: its bytes given in
// order, some of them again, keep the proof that a later touch is judged
// by, and bytes written in place since are still told; bytes skipped, or a
// write before or while it read, keep none, nor does a read not asked to
// prove the file (a report's).
TEST(MailFileState, IsProvenByTheReadThatShowsIt)
{
    QTemporaryDir dir;
    constexpr qint64 Size = 20000;
    struct TCase
    {
        const char *Name;
        // Reads of [from, to), in turn; a write in place (times put back)
        // where a read begins at -1.
        std::vector<std::pair<qint64, qint64>> Reads;
        bool Kept;
        bool Asked = true;
    };
    const TCase cases[] = {
        {"in one read", {{0, Size}}, true},
        {"in pieces, some bytes read again", {{0, 5000}, {3000, 12000}, {12000, 12000}, {11990, Size}}, true},
        {"bytes skipped", {{0, 5000}, {6000, Size}}, false},
        {"only a start", {{0, 5000}}, false},
        {"written before it was read", {{-1, -1}, {0, Size}}, false},
        {"written while it was read", {{0, 5000}, {-1, -1}, {5000, Size}}, false},
        {"not asked to prove it", {{0, Size}}, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath(QStringLiteral("mail.eml"));
        WriteMailFile(file, Size);
        const auto state = TMailFileState::Take(file);
        ASSERT_TRUE(state);
        EXPECT_FALSE(state->ProofKept());
        if (c.Asked)
            state->ProveAsItIsRead();
        for (const auto &[from, to] : c.Reads) {
            if (from < 0) {
                QThread::msleep(20);
                const qint64 old = ModifiedSecs(file);
                WriteInPlace(file, 100, "XYZ");
                SetModified(file, old);
                continue;
            }
            const QByteArray bytes = FileBytes(*state, from, to);
            state->ProveRead(from, bytes.constData(), bytes.size());
        }
        EXPECT_EQ(state->ProofKept(), c.Kept);
        if (!c.Kept) {
            QFile::remove(file);
            continue;
        }
        // Touched: the same bytes, the file shown. Three bytes written
        // inside, the old time put back: changed.
        QThread::msleep(20);
        SetModified(file, ModifiedSecs(file) + 3600);
        EXPECT_EQ(ChangeBesideTheWindow(*state), QString());
        QThread::msleep(20);
        const qint64 old = ModifiedSecs(file);
        WriteInPlace(file, 15000, "XYZ");
        SetModified(file, old);
        EXPECT_TRUE(ChangeBesideTheWindow(*state).contains(QLatin1String("was changed since it was shown")));
        QFile::remove(file);
    }
}

// A file shown again while its identity, size and times hold is not read
// again to be proven: the state taken anew has the proof at once. Once
// written in place (the old time put back) it has none until read again,
// and the state of the first showing tells the change.
TEST(MailFileState, AFileShownAgainKeepsItsProofWhileItHolds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.eml"));
    WriteMailFile(file, PastTheRead);
    const auto first = TMailFileState::Take(file);
    ASSERT_TRUE(first);
    first->KeepProof();
    ASSERT_TRUE(first->ProofKept());

    const qint64 before = ProcessBytesRead();
    const auto again = TMailFileState::Take(file);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->ProofKept());
    // Its first bytes only.
    EXPECT_LE(ProcessBytesRead() - before, 2 * TMailFileState::HeadBytes);
    // The proof taken over serves a touch as its own would.
    QThread::msleep(20);
    SetModified(file, ModifiedSecs(file) + 3600);
    EXPECT_EQ(ChangeBesideTheWindow(*again), QString());
    // Proven under the new times, the file shown a third time has it too.
    EXPECT_TRUE(TMailFileState::Take(file)->ProofKept());

    QThread::msleep(20);
    const qint64 old = ModifiedSecs(file);
    WriteInPlace(file, TMailFileState::ProofBytes + 10, "XYZ");
    SetModified(file, old);
    const auto written = TMailFileState::Take(file);
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->ProofKept());
    EXPECT_TRUE(ChangeBesideTheWindow(*first).contains(QLatin1String("was changed since it was shown")));
    EXPECT_TRUE(ChangeBesideTheWindow(*again).contains(QLatin1String("was changed since it was shown")));
    written->KeepProof();
    EXPECT_TRUE(written->ProofKept());
}
