#pragma once
// The named one-shot timers of the GUI thread, as the rest of the program
// sees them (reached through the project data module).
#include "xMethod.h"
#include <QFlags>
#include <QString>

class QObject;

enum TTimerOptionType { toReset = 0x1 };
Q_DECLARE_FLAGS(TTimerOptions, TTimerOptionType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTimerOptions)

// (Sender: the firing timer, Handle: its handle)
using TAllTimersEvent = TObjectMethod<QObject *, int>;

class ITimers
{
public:
    virtual ~ITimers() = default;

    // Arms a timer. A non-empty name that is already armed (compared without
    // regard to case) answers that timer's handle unchanged, unless toReset
    // is given: then it is stopped and re-armed with the new interval and
    // event. An empty name always makes a new timer.
    virtual int AddTimer(int Interval, const QString &Name, const TAllTimersEvent &Event,
                         TTimerOptions Options = {}) = 0;
    virtual void DelTimer(int Handle) = 0;
    virtual void DelTimer(const QString &Name) = 0;
    // Removes every timer whose event belongs to the object.
    template <class T>
    void DelTimers(const T *Obj) { DelTimersOf(ObjectIdentity(Obj)); }

protected:
    virtual void DelTimersOf(const void *Obj) = 0;
};
