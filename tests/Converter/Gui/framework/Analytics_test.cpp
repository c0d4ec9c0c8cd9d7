/*
 * Checks that the analytics object stays inactive, and that sending through it leaves the process
 * with as many sockets and threads as before. Both numbers are read from /proc. Analytics()
 * follows the object's life: it returns the object while that exists and null afterwards, and the
 * factory in UsageStatisticsClass makes no second one meanwhile.
 */
#include "framework/Analytics.h"

#include "dmProject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The process's open sockets and its threads, as the system lists them.
int OpenSockets()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // A socket's entry is a link to a name that is no real path. QDir lists such dangling links
    // only with the System filter.
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        // readlink writes no closing zero; reading one byte less than the zeroed buffer holds
        // keeps the text terminated.
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 && qstrncmp(target, "socket:", 7) == 0)
            ++count;
    }
    return count;
}

int Threads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST(Analytics, SwitchedOffAndSendsNothing)
{
    // Counted before the object is made, so whatever its constructor opened would show up as well.
    const int sockets = OpenSockets();
    const int threads = Threads();
    {
        TAnalytics analytics(QStringLiteral("Quillmont"));
        EXPECT_EQ(Analytics(), &analytics);
        EXPECT_EQ(analytics.AppID(), QStringLiteral("Quillmont"));
        EXPECT_FALSE(analytics.Active());
        // Switching on needs a sender, which this build has not.
        analytics.SetActive(true);
        EXPECT_FALSE(analytics.Active());
        for (int i = 0; i < 200; ++i) {
            analytics.sendEvent(QStringLiteral("main"), QStringLiteral("start"));
            analytics.sendEvent(QStringLiteral("main"), QStringLiteral("browse"), i);
            analytics.sendPageview(QStringLiteral("ReportType"), QStringLiteral("Report type"));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(OpenSockets(), sockets);
        EXPECT_EQ(Threads(), threads);
    }
    EXPECT_EQ(Analytics(), nullptr);
}

TEST(Analytics, MadeOnceByTheProjectData)
{
    RegisterAnalytics();
    ASSERT_TRUE(UsageStatisticsClass);
    std::unique_ptr<QObject> made = UsageStatisticsClass(QStringLiteral("Quillmont"));
    auto *analytics = qobject_cast<TAnalytics *>(made.get());
    ASSERT_NE(analytics, nullptr);
    EXPECT_EQ(Analytics(), analytics);
    EXPECT_FALSE(analytics->Active());
    // One process-wide object: while it lives no second one is made.
    EXPECT_EQ(UsageStatisticsClass(QStringLiteral("Other")), nullptr);
    made.reset();
    EXPECT_EQ(Analytics(), nullptr);
    // The factory is a global, so it is emptied again for the tests that follow.
    UsageStatisticsClass = {};
}
