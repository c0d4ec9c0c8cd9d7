#pragma once
// Helpers of the GUI tests: snapshots of the windows a test exercises, the
// program's message bus and timers for the length of a test, and the GUI
// clock run fast, answers to the modal windows a call opens.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class IMessageBusEx;
class ITimers;
class QApplication;
class QTimer;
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

// Answers the modal windows that calls under test open (the dialogs they
// show with exec()), for the life of the object: Action runs once for each
// window shown; the call returns when Action, or the window itself, has
// closed it.
class TModalAnswers
{
public:
    explicit TModalAnswers(std::function<void(QWidget *Window)> Action);
    ~TModalAnswers();
    TModalAnswers(const TModalAnswers &) = delete;
    TModalAnswers &operator=(const TModalAnswers &) = delete;
    // The windows answered so far.
    int Count() const { return FCount; }

private:
    void Poll();
    std::function<void(QWidget *)> FAction;
    std::unique_ptr<QTimer> FPoll;
    QPointer<QWidget> FLast;
    // Questions found waiting beneath the window answered last.
    QList<QPointer<QDialog>> FAnsweredChildren;
    int FCount = 0;
    bool FBusy = false;
};

// The test programs' application: the program's skin and registrations.
void PrepareGuiTestApplication(QApplication &App);
