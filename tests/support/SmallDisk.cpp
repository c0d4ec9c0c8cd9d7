/*
 * Gives a test a tmpfs of limited size, mounted in a mount namespace of the process's own. In an
 * ordinary run PrivateMountsStep starts the same program again for the current test alone, with an
 * environment variable set. In that child EnterPrivateMountsIfAsked must run before the test and
 * leaves its outcome in EntryResult, which decides between going on and skipping. TSmallDisk then
 * mounts in its constructor and unmounts in its destructor.
 */
#include "SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr const char *kVariable = "TARROWIND_PRIVATE_MOUNTS";
// How a reason of the child begins, so that the parent finds it.
constexpr const char *kSkipMark = "No private mount namespace: ";

// What entering the namespace gave: empty when this process may mount.
QString &EntryResult()
{
    // Starts out non-empty, so a process that never entered a namespace counts as not ready.
    static QString result = QStringLiteral("not started with %1").arg(QLatin1String(kVariable));
    return result;
}

// The text goes out in a single write, because the kernel takes an ID map only as a whole and only
// once.
bool WriteProcFile(const char *Name, const QByteArray &Text)
{
    const int fd = ::open(Name, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, Text.constData(), size_t(Text.size())) == Text.size();
    ::close(fd);
    return ok;
}

QString SystemText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

} // namespace

// Call it while the process has a single thread: the kernel refuses a new user namespace to a
// process with several.
void EnterPrivateMountsIfAsked()
{
    if (qEnvironmentVariableIsEmpty(kVariable))
        return;
    // As root (or with the capability) a mount namespace alone will do; its
    // mounts are made private, so none of ours reaches the system's.
    if (::unshare(CLONE_NEWNS) == 0) {
        // The new namespace begins as a copy whose shared mounts still pass changes on; MS_REC
        // cuts that tie for every mount below "/" too.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            EntryResult() = QStringLiteral("cannot make the mounts private: ") + SystemText(errno);
            return;
        }
        EntryResult().clear();
        return;
    }
    // Kept because the next failing call overwrites errno, and the message reports both attempts.
    const int asRoot = errno;
    // Otherwise a user namespace of our own, with ourselves as its owner
    // (the same user and group inside), and a mount namespace in it.
    const uid_t uid = ::getuid();
    // Both IDs are read before the unshare; inside the new user namespace they show as the
    // overflow ID until the maps are written.
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        EntryResult() = QStringLiteral("no mount namespace of its own: %1 (as root), %2 (in a user namespace); "
                                       "the test needs root or unprivileged user namespaces")
                            .arg(SystemText(asRoot), SystemText(errno));
        return;
    }
    // The order matters: without privileges the kernel accepts gid_map only after setgroups is
    // denied. A map line reads inside ID, outside ID, count, so user 1000 writes "1000 1000 1".
    if (!WriteProcFile("/proc/self/setgroups", "deny")
        || !WriteProcFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
        || !WriteProcFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1")) {
        EntryResult() = QStringLiteral("cannot map the user into its namespace: ") + SystemText(errno);
        return;
    }
    EntryResult().clear();
}

// Why is filled in even on success, so callers must go by the return value.
bool PrivateMountsReady(QString *Why)
{
    if (Why)
        *Why = QString::fromLatin1(kSkipMark) + EntryResult();
    return EntryResult().isEmpty();
}

// Go lets the caller run the test body here, Skip carries the reason in Why, and Done means the
// child has already run it or a failure has been recorded. With the variable set this is the
// child, which must not start another one. Call it from inside a running test, whose name the
// filter is built from.
TMountStep PrivateMountsStep(QString &Why)
{
    if (!qEnvironmentVariableIsEmpty(kVariable))
        return PrivateMountsReady(&Why) ? TMountStep::Go : TMountStep::Skip;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {filter});
    if (!child.waitForStarted(30000)) {
        ADD_FAILURE() << "cannot start the test again: " << child.errorString().toStdString();
        return TMountStep::Done;
    }
    child.waitForFinished(20 * 60 * 1000);
    const QByteArray output = child.readAll();
    // Passes the child's output on before judging it, so that its failed checks show up in this
    // run.
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    std::fflush(stdout);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        ADD_FAILURE() << "the test failed in its own mount namespace (output above)";
        return TMountStep::Done;
    }
    // The child skipped: its reason is this test's.
    const qsizetype skipped = output.indexOf(kSkipMark);
    // A skipped test also exits with 0, so only the mark in the output tells it from one that
    // passed.
    if (skipped < 0)
        return TMountStep::Done;
    Why = QString::fromUtf8(output.mid(skipped, output.indexOf('\n', skipped) - skipped));
    return TMountStep::Skip;
}

TSmallDisk::TSmallDisk(qint64 Bytes)
{
    QString why;
    if (!PrivateMountsReady(&why)) {
        FError = why;
        return;
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/smalldisk-XXXXXX"));
    if (!dir.isValid()) {
        FError = QStringLiteral("no folder to mount on");
        return;
    }
    // The folder must outlive this constructor as the mount point; the destructor removes it after
    // unmounting.
    dir.setAutoRemove(false);
    FPath = dir.path() + u'/';
    // The limit is in bytes, which tmpfs rounds up to whole pages.
    const QByteArray options = "size=" + QByteArray::number(Bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        FError = QStringLiteral("cannot mount a tmpfs: ") + SystemText(errno);
        QDir().rmdir(dir.path());
        return;
    }
    FMounted = true;
}

TSmallDisk::~TSmallDisk()
{
    // MNT_DETACH takes the mount out of the tree even while files on it are open, so the folder
    // beneath is free for rmdir.
    if (FMounted)
        ::umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
    if (!FPath.isEmpty())
        QDir().rmdir(FPath);
}

// Counts the blocks open to ordinary users, in units of f_frsize: 256 blocks of 4096 are 1048576
// bytes. -1 means there is no mount or it could not be queried.
qint64 TSmallDisk::Free() const
{
    struct statvfs st {};
    if (!FMounted || ::statvfs(QFile::encodeName(FPath).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}
