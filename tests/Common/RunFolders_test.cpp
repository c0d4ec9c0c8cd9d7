#include "RunFolders.h"
#include "QuitSignals.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString MakeRunFolder(const QTemporaryDir &Dir, const QString &Name)
{
    const QString folder = Dir.path() + u'/' + Name;
    QDir().mkpath(folder + QStringLiteral("/attachments"));
    QFile file(folder + QStringLiteral("/attachments/invoice.pdf"));
    file.open(QIODevice::WriteOnly);
    file.write("%PDF-1.4");
    return folder;
}

// A process that holds Folder's lock as a live run does, until killed.
pid_t HoldLockInChild(const QString &Folder)
{
    const QByteArray lock = QFile::encodeName(Folder + u'/' + QLatin1String(RunFolderLockName));
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe after a fork.
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        const char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    char c = 0;
    ::close(ready[1]);
    const bool ok = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    return ok ? pid : -1;
}

void SetAgeSecs(const QString &Path, int Secs)
{
    const timeval now{::time(nullptr) - Secs, 0};
    const timeval times[2] = {now, now};
    ::utimes(QFile::encodeName(Path).constData(), times);
}

} // namespace

// A run killed with -9 leaves its folder with a lock nobody holds: the
// next start removes it. The folder of a live run (another process, or
// this one) stays, and so do a link and a young folder that has no lock
// yet; an old folder without a lock goes.
TEST(RunFolders, OnlyFoldersOfDeadRunsAreRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString killed = MakeRunFolder(dir, QStringLiteral("tarrowind-killed"));
    const QString other = MakeRunFolder(dir, QStringLiteral("tarrowind-other"));
    const QString own = MakeRunFolder(dir, QStringLiteral("tarrowind-own"));
    const QString young = MakeRunFolder(dir, QStringLiteral("tarrowind-young"));
    const QString old = MakeRunFolder(dir, QStringLiteral("tarrowind-old"));
    const QString unrelated = MakeRunFolder(dir, QStringLiteral("other-program"));
    SetAgeSecs(old, 2 * 3600);
    ASSERT_TRUE(QFile::link(killed, dir.path() + QStringLiteral("/tarrowind-link")));

    const pid_t dying = HoldLockInChild(killed);
    const pid_t living = HoldLockInChild(other);
    ASSERT_GT(dying, 0);
    ASSERT_GT(living, 0);
    int ownLock = LockRunFolder(own);
    ASSERT_GE(ownLock, 0);
    // A folder whose lock a live run holds cannot be taken over.
    EXPECT_EQ(LockRunFolder(other), -1);

    EXPECT_FALSE(IsRunFolderAbandoned(killed));
    ::kill(dying, SIGKILL);
    ::waitpid(dying, nullptr, 0);
    EXPECT_TRUE(IsRunFolderAbandoned(killed));
    EXPECT_FALSE(IsRunFolderAbandoned(other));
    EXPECT_FALSE(IsRunFolderAbandoned(own));

    EXPECT_EQ(RemoveAbandonedRunFolders(dir.path(), QStringLiteral("tarrowind-*")), 2);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo::exists(old));
    for (const QString &kept : {other, own, young, unrelated})
        EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/attachments/invoice.pdf"))) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/tarrowind-link")).isSymLink());

    // Once this run lets its folder go, a later one may remove it.
    UnlockRunFolder(ownLock);
    EXPECT_TRUE(IsRunFolderAbandoned(own));
    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
}

// A folder without a lock is judged by the caller's test when it gives
// one (the office folders of older runs carry their run's number).
TEST(RunFolders, FoldersWithoutLockFollowTheCallersTest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gone = MakeRunFolder(dir, QStringLiteral("office-1"));
    const QString alive = MakeRunFolder(dir, QStringLiteral("office-2"));
    const auto dead = [](const QString &Name) { return Name == QLatin1String("office-1"); };
    EXPECT_EQ(RemoveAbandonedRunFolders(dir.path(), QStringLiteral("office-*"), QString(), dead), 1);
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(QFileInfo::exists(alive));
}

// The run's private temporary folder is locked while the run lives: the
// start's clean-up leaves it, and removes one of a run that died.
TEST(RunFolders, TheRunsTemporaryFolderSurvivesTheStartsCleanUp)
{
    const QString run = GetRunTempDir();
    ASSERT_FALSE(run.isEmpty());
    const QString dead = GetTempDir() + QStringLiteral("tarrowind-deadrun");
    QDir().mkpath(dead);
    QFile lock(dead + u'/' + QLatin1String(RunFolderLockName));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    EXPECT_GE(RemoveDeadRunTempDirs(), 1);
    EXPECT_TRUE(QFileInfo(run).isDir());
    EXPECT_FALSE(QFileInfo::exists(dead));
}

// SIGTERM, SIGINT and SIGHUP reach the owner's Quit in the event loop; the
// handler then gives way, so a second signal would end the program.
TEST(QuitSignals, EachSignalQuitsThroughTheEventLoop)
{
    for (const int sent : {SIGTERM, SIGINT, SIGHUP}) {
        int received = 0;
        ASSERT_TRUE(InstallQuitSignals([&received](int Signal) { received = Signal; }));
        ASSERT_EQ(::raise(sent), 0);
        // Nothing runs inside the handler itself.
        EXPECT_EQ(received, 0);
        QElapsedTimer clock;
        clock.start();
        while (received == 0 && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(received, sent);
        struct sigaction now{};
        ::sigaction(sent, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << sent;
        RemoveQuitSignals();
    }
}
