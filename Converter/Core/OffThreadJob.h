#pragma once
// Long work of a job that must not hold the GUI thread: the work runs on a
// worker thread while the calling thread keeps serving its events (windows
// repaint, a progress window's Cancel can be pressed). The work reports its
// progress through Report, which hands the value to the progress handler on
// the calling thread, waits for it and answers whether the user cancelled;
// between reports the calling thread asks the handler every CancelPollMs,
// so that work which cannot report (a writer) still sees the cancel in
// CancelFlag.
// What must happen on the calling thread (the message bus, the record-store
// manager) the work runs there through OnCallingThread.
//
// Without an event loop to serve (no application, or a call from another
// thread than the application's) everything runs inline on the caller's
// thread, with the same results.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TOffThreadJob
{
public:
    // Percent 0..100; set Cancel to stop the work.
    using TProgress = std::function<void(int Percent, bool &Cancel)>;

    // While the work runs without reporting, the progress handler is asked
    // again this often, so that a Cancel reaches CancelFlag.
    static constexpr int CancelPollMs = 50;

    explicit TOffThreadJob(TProgress Progress);
    ~TOffThreadJob();
    TOffThreadJob(const TOffThreadJob &) = delete;
    TOffThreadJob &operator=(const TOffThreadJob &) = delete;

    // Runs Work to its end and passes on whatever it raised.
    void Run(const std::function<void()> &Work);

    // From the work: the latest progress; true once the user has cancelled.
    // A value equal to the last one reported is not handed over again.
    bool Report(int Percent);
    // From the work or the caller: whether the user has cancelled.
    bool Cancelled() const { return FCancel.load(); }
    // From the work: whether the user has cancelled, after every progress
    // already reported has reached the calling thread (a step that cannot
    // be undone, such as putting the output in place, asks this).
    bool CancelledSoFar();
    // Marks the job cancelled (the work sees it on its next check).
    void Cancel() { FCancel = true; }
    // A flag the work may poll where Report cannot be called (a writer's
    // output); set when the user cancels.
    const std::atomic<bool> *CancelFlag() const { return &FCancel; }

    // From the work: runs Proc on the calling thread and waits for it; at
    // once when the work already runs there.
    void OnCallingThread(const std::function<void()> &Proc);

private:
    struct TShared;
    void DeliverProgress();

    TProgress FProgress;
    std::atomic<bool> FCancel{false};
    std::shared_ptr<TShared> FShared;
};
