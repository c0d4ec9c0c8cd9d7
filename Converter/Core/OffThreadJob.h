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
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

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

// Sorts Items by Less (a strict weak order), after Key (when given) has
// filled each item's sort key. From MinOffThread items on, both run on a
// worker thread while the calling thread serves its events (a window stays
// answering while a list of 100,000 rows is put in order), and Cancelled is
// asked on the calling thread about every TOffThreadJob::CancelPollMs; a
// smaller range is sorted on the calling thread, which asks Cancelled every
// few thousand comparisons. True from Cancelled stops the sort. False when
// cancelled (Items are then in some order).
template <class T, class TLess>
bool SortServingEvents(std::vector<T> &Items, TLess Less, const std::function<bool()> &Cancelled,
                       const std::function<void(T &)> &Key = {}, std::size_t MinOffThread = 8192)
{
    struct TStop
    {
    };
    const auto sort = [&](const std::function<bool()> &Stop) {
        if (Key)
            for (T &item : Items)
                Key(item);
        unsigned counter = 0;
        try {
            std::sort(Items.begin(), Items.end(), [&](const T &A, const T &B) {
                if ((++counter & 4095) == 0 && Stop && Stop())
                    throw TStop();
                return Less(A, B);
            });
        } catch (const TStop &) {
            return false;
        }
        return true;
    };
    if (Items.size() < MinOffThread)
        return sort(Cancelled);
    TOffThreadJob job([&Cancelled](int, bool &Cancel) {
        if (Cancelled && Cancelled())
            Cancel = true;
    });
    job.Run([&] { sort([&job] { return job.Cancelled(); }); });
    return !job.Cancelled();
}
