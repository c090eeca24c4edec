#pragma once
// The core's start-up: desktop entries, fork to the background, instance
// lock, Qt application, settings, first-run choice, main window, event loop.
#include <QString>

namespace app {

// Runs the program. Ends the process; never returns.
[[noreturn]] void main(int argc, char** argv);

// The core's lock file (zandrel.lock in the lock directory).
QString lock_path();

// Forks into the background: the parent leaves with _exit(0), the child
// starts a new session with its standard streams on /dev/null.
void daemonize();

}  // namespace app
