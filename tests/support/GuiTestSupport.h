#pragma once
// Helpers of the GUI tests: snapshots of the windows a test exercises, the
// program's message bus and timers for the length of a test, and the GUI
// clock run fast.
#include <QString>
#include <memory>

class IMessageBusEx;
class ITimers;
class QApplication;
class QWidget;
class TMessageBus;
class TTimers;

// When the environment variable TARROWIND_SNAPSHOTS names a folder, saves a
// PNG grab of Widget there, named after the running test and Name
// ("Suite.Test-Name.png"), and answers its path; otherwise does nothing and
// answers an empty text. The widget is shown and laid out first.
QString Snapshot(QWidget *Widget, const QString &Name = QString());

// A message bus and a timer service installed as the program's for the
// life of the object (windows find them as MessageBus and Timers); the ones
// before come back afterwards.
class TGuiTestServices
{
public:
    TGuiTestServices();
    ~TGuiTestServices();
    TMessageBus &Bus() { return *FBus; }
    TTimers &TimerService() { return *FTimers; }

private:
    std::shared_ptr<TMessageBus> FBus;
    std::shared_ptr<TTimers> FTimers;
    std::shared_ptr<IMessageBusEx> FSavedBus;
    std::shared_ptr<ITimers> FSavedTimers;
};

// Runs the GUI clock Factor times faster for the life of the object.
class TClockSpeed
{
public:
    explicit TClockSpeed(int Factor);
    ~TClockSpeed();
};

// The test programs' application: the program's skin and registrations.
void PrepareGuiTestApplication(QApplication &App);
