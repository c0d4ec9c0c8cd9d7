#pragma once
// The signals by which the system or a user asks a program to end (SIGTERM,
// SIGINT, SIGHUP) end this one as its Quit command does: settings saved,
// jobs stopped, temporary files removed. The signal handler itself only
// writes the signal's number into a pipe (all it may safely do); the
// event loop of the thread that installed the handlers reads it and calls
// the owner's Quit. A second such signal while the first is handled ends
// the program at once, as if no handler were installed.
#include <functional>

// Installs the handlers; OnQuit runs in the caller's event loop with the
// signal's number. False when the pipe or a handler cannot be made.
bool InstallQuitSignals(std::function<void(int Signal)> OnQuit);
// Puts the previous handlers back and closes the pipe.
void RemoveQuitSignals();
