#pragma once
// Time in the user interface. Every delay of the windows (focus delays,
// busy animations, search and resort timers, countdowns) and every "how long
// ago" goes through this one clock, so that a test can run it fast and check
// a rule of 30 seconds in a few milliseconds. The program runs it at real
// speed.
#include "TimersIntf.h"

#include <QString>
#include <QtGlobal>

namespace GuiClock {

// Milliseconds on the clock since it was first read; never goes back.
qint64 TickCount();
// The real milliseconds a timer waits for Interval milliseconds on the clock
// (rounded up, so that no timer fires before its time on the clock).
int RealInterval(int Interval);
// Tests only: the clock runs Factor times faster than real time (1 = real
// time; values below 1 count as 1).
void SetSpeed(int Factor);
int Speed();

} // namespace GuiClock

// Named timers of the GUI, armed on the program's timer service with the
// interval on the GUI clock. Both do nothing (and AddGuiTimer answers 0)
// while no timer service exists.
int AddGuiTimer(int Interval, const QString &Name, const TAllTimersEvent &Event, TTimerOptions Options = {});
void DelGuiTimer(const QString &Name);
