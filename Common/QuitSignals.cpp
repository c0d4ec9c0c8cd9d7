/*
 * Turns termination signals into an ordinary callback run from the event loop. The handler writes
 * the signal's number into a non-blocking pipe, a socket notifier wakes on the read end, and
 * ReadQuitPipe drains the pipe and calls OnQuit. The pipe's descriptors and one static state
 * object are shared by installing, reading and removing, and a descriptor of -1 means there is no
 * pipe.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> QuitSignalNumbers{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the event loop.
int QuitPipe[2] = {-1, -1};

struct TQuitSignals
{
    std::unique_ptr<QSocketNotifier> Notifier;
    std::function<void(int)> OnQuit;
    // Filled by InstallQuitSignals at the same index as QuitSignalNumbers, for RemoveQuitSignals
    // to put back.
    std::array<struct sigaction, QuitSignalNumbers.size()> Previous{};
};

TQuitSignals &QuitSignalState()
{
    static TQuitSignals state;
    return state;
}

extern "C" void QuitSignalHandler(int Signal)
{
    // Only async-signal-safe calls: write, and errno kept for the code
    // the signal interrupted.
    const int saved = errno;
    const char number = char(Signal);
    if (QuitPipe[1] >= 0) {
        const ssize_t written = ::write(QuitPipe[1], &number, 1);
        (void)written;
    }
    errno = saved;
}

void ReadQuitPipe()
{
    char numbers[16];
    int signal = 0;
    for (;;) {
        const ssize_t n = ::read(QuitPipe[0], numbers, sizeof numbers);
        // The read end does not block, so an emptied pipe gives -1 and ends the loop. Signals that
        // arrived together lead to one call, with the last number read.
        if (n <= 0)
            break;
        signal = numbers[n - 1];
    }
    TQuitSignals &state = QuitSignalState();
    if (signal != 0 && state.OnQuit) {
        const std::function<void(int)> quit = state.OnQuit; // the handler may remove itself
        quit(signal);
    }
}

void CloseQuitPipe()
{
    for (int &fd : QuitPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

bool InstallQuitSignals(std::function<void(int Signal)> OnQuit)
{
    // Without this, a second installation would save this file's own handler as the previous one
    // and lose the old pipe's descriptors.
    RemoveQuitSignals();
    if (::pipe2(QuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        QuitPipe[0] = QuitPipe[1] = -1;
        return false;
    }
    TQuitSignals &state = QuitSignalState();
    state.OnQuit = std::move(OnQuit);
    // Pipe and notifier exist before any handler does, so a signal arriving during installation
    // waits in the pipe.
    state.Notifier = std::make_unique<QSocketNotifier>(QuitPipe[0], QSocketNotifier::Read);
    QObject::connect(state.Notifier.get(), &QSocketNotifier::activated, state.Notifier.get(), [] { ReadQuitPipe(); });
    struct sigaction action{};
    action.sa_handler = &QuitSignalHandler;
    sigemptyset(&action.sa_mask);
    // The first signal asks; the handler then gives way, so a second one
    // ends a program that does not manage to quit.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < QuitSignalNumbers.size(); ++i)
        if (::sigaction(QuitSignalNumbers[i], &action, &state.Previous[i]) != 0) {
            RemoveQuitSignals();
            return false;
        }
    return true;
}

void RemoveQuitSignals()
{
    TQuitSignals &state = QuitSignalState();
    if (state.Notifier) {
        // Handlers go back before the pipe closes, so that none writes to a descriptor number
        // already closed or reused. The notifier goes next, while the descriptor it watches is
        // still open.
        for (size_t i = 0; i < QuitSignalNumbers.size(); ++i)
            ::sigaction(QuitSignalNumbers[i], &state.Previous[i], nullptr);
        state.Notifier.reset();
    }
    state.OnQuit = nullptr;
    CloseQuitPipe();
}
