#pragma once
// Programs started apart from this one (a link opener, a sound player): an
// argument vector, never a shell; a new session, so the child and whatever
// it starts live on after us and never get our terminal's signals; standard
// input and output on the null device. A child that outlives the caller's
// interest is left to runner's background reaper, so this long-running
// process never collects zombies. Built on runner::spawn_program.
#include <QByteArray>
#include <QByteArrayList>

#include <optional>

#include <sys/types.h>

namespace detached {

struct Started {
    pid_t pid = -1;  // -1: not started
    int error = 0;   // errno of the failure
};

// Starts the program at the path `exe` with the argument vector `argv`
// (argv[0] included) and exactly the environment `env` ("NAME=value"
// entries). Standard error goes to `stderr_fd`, or to the null device when
// it is negative. No other descriptor of ours reaches the child.
Started spawn(const QByteArray& exe, const QByteArrayList& argv, const QByteArrayList& env, int stderr_fd = -1);

struct Ended {
    int exit_code = -1;  // -1 when it did not exit by itself
    int signal = 0;      // the signal that ended it, if any
};

// Waits up to `timeout_ms` for the child `pid` to end. When it still runs
// afterwards it is handed to reap_later and nothing is returned.
std::optional<Ended> wait_for(pid_t pid, int timeout_ms);

// Collects the child `pid` in the background whenever it ends
// (runner::reap_later).
void reap_later(pid_t pid);

struct Watched {
    bool started = false;
    int error = 0;         // errno of a failed start
    bool running = false;  // still running after the watch
    Ended end;             // when it ended within the watch
    QByteArray err;        // its standard error, when it ended within the watch
};

// spawn() with standard error in a private temporary file (created like
// mkstemp, removed at once, so nothing is ever left behind), then
// wait_for(`watch_ms`); the text the child wrote to standard error is read
// back when it ended in time.
Watched run_watched(const QByteArray& exe, const QByteArrayList& argv, const QByteArrayList& env, int watch_ms);

}  // namespace detached
