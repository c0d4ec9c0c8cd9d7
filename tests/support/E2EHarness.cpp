#include "E2EHarness.h"
#include "OutsideTools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <QWidget>
#ifdef TARROWIND_HAVE_XCB
#include <xcb/xcb.h>
#endif
#include <gtest/gtest.h>

#include <atomic>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace E2E {

namespace {

QPointer<QWidget> &MainWindowRef()
{
    static QPointer<QWidget> window;
    return window;
}

std::mutex WarningsLock;
QStringList Warnings;
QtMessageHandler PreviousHandler = nullptr;

void KeepMessage(QtMsgType Type, const QMessageLogContext &Context, const QString &Text)
{
    if (Type != QtDebugMsg && Type != QtInfoMsg) {
        std::lock_guard<std::mutex> lock(WarningsLock);
        Warnings << Text;
    }
    if (PreviousHandler)
        PreviousHandler(Type, Context, Text);
}

QString WithoutMnemonic(QString Text)
{
    Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    Text.remove(u'&');
    Text.replace(u'\x01', u'&');
    return Text;
}

// The X server of the tests runs no window manager. When the focused
// window goes, a window manager gives the focus to the window beneath:
// the open modal window, else the main window. When it maps a modal
// window over the focused window of its program, it focuses the new
// window (Qt asks the X server itself when there is no manager, but that
// request can lose against an older one still under way on a busy
// machine). This does the same, and nothing else: a window that is active
// and takes input keeps the focus, whatever lies under it, so a modal
// window that takes the input from an open question is still seen.
void RevertFocus()
{
    if (QApplication::activePopupWidget())
        return;
    QWidget *active = QApplication::activeWindow();
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && !modal->isVisible())
        modal = nullptr;
    // A window the modal window owns is not blocked by it.
    auto ownedByModal = [modal](const QWidget *Window) {
        for (const QWidget *w = Window; w; w = w->parentWidget())
            if (w == modal)
                return true;
        return false;
    };
    if (active && (!modal || ownedByModal(active)))
        return;
    QWidget *next = modal ? modal : static_cast<QWidget *>(MainWindowRef());
    if (next && next->isVisible())
        next->activateWindow();
}

// The window that takes the user's mouse and keys now: an open popup menu,
// else the active window.
QWidget *ActiveTopLevel()
{
    RevertFocus();
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::activeWindow();
}

QWindow *KeyWindow()
{
    RevertFocus();
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->windowHandle();
    if (QWindow *focus = QGuiApplication::focusWindow())
        return focus;
    QWidget *active = QApplication::activeWindow();
    return active ? active->windowHandle() : nullptr;
}

} // namespace

// --- The X server --------------------------------------------------------------

namespace {

// Ends a child process of the harness: asked first, killed after 2 s.
void StopChild(qint64 Pid)
{
    if (Pid <= 0)
        return;
    ::kill(pid_t(Pid), SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_t(Pid), &status, WNOHANG) == 0; ++i)
        ::usleep(20000);
    ::kill(pid_t(Pid), SIGKILL);
    ::waitpid(pid_t(Pid), &status, WNOHANG);
}

} // namespace

TXServer::~TXServer()
{
    StopChild(FPid);
}

bool TXServer::Start(QString &Error)
{
    // Made before the fork: the child only calls the server.
    const QString asked = qEnvironmentVariable(ScreenSizeVariable);
    const std::string screenSize = (asked.isEmpty() ? QStringLiteral("1600x1000") : asked).toStdString() + "x24";
    // The server picks a free display and writes its number to the pipe.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        Error = QStringLiteral("no pipe for the X server");
        return false;
    }
    if (const QString missing = MissingTool(QStringLiteral("Xvfb")); !missing.isEmpty()) {
        Error = missing;
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        Error = QStringLiteral("could not start the X server");
        return false;
    }
    if (pid == 0) {
        // The server ends with the test program, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        ::fcntl(fds[1], F_SETFD, 0);
        const std::string fd = std::to_string(fds[1]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        // A screen on which the main window opens at 1280 x 800, four
        // fifths of it, as on a usual laptop's screen; a run of a test on
        // a screen of another size names it.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screenSize.c_str(), "-nolisten", "tcp",
                 "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    FPid = pid;
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < 20000) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, int(n));
    }
    ::close(fds[0]);
    if (!number.endsWith('\n')) {
        Error = QStringLiteral("the X server (Xvfb) did not come up");
        return false;
    }
    FDisplay = u':' + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", FDisplay.toLatin1());
    return true;
}

