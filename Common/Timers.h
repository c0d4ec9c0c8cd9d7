#pragma once
// One-shot timers on the GUI thread's event loop, addressed by name or
// handle. A timer fires once and is then removed, unless its handler re-arms
// it (AddTimer with its name and toReset) or deletes it itself.
#include "TimersIntf.h"
#include <memory>
#include <vector>

class QTimer;

class TTimers : public ITimers
{
public:
    // Timers fire on the thread that creates the service (the GUI thread).
    TTimers();
    ~TTimers() override;
    TTimers(const TTimers &) = delete;
    TTimers &operator=(const TTimers &) = delete;

    int AddTimer(int Interval, const QString &Name, const TAllTimersEvent &Event,
                 TTimerOptions Options = {}) override;
    void DelTimer(int Handle) override;
    void DelTimer(const QString &Name) override;
    using ITimers::DelTimers;

    int Count() const { return static_cast<int>(FTimers.size()); }

protected:
    void DelTimersOf(const void *Obj) override;

private:
    struct TTimerItem;
    TTimerItem *FindHandle(int Handle) const;
    TTimerItem *FindName(const QString &Name) const;
    void Arm(TTimerItem &Item, int Interval, const TAllTimersEvent &Event);
    void RemoveAt(std::size_t Index);
    void Fire(int Handle);

    std::unique_ptr<QObject> FHost; // parent and context of the QTimers
    std::vector<std::unique_ptr<TTimerItem>> FTimers;
    int FNextHandle = 1;
    int FDeleteEvent = 0; // handle of the firing timer, removed after its handler
};
