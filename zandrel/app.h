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

// Whether a Qt application built from these arguments and the environment
// can reach its display, asked before any QApplication exists and without
// ever aborting. Only the xcb platform is probed; any other platform counts
// as reachable and is left to Qt. The platform is the -platform argument,
// else QT_QPA_PLATFORM, else xcb; a list ("wayland;xcb") is reachable when
// one of its platforms is.
//
// A probe that reached the X server keeps its connection open until
// release_display_probe(): an X server whose last client leaves resets
// itself, and a connection opened during the reset (Qt's own, right after
// the probe) can fail. Build the application, then release the probe.
bool display_reachable(int argc, char** argv);
void release_display_probe();
// The X display that display_reachable() tries: the -display argument,
// else $DISPLAY.
QString display_name(int argc, char** argv);

}  // namespace app
