#include "OffThreadJob.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <thread>

struct TOffThreadJob::TShared
{
    std::atomic<int> Percent{-1};
    // The last value the handler was given.
    int Shown = 0;
    std::atomic<bool> UpdatePending{false};
    // The last value the work handed over (the work's thread alone).
    int Reported = -1;
    // The calling thread's loop while the work runs; none when inline.
    QEventLoop *Loop = nullptr;
    QThread *Caller = nullptr;
};

TOffThreadJob::TOffThreadJob(TProgress Progress) : FProgress(std::move(Progress)), FShared(std::make_shared<TShared>()) {}

TOffThreadJob::~TOffThreadJob() = default;

void TOffThreadJob::Run(const std::function<void()> &Work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        Work();
        return;
    }
    QEventLoop loop;
    FShared->Reported = -1;
    FShared->Loop = &loop;
    FShared->Caller = QThread::currentThread();
    std::exception_ptr failure;
    std::atomic<bool> done{false};     // the work has returned
    std::atomic<bool> finished{false}; // the worker touches nothing here any more
    // The worker is not joined: the end of a thread (its sanitizer and
    // allocator bookkeeping after a large report) can take a good part of a
    // second, which the GUI thread would spend waiting.
    // The user's Cancel is heard while the work reports nothing (a writer
    // between its rows): the handler is asked again with the last value.
    QTimer poll;
    poll.setInterval(CancelPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [this] {
        if (FCancel.load())
            return;
        bool cancel = false;
        FProgress(FShared->Shown, cancel);
        if (cancel)
            FCancel = true;
    });
    if (FProgress)
        poll.start();
    std::thread([&] {
        try {
            Work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        finished = true;
    }).detach();
    loop.exec();
    poll.stop();
    // A loop ended early (the program quits, and no loop would run again)
    // stops the work; events are still served so that a call the work waits
    // for on this thread is answered.
    while (!finished) {
        if (!done)
            FCancel = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!finished)
            QThread::msleep(1);
    }
    QCoreApplication::removePostedEvents(&loop);
    FShared->Loop = nullptr;
    FShared->Caller = nullptr;
    // A last progress value still in the queue is shown before the end.
    DeliverProgress();
    if (failure)
        std::rethrow_exception(failure);
}

void TOffThreadJob::DeliverProgress()
{
    FShared->UpdatePending = false;
    const int percent = FShared->Percent.exchange(-1);
    if (percent < 0 || !FProgress)
        return;
    FShared->Shown = percent;
    bool cancel = FCancel.load();
    FProgress(percent, cancel);
    if (cancel)
        FCancel = true;
}

bool TOffThreadJob::Report(int Percent)
{
    // Work that reports per item (a report's rows) reports the same value
    // many times over: only a new value goes to the calling thread, and a
    // cancel meanwhile reaches the flag through the poll.
    Percent = std::clamp(Percent, 0, 100);
    if (Percent == FShared->Reported && FShared->Loop)
        return FCancel.load();
    FShared->Reported = Percent;
    FShared->Percent = Percent;
    // The work waits for the handler's answer, so that a cancel is heard at
    // once and the handler sees every step in order; the calling thread
    // keeps serving its events meanwhile.
    OnCallingThread([this] { DeliverProgress(); });
    return FCancel.load();
}

bool TOffThreadJob::CancelledSoFar()
{
    // Calls to the calling thread are served in order: an empty one comes
    // back after the progress posted before it.
    OnCallingThread([] {});
    return FCancel.load();
}

void TOffThreadJob::OnCallingThread(const std::function<void()> &Proc)
{
    QEventLoop *loop = FShared->Loop;
    if (!loop || QThread::currentThread() == FShared->Caller) {
        Proc();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        loop,
        [&Proc, &failure] {
            try {
                Proc();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}