// --- The window manager --------------------------------------------------------

TWindowManager::~TWindowManager()
{
    StopChild(FPid);
}

bool TWindowManager::Start(QString &Error)
{
    if (const QString missing = MissingTool(QStringLiteral("openbox")); !missing.isEmpty()) {
        Error = missing;
        return false;
    }
    // The manager runs its start-up command once it manages the screen:
    // that command leaves a file in a folder of ours (a name without
    // anything a shell would read).
    char folder[] = "/tmp/tarrowind-wm-XXXXXX";
    if (!::mkdtemp(folder)) {
        Error = QStringLiteral("no folder for the window manager's sign");
        return false;
    }
    const std::string sign = std::string(folder) + "/up";
    const std::string startup = "touch " + sign;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::rmdir(folder);
        Error = QStringLiteral("could not start the window manager");
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        ::execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    FPid = pid;
    QElapsedTimer clock;
    clock.start();
    bool up = false;
    while (!(up = ::access(sign.c_str(), F_OK) == 0) && clock.elapsed() < 20000) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            FPid = 0;
            break;
        }
        ::usleep(20000);
    }
    ::unlink(sign.c_str());
    ::rmdir(folder);
    if (!up) {
        Error = QStringLiteral("the window manager (openbox) did not come up");
        return false;
    }
    return true;
}

bool TWindowManager::AskToClose(QWidget *Window)
{
#ifdef TARROWIND_HAVE_XCB
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!Window || !x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    const QByteArray name("_NET_CLOSE_WINDOW");
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(Window->window()->winId());
    event.type = atom->atom;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // asked by the user, through a pager or the frame
    free(atom);
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
    return true;
#else
    Q_UNUSED(Window);
    return false;
#endif
}

// --- Threads ------------------------------------------------------------------------

namespace {
std::atomic<bool> LoopEnded{false};
} // namespace

bool ProgramEnded()
{
    return LoopEnded.load();
}

