#include "OffThreadJob.h"

#include "Exceptions.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

// The work runs off the calling thread, which keeps serving its events;
// progress and calling-thread work arrive on the calling thread; a cancel
// set there is seen by the work; the work's exception reaches the caller.
TEST(OffThreadJobTest, WorksInTheBackgroundAndReportsOnTheCallingThread)
{
    QThread *caller = QThread::currentThread();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(0);

    QList<int> seen;
    bool progressOnCaller = true;
    TOffThreadJob job([&](int Percent, bool &Cancel) {
        progressOnCaller = progressOnCaller && QThread::currentThread() == caller;
        seen << Percent;
        Cancel = Percent >= 60;
    });
    QThread *workThread = nullptr;
    QThread *procThread = nullptr;
    int stoppedAt = -1;
    job.Run([&] {
        workThread = QThread::currentThread();
        job.OnCallingThread([&] { procThread = QThread::currentThread(); });
        for (int i = 0; i <= 100; i += 10) {
            job.Report(i);
            // Long enough for the calling thread to serve the progress.
            for (int wait = 0; wait < 200 && !job.Cancelled(); ++wait)
                QThread::msleep(1);
            if (job.Cancelled()) {
                stoppedAt = i;
                return;
            }
        }
    });
    EXPECT_NE(workThread, caller);
    EXPECT_EQ(procThread, caller);
    EXPECT_TRUE(progressOnCaller);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(job.Cancelled());
    EXPECT_EQ(stoppedAt, 60);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), 60);

    TOffThreadJob failing(nullptr);
    EXPECT_THROW(failing.Run([] { throw Exception(QStringLiteral("disk full")); }), Exception);
    bool thrownFromProc = false;
    try {
        failing.Run([&] { failing.OnCallingThread([] { throw Exception(QStringLiteral("no store")); }); });
    } catch (const Exception &) {
        thrownFromProc = true;
    }
    EXPECT_TRUE(thrownFromProc);
}

namespace {
// What a worker thread keeps until it ends (caches of its own), slow to go.
struct TSlowThreadEnd
{
    bool Used = false;
    ~TSlowThreadEnd()
    {
        if (Used)
            QThread::msleep(1500);
    }
};
thread_local TSlowThreadEnd SlowThreadEnd;
} // namespace

// A job that ran to its end is over for the caller as soon as the work
// returned: the calling thread does not wait while the worker thread ends,
// and a job that ran to its end is not taken as cancelled.
TEST(OffThreadJobTest, TheCallerDoesNotWaitForTheWorkerThreadToEnd)
{
    for (int run = 0; run < 20; ++run) {
        TOffThreadJob job(nullptr);
        QElapsedTimer clock;
        clock.start();
        job.Run([run] { SlowThreadEnd.Used = run == 0; });
        EXPECT_LT(clock.elapsed(), 1000) << run;
        EXPECT_FALSE(job.Cancelled()) << run;
    }
}

// Work that reports the same value over and over (a row at a time, a
// hundredth changing now and then) reaches the handler once per value, not
// once per call; a cancel meanwhile still reaches the work.
TEST(OffThreadJobTest, ARepeatedValueIsHandedOverOnceAndCancelStillArrives)
{
    QList<int> seen;
    bool cancelNow = false;
    TOffThreadJob job([&](int Percent, bool &Cancel) {
        seen << Percent;
        Cancel = cancelNow;
    });
    job.Run([&] {
        for (int i = 0; i < 20000; ++i)
            job.Report(i / 10000);
    });
    EXPECT_FALSE(job.Cancelled());
    // The two values, and whatever the poll asked in between.
    EXPECT_LT(seen.size(), 100);
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(seen.contains(0));
    EXPECT_TRUE(seen.contains(1));

    TOffThreadJob cancelled([&](int, bool &Cancel) { Cancel = cancelNow; });
    QTimer::singleShot(100, [&cancelNow] { cancelNow = true; });
    bool heard = false;
    cancelled.Run([&] {
        QElapsedTimer clock;
        clock.start();
        while (!heard && clock.elapsed() < 5000)
            heard = cancelled.Report(5);
    });
    EXPECT_TRUE(heard);
}
