#include "Timers.h"

#include <QDebug>
#include <QThread>
#include <QTimer>
#include <utility>

namespace {

TTimerFailureHook TimerFailureHook = nullptr;

void TellTimerFailure(int Handle, std::exception_ptr Failure)
{
    if (TimerFailureHook) {
        TimerFailureHook(std::move(Failure));
        return;
    }
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception &e) {
        qWarning("timer %d: %s", Handle, e.what());
    } catch (...) {
        qWarning("timer %d: unknown exception", Handle);
    }
}

} // namespace

void SetTimerFailureHook(TTimerFailureHook Hook)
{
    TimerFailureHook = Hook;
}

struct TTimers::TTimerItem
{
    int Handle = 0;
    QString Name;
    TAllTimersEvent Event;
    QTimer *Timer = nullptr; // child of FHost
    // Has fired and is removed when its handler returns, unless re-armed
    // meanwhile (by its own handler or any other, also in a nested loop).
    bool Spent = false;
};

TTimers::TTimers() : FHost(std::make_unique<QObject>()) {}

TTimers::~TTimers()
{
    // Deleting the host deletes every QTimer, so nothing fires afterwards.
    FTimers.clear();
    FHost.reset();
}

TTimers::TTimerItem *TTimers::FindHandle(int Handle) const
{
    for (const auto &item : FTimers)
        if (item->Handle == Handle)
            return item.get();
    return nullptr;
}

TTimers::TTimerItem *TTimers::FindName(const QString &Name) const
{
    for (const auto &item : FTimers)
        if (item->Name.compare(Name, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

void TTimers::Arm(TTimerItem &Item, int Interval, const TAllTimersEvent &Event)
{
    Item.Event = Event;
    Item.Spent = false;
    Item.Timer->stop();
    Item.Timer->start(qMax(0, Interval));
}

int TTimers::AddTimer(int Interval, const QString &Name, const TAllTimersEvent &Event,
                      TTimerOptions Options)
{
    Q_ASSERT(QThread::currentThread() == FHost->thread());
    TTimerItem *item = Name.isEmpty() ? nullptr : FindName(Name);
    if (item) {
        if (!(Options & toReset))
            return item->Handle;
    } else {
        auto fresh = std::make_unique<TTimerItem>();
        fresh->Handle = FNextHandle++;
        fresh->Name = Name;
        fresh->Timer = new QTimer(FHost.get());
        fresh->Timer->setSingleShot(true);
        const int handle = fresh->Handle;
        QObject::connect(fresh->Timer, &QTimer::timeout, FHost.get(), [this, handle] { Fire(handle); });
        item = fresh.get();
        FTimers.push_back(std::move(fresh));
    }
    Arm(*item, Interval, Event);
    return item->Handle;
}

void TTimers::RemoveAt(std::size_t Index)
{
    TTimerItem &item = *FTimers[Index];
    item.Timer->stop();
    item.Timer->disconnect();
    // The timer may be the one whose signal is running right now.
    item.Timer->deleteLater();
    FTimers.erase(FTimers.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TTimers::DelTimer(int Handle)
{
    for (std::size_t i = 0; i < FTimers.size(); ++i)
        if (FTimers[i]->Handle == Handle) {
            RemoveAt(i);
            return;
        }
}

void TTimers::DelTimer(const QString &Name)
{
    for (std::size_t i = 0; i < FTimers.size(); ++i)
        if (FTimers[i]->Name.compare(Name, Qt::CaseInsensitive) == 0) {
            RemoveAt(i);
            return;
        }
}

void TTimers::DelTimersOf(const void *Obj)
{
    for (std::size_t i = FTimers.size(); i-- > 0;)
        if (FTimers[i]->Event.Object() == Obj)
            RemoveAt(i);
}

void TTimers::Fire(int Handle)
{
    TTimerItem *item = FindHandle(Handle);
    if (!item)
        return;
    item->Spent = true;
    // Copies: the handler may delete or re-arm the timer.
    const TAllTimersEvent event = item->Event;
    QTimer *sender = item->Timer;
    try {
        event(sender, Handle);
    } catch (...) {
        // Told, never dropped: work a timer runs (the preview of the
        // focused file) must not look as if it had been done.
        TellTimerFailure(Handle, std::current_exception());
    }
    // Looked up again: the handler may have deleted it.
    if (TTimerItem *after = FindHandle(Handle); after && after->Spent)
        DelTimer(Handle);
}
