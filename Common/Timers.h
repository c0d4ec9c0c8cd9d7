#pragma once
// One-shot timers on the GUI thread's event loop, addressed by name or
// handle. A timer fires once and is removed when its handler returns, unless
// it was re-armed meanwhile (AddTimer with its name and toReset, by its own
// handler or by another one that ran in a nested event loop, such as a
// modal box's) or deleted. Each timer keeps this state itself, so nested
// firings do not disturb each other.
#include "TimersIntf.h"
#include <exception>
#include <memory>
#include <vector>

class QTimer;

// A timer's handler that raises: its exception never crosses the event
// loop, and goes to this hook, which the user interface installs to tell
// it as it tells a failure of any other work of a window. Without a hook
// it is written to the warning output.
using TTimerFailureHook = void (*)(std::exception_ptr Failure);
void SetTimerFailureHook(TTimerFailureHook Hook);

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
};
