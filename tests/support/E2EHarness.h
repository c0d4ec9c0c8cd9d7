#pragma once
// End-to-end tests: the real program in a real X server, driven as a user
// drives it, with synthetic mouse and key events sent to whatever top-level
// window is active. Nothing answers a question for the test: a question
// the test cannot reach (a window beneath another, a window that takes no
// input) fails the step.
//
// The test body runs on a thread of its own; the GUI thread runs the
// program's event loop, and with it the nested loops of its dialogs. An
// action (a click, a key) is posted to the GUI thread and not waited for,
// since it may open a modal window; a look at the windows is a call on the
// GUI thread with a time limit. So every step ends in its time limit,
// whatever the program does.
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace E2E {

// The time limit of a step, in milliseconds.
constexpr int StepLimit = 15000;

// A run of the test program whose X server's screen has another size than
// its own 1600 x 1000 (the variable holds it as "1024x600").
constexpr const char *ScreenSizeVariable = "TARROWIND_E2E_SCREEN";

// An X server of the test's own (Xvfb) on a display it picks itself, its
// screen as ScreenSizeVariable says.
class TXServer
{
public:
    TXServer() = default;
    ~TXServer();
    TXServer(const TXServer &) = delete;
    TXServer &operator=(const TXServer &) = delete;

    // Starts the server and points DISPLAY at it; false with Error when it
    // does not come up within its time limit.
    bool Start(QString &Error);
    QString Display() const { return FDisplay; }

private:
    qint64 FPid = 0;
    QString FDisplay;
};

// A window manager (openbox) on the test's X server for as long as the
// object lives: frames with close boxes, focus given by the manager, and
// the manager's own close asked of a window. A test that runs the program
// as users run it, with a desktop, holds one.
class TWindowManager
{
public:
    TWindowManager() = default;
    ~TWindowManager();
    TWindowManager(const TWindowManager &) = delete;
    TWindowManager &operator=(const TWindowManager &) = delete;

    // Starts the manager on DISPLAY and waits until it manages windows;
    // false with Error when it does not come up within its time limit.
    bool Start(QString &Error);

    // Asks the manager to close Window as its frame's close box does
    // (_NET_CLOSE_WINDOW; the manager sends the window its delete request).
    // Call on the GUI thread.
    static bool AskToClose(QWidget *Window);

private:
    qint64 FPid = 0;
};

// Runs the tests of the program (RUN_ALL_TESTS) on a thread of their own
// while the GUI thread runs the application's loop; answers their result
// once they are through. The application and the windows exist before.
int RunTestsBesideEventLoop();

// A run of the test program started by a test that quits the program
// (the variable names that test's folder): the program ends as it does
// when it runs alone, once its main window has closed.
constexpr const char *QuittingRunVariable = "TARROWIND_E2E_QUITTING_RUN";

// Whether the application's loop has ended: the program quit by itself.
// Safe on any thread; a test that quits the program looks only at this
// afterwards (no call on the GUI thread can run any more).
bool ProgramEnded();

// Keeps every warning Qt and the program write to the console from now on
// (they are still written); the run's main installs it before the
// application exists.
void RecordConsoleWarnings();
QStringList ConsoleWarnings();

// The program's main window, for finding its controls (set by the main).
void SetMainWindow(QWidget *Window);
QWidget *MainWindow();

// Starting the program again, as a user who quits it and starts it anew
// (with a command-line parameter): the main installs how (the main window
// closed when still open, so its settings are saved; the data modules
// freed and made again from the saved files; a new main window shown).
// WhileStopped, when given, runs between the two (the program's data
// written out and freed, nothing made again yet).
using TRestartProc = std::function<void(const QString &Parameter, const std::function<void()> &WhileStopped)>;
void SetRestartProc(TRestartProc Proc);
// Restarts the program and waits for its new main window to be active;
// false at the time limit.
bool RestartProgram(const QString &Parameter = QString(), int LimitMs = StepLimit,
                    std::function<void()> WhileStopped = {});

// --- The GUI thread

// Runs Proc on the GUI thread and waits for it at most LimitMs: false when
// it did not run in that time (the GUI thread is stuck).
bool OnGui(const std::function<void()> &Proc, int LimitMs = StepLimit);
// Posts Proc to the GUI thread and returns at once (an action that may
// open a modal window and wait in it).
void PostGui(std::function<void()> Proc);
// Waits until Condition, checked on the GUI thread, holds; false at the
// time limit.
bool WaitUntil(const std::function<bool()> &Condition, int LimitMs = StepLimit);
// The test thread waits (a user reading); the program runs on.
void Pause(int Ms);

// --- Windows

// The title of the active window; empty when none is active.
QString ActiveWindowTitle();
// Waits until the active window's title is Title (a prefix is enough when
// Prefix).
bool WaitForActiveWindow(const QString &Title, int LimitMs = StepLimit, bool Prefix = false);
// Waits until the program's main window is the active one, whatever its
// title says (it names the folder in view and changes as the list loads).
bool WaitForMainWindowActive(int LimitMs = StepLimit);
// Closes every window a failed step left open beside the main window and
// gives the main window the input again; answers the titles it closed.
QString CloseStrayWindows();
// Waits until no visible top-level window has the title Title.
bool WaitForNoWindow(const QString &Title, int LimitMs = StepLimit);
// The texts of the labels of the active window, in order.
QStringList ActiveWindowTexts();
// The titles of the visible top-level windows, for messages.
QString VisibleWindows();

// --- Mouse and keys, into the active window

// Clicks (mouse press and release at its centre) the visible, enabled
// button of the active window whose caption, without "&", is Caption.
// False when the active window shows no such button within the limit.
bool ClickButton(const QString &Caption, int LimitMs = StepLimit);
// Clicks the visible widget of the active window (or open popup menu)
// found by Find, called on the GUI thread with that window; Find may set
// At, the point of the widget to click (its centre when left alone).
using TFindWidget = std::function<QWidget *(QWidget *Active, std::optional<QPoint> &At)>;
bool ClickWidget(const TFindWidget &Find, int LimitMs = StepLimit, bool Double = false);
// Drags with the left button held from the point of the widget found by
// Find (as for ClickWidget) by Offset, in a few moves, and lets go.
bool DragWidget(const TFindWidget &Find, const QPoint &Offset, int LimitMs = StepLimit);
// Opens the menu Menu of the active window's menu bar and clicks its item
// Item (captions without "&").
bool ChooseMenu(const QString &Menu, const QString &Item, int LimitMs = StepLimit);
// A key (with modifiers) into the window that has the keyboard focus.
bool PressKey(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
// Types Text into the window that has the keyboard focus.
bool TypeText(const QString &Text);

// --- Pictures

// Saves a picture of the whole screen as TARROWIND_SNAPSHOTS/
// "E2E.<test>-<Name>.png" when that variable names a folder; answers the
// path, or empty.
QString SnapshotScreen(const QString &Name);

} // namespace E2E