int RunTestsBesideEventLoop()
{
    int result = 1;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { LoopEnded = true; });
    std::thread tests([&result] {
        result = RUN_ALL_TESTS();
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    tests.join();
    return result;
}

void RecordConsoleWarnings()
{
    PreviousHandler = qInstallMessageHandler(&KeepMessage);
}

QStringList ConsoleWarnings()
{
    std::lock_guard<std::mutex> lock(WarningsLock);
    return Warnings;
}

void SetMainWindow(QWidget *Window)
{
    MainWindowRef() = Window;
}

QWidget *MainWindow()
{
    return MainWindowRef();
}

namespace {

TRestartProc &RestartProcRef()
{
    static TRestartProc proc;
    return proc;
}

} // namespace

void SetRestartProc(TRestartProc Proc)
{
    RestartProcRef() = std::move(Proc);
}

bool RestartProgram(const QString &Parameter, int LimitMs, std::function<void()> WhileStopped)
{
    QWidget *old = nullptr;
    OnGui([&old] { old = MainWindow(); });
    if (!RestartProcRef())
        return false;
    PostGui([Parameter, WhileStopped] { RestartProcRef()(Parameter, WhileStopped); });
    if (!WaitUntil([old] { return MainWindow() && MainWindow() != old && MainWindow()->isVisible(); }, LimitMs))
        return false;
    // The start is done when the window takes the input, or a message of
    // its start does (a parameter it was told about): that message may open
    // before the window was ever seen active.
    return WaitUntil(
        [] {
            RevertFocus();
            QWidget *active = QApplication::activeWindow();
            return active && active->isVisible()
                   && (active == MainWindow() || (qobject_cast<QMessageBox *>(active) && active->isModal()));
        },
        LimitMs);
}

bool OnGui(const std::function<void()> &Proc, int LimitMs)
{
    if (QThread::currentThread() == qApp->thread()) {
        Proc();
        return true;
    }
    struct TState
    {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Started = false;
        bool Done = false;
        bool GivenUp = false;
    };
    auto state = std::make_shared<TState>();
    const std::function<void()> *proc = &Proc;
    QMetaObject::invokeMethod(
        qApp,
        [state, proc] {
            {
                std::lock_guard<std::mutex> lock(state->Lock);
                if (state->GivenUp)
                    return;
                state->Started = true;
            }
            (*proc)();
            std::lock_guard<std::mutex> lock(state->Lock);
            state->Done = true;
            state->Changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(state->Lock);
    if (state->Changed.wait_for(lock, std::chrono::milliseconds(LimitMs), [&] { return state->Done; }))
        return true;
    if (!state->Started) {
        // Never ran: it never will, and the caller's Proc may go.
        state->GivenUp = true;
        return false;
    }
    // A look that has begun ends soon (it waits for nothing): the caller's
    // Proc must outlive it.
    state->Changed.wait(lock, [&] { return state->Done; });
    return true;
}

void PostGui(std::function<void()> Proc)
{
    QMetaObject::invokeMethod(qApp, std::move(Proc), Qt::QueuedConnection);
}

bool WaitUntil(const std::function<bool()> &Condition, int LimitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool holds = false;
        const int left = int(qMax<qint64>(50, LimitMs - clock.elapsed()));
        if (OnGui([&] { holds = Condition(); }, left) && holds)
            return true;
        if (clock.elapsed() >= LimitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

void Pause(int Ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// --- Windows ------------------------------------------------------------------------

QString ActiveWindowTitle()
{
    QString title;
    OnGui([&] {
        if (QWidget *active = QApplication::activeWindow())
            title = active->windowTitle();
    });
    return title;
}

bool WaitForActiveWindow(const QString &Title, int LimitMs, bool Prefix)
{
    return WaitUntil(
        [&] {
            RevertFocus();
            QWidget *active = QApplication::activeWindow();
            if (!active || !active->isVisible())
                return false;
            return Prefix ? active->windowTitle().startsWith(Title) : active->windowTitle() == Title;
        },
        LimitMs);
}

bool WaitForMainWindowActive(int LimitMs)
{
    return WaitUntil(
        [&] {
            RevertFocus();
            QWidget *active = QApplication::activeWindow();
            return active && active->isVisible() && active == MainWindow();
        },
        LimitMs);
}

QString CloseStrayWindows()
{
    QString left;
    OnGui([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != MainWindow() && !qobject_cast<QMenu *>(w) && w->isWindow()) {
                left += w->windowTitle() + u' ';
                if (auto *d = qobject_cast<QDialog *>(w))
                    d->reject();
                else
                    w->close();
            }
    });
    WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }, 5000);
    OnGui([] {
        if (QWidget *main = MainWindow()) {
            main->raise();
            main->activateWindow();
        }
    });
    return left;
}

bool WaitForNoWindow(const QString &Title, int LimitMs)
{
    return WaitUntil(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == Title)
                    return false;
            return true;
        },
        LimitMs);
}

QStringList ActiveWindowTexts()
{
    QStringList texts;
    OnGui([&] {
        if (QWidget *active = QApplication::activeWindow())
            for (QLabel *label : active->findChildren<QLabel *>())
                if (label->isVisible() && !label->text().isEmpty())
                    texts << label->text();
    });
    return texts;
}

QString VisibleWindows()
{
    QStringList titles;
    OnGui([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                titles << QStringLiteral("\"%1\" %2%3%4")
                              .arg(w->windowTitle(), QString::fromLatin1(w->metaObject()->className()),
                                   w == QApplication::activeWindow() ? QStringLiteral(" (active)") : QString(),
                                   w->isModal() ? QStringLiteral(" (modal)") : QString());
    });
    return titles.join(QStringLiteral(", "));
}

// --- Mouse and keys ---------------------------------------------------------------

namespace {

// Finds the widget (as for ClickWidget) and posts Act with its window and
// the point in it; false when no such widget shows within the limit.
// Posted: the action may open a window that waits in a loop of its own,
// and the test goes on meanwhile.
bool PostAtWidget(const TFindWidget &Find, int LimitMs, const std::function<void(QWindow *, QPoint)> &Act)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool posted = false;
        OnGui([&] {
            QWidget *active = ActiveTopLevel();
            if (!active || !active->windowHandle())
                return;
            std::optional<QPoint> At;
            QWidget *target = Find(active, At);
            if (!target || !target->isVisible() || !target->isEnabled() || target->window() != active)
                return;
            const QPoint local = target->mapTo(active, At ? *At : target->rect().center());
            QPointer<QWindow> window(active->windowHandle());
            PostGui([window, local, Act] {
                if (window)
                    Act(window.data(), local);
            });
            posted = true;
        });
        if (posted)
            return true;
        if (clock.elapsed() >= LimitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

} // namespace

bool ClickWidget(const TFindWidget &Find, int LimitMs, bool Double)
{
    return PostAtWidget(Find, LimitMs, [Double](QWindow *Window, QPoint At) {
        if (Double)
            QTest::mouseDClick(Window, Qt::LeftButton, Qt::NoModifier, At);
        else
            QTest::mouseClick(Window, Qt::LeftButton, Qt::NoModifier, At);
    });
}

bool DragWidget(const TFindWidget &Find, const QPoint &Offset, int LimitMs)
{
    return PostAtWidget(Find, LimitMs, [Offset](QWindow *Window, QPoint From) {
        QTest::mouseMove(Window, From);
        QTest::mousePress(Window, Qt::LeftButton, Qt::NoModifier, From);
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(Window, From + Offset * i / steps, 10);
        QTest::mouseRelease(Window, Qt::LeftButton, Qt::NoModifier, From + Offset);
    });
}

bool ClickButton(const QString &Caption, int LimitMs)
{
    return ClickWidget(
        [&](QWidget *Active, std::optional<QPoint> &) -> QWidget * {
            for (QAbstractButton *b : Active->findChildren<QAbstractButton *>())
                if (b->isVisible() && b->isEnabled() && WithoutMnemonic(b->text()) == Caption)
                    return b;
            return nullptr;
        },
        LimitMs);
}

bool ChooseMenu(const QString &Menu, const QString &Item, int LimitMs)
{
    // The menu's title on the bar of the active window...
    const bool opened = ClickWidget(
        [&](QWidget *Active, std::optional<QPoint> &At) -> QWidget * {
            auto *bar = Active->findChild<QMenuBar *>();
            if (!bar || bar->window() != Active)
                return nullptr;
            for (QAction *a : bar->actions())
                if (a->isVisible() && WithoutMnemonic(a->text()) == Menu) {
                    At = bar->actionGeometry(a).center();
                    return bar;
                }
            return nullptr;
        },
        LimitMs);
    if (!opened)
        return false;
    // ...then the item of the menu that opened.
    return ClickWidget(
        [&](QWidget *Active, std::optional<QPoint> &At) -> QWidget * {
            auto *menu = qobject_cast<QMenu *>(Active);
            if (!menu || WithoutMnemonic(menu->title()) != Menu)
                return nullptr;
            for (QAction *a : menu->actions())
                if (a->isVisible() && a->isEnabled() && WithoutMnemonic(a->text()) == Item) {
                    At = menu->actionGeometry(a).center();
                    return menu;
                }
            return nullptr;
        },
        LimitMs);
}

bool PressKey(int Key, Qt::KeyboardModifiers Modifiers)
{
    bool found = false;
    OnGui([&] {
        QPointer<QWindow> window(KeyWindow());
        if (!window)
            return;
        found = true;
        PostGui([window, Key, Modifiers] {
            if (window)
                QTest::keyClick(window.data(), Qt::Key(Key), Modifiers);
        });
    });
    return found;
}

bool TypeText(const QString &Text)
{
    bool found = false;
    OnGui([&] {
        QPointer<QWindow> window(KeyWindow());
        if (!window)
            return;
        found = true;
        PostGui([window, Text] {
            for (const QChar ch : Text) {
                if (!window)
                    return;
                const char16_t u = ch.toUpper().unicode();
                const Qt::Key key = u >= 0x20 && u < 0x7f ? Qt::Key(u) : Qt::Key_unknown;
                QTest::sendKeyEvent(QTest::Click, window.data(), key, QString(ch), Qt::NoModifier);
            }
        });
    });
    return found;
}

// --- Pictures -----------------------------------------------------------------------

QString SnapshotScreen(const QString &Name)
{
    const QString folder = qEnvironmentVariable("TARROWIND_SNAPSHOTS");
    if (folder.isEmpty())
        return QString();
    QString test = QStringLiteral("E2E");
    if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    const QString path = folder + u'/' + test + u'-' + Name + QStringLiteral(".png");
    bool saved = false;
    OnGui([&] {
        QDir().mkpath(folder);
        if (QScreen *screen = QGuiApplication::primaryScreen())
            saved = screen->grabWindow(0).save(path, "PNG");
    });
    return saved ? path : QString();
}

} // namespace E2E
