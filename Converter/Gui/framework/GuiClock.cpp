/*
 * Keeps GUI time in one static clock that starts at its first use: a base plus the real time since
 * then, multiplied by the speed. Timers are converted to real time when armed, so a later SetSpeed
 * does not alter their interval.
 */
#include "framework/GuiClock.h"

#include "dmProject.h"

#include <QElapsedTimer>

namespace {

struct TClock
{
    QElapsedTimer Real;
    qint64 Base = 0;     // clock milliseconds at the last change of speed
    qint64 RealBase = 0; // real milliseconds at the same moment
    int Speed = 1;

    TClock() { Real.start(); }
    qint64 Now() const { return Base + (Real.elapsed() - RealBase) * Speed; }
};

TClock &Clock()
{
    static TClock clock;
    return clock;
}

} // namespace

qint64 GuiClock::TickCount()
{
    return Clock().Now();
}

int GuiClock::RealInterval(int Interval)
{
    if (Interval <= 0)
        return 0;
    const int speed = Clock().Speed;
    // At speed 30, 100 clock milliseconds become 4 real ones; 3 would cover only 90.
    return (Interval + speed - 1) / speed;
}

void GuiClock::SetSpeed(int Factor)
{
    TClock &clock = Clock();
    // Rebased at the old speed before Speed changes, or the time already elapsed would be
    // rescaled.
    clock.Base = clock.Now();
    clock.RealBase = clock.Real.elapsed();
    clock.Speed = qMax(1, Factor);
}

int GuiClock::Speed()
{
    return Clock().Speed;
}

int AddGuiTimer(int Interval, const QString &Name, const TAllTimersEvent &Event, TTimerOptions Options)
{
    if (!Timers)
        return 0;
    return Timers->AddTimer(GuiClock::RealInterval(Interval), Name, Event, Options);
}

void DelGuiTimer(const QString &Name)
{
    if (Timers)
        Timers->DelTimer(Name);
}
