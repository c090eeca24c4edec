#pragma once
// The process's one exit path. Hooks registered here run once, in reverse
// order of registration, when the process ends normally: through
// exit_process(), through a return from main, or through std::exit. They do
// not run when the process is killed, crashes, or leaves with _exit (the
// parent of the start-up fork).
#include <functional>

namespace exithooks {

void add(std::function<void()> hook);

// Runs every hook not yet run, newest first. Safe to call more than once.
void run_all();

// Runs the hooks, flushes standard streams and ends the process without
// destroying static objects: a thread that is still running at that point (an
// update check, a thread left behind at shutdown) must not meet half
// destroyed globals.
[[noreturn]] void exit_process(int code);

// Forgets every hook without running it (tests).
void clear();

}  // namespace exithooks
