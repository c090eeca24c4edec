#pragma once
// SIGTERM and SIGINT end the program cleanly at every moment of its life,
// from the first instruction of the entry on.
//
// install(), the entry's first step, gives both signals one handler that
// does nothing but write the signal's number into a non-blocking self-pipe
// (keeping errno as it was). The handlers and the pipe pass through the fork
// into the background unchanged: the child reads what reached either process
// before or after the fork. Both ends are closed on exec, and the handlers
// fall back to the default in every program we start.
//
// What reads the pipe:
// - before any Qt application exists, end_if_signalled() and sleep_ms() at
//   the entry's steps;
// - once an application object is built (a guard box's or the program's
//   own), that application's SignalPipe, whose QSocketNotifier emits
//   `received` on the GUI thread. While nothing is connected to `received`
//   (a guard box, the first-run chooser, a window still being built) the
//   signal ends the program there: the exit hooks run (the session stored,
//   the crash box disarmed) and the status is 0.
#include <QObject>

class QSocketNotifier;

namespace signal_pipe {

// Makes the pipe and installs the handlers of SIGTERM and SIGINT, and
// arranges for every Qt application built later to watch the pipe. Once
// per process; later calls return the first one's result. False when the
// pipe or a handler could not be set up: the signals then keep their
// default action.
bool install();

// Before a Qt application exists: when SIGTERM or SIGINT has arrived, the
// clean end (exit hooks, status 0). Returns otherwise.
void end_if_signalled();

// Sleeps `ms` milliseconds, cut short by the clean end when SIGTERM or
// SIGINT arrives meanwhile.
void sleep_ms(int ms);

}  // namespace signal_pipe

class SignalPipe : public QObject {
    Q_OBJECT
public:
    // The running application's watcher of the pipe (install() is made when
    // it has not been); null without an application or without the pipe.
    static SignalPipe* instance();

signals:
    void received(int signo);

private:
    friend bool signal_pipe::install();
    // Gives the running application its watcher (once per application).
    static void _watch_application();

    SignalPipe(int read_fd, QObject* application);
    void _drain();

    QSocketNotifier* _notifier;
};
