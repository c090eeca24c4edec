#pragma once
// SIGTERM and SIGINT end the program cleanly at every moment of its life
// from the moment its handlers are in place: before any initialiser of the
// program's libraries runs (the program installs them from its
// pre-initialisation step), else at the entry's first step.
//
// install_handlers() gives both signals one handler that does nothing but
// write the signal's number into a non-blocking self-pipe (keeping errno as
// it was). The handlers and the pipe pass through the fork into the
// background unchanged: the child reads what reached either process before
// or after the fork. Both ends are closed on exec, and the handlers fall
// back to the default in every program we start.
//
// What reads the pipe:
// - before any Qt application exists, end_if_signalled() and sleep_ms() at
//   the entry's steps;
// - the core's start-up, between its heavy steps (end_request, whose source
//   install() sets to pending()): it ends there as a running program ends;
// - once an application object is built (a guard box's or the program's
//   own), that application's SignalPipe, whose QSocketNotifier emits
//   `received` on the GUI thread. While nothing is connected to `received`
//   (a guard box, the first-run chooser, a window still being built) the
//   notifier ends every event loop instead, so the box or dialog returns and
//   the start ends at its next look.
// A signal once read is remembered: whichever reader took it from the pipe,
// pending() stays true.
#include <QObject>

class QSocketNotifier;

namespace signal_pipe {

// Makes the pipe and installs the handlers of SIGTERM and SIGINT: plain
// system calls, safe before the initialisers of the program's libraries and
// of the C++ runtime have run. Once made, later calls do nothing; false when
// the pipe or a handler could not be set up: the signals then keep their
// default action.
bool install_handlers();

// install_handlers(), then the pipe becomes start-up's source of end
// requests and every Qt application built later watches it.
bool install();

// Whether SIGTERM or SIGINT has arrived (reads the pipe without blocking).
// Once true, stays true.
bool pending();

// Before a Qt application exists: when SIGTERM or SIGINT has arrived
// (pending()), the clean end (exit hooks, status 0). Returns otherwise.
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
