#pragma once
// SIGTERM and SIGINT on the GUI thread. The handler does nothing but write
// the signal's number into a non-blocking self-pipe (keeping errno as it
// was); a QSocketNotifier on the pipe's read end wakes the event loop at
// once, and `received` is emitted there, where anything may run.
//
// One pipe per process, made by the first instance() call (GUI thread,
// after the application exists) and kept to the end. A signal that arrives
// while nothing is connected to `received` ends the process as it would have
// without the handler.
#include <QObject>

class QSocketNotifier;

class SignalPipe : public QObject {
    Q_OBJECT
public:
    // The process's pipe, with the handlers of SIGTERM and SIGINT installed;
    // null when the pipe or a handler could not be set up (the signals then
    // keep their default action).
    static SignalPipe* instance();

signals:
    void received(int signo);

private:
    explicit SignalPipe(int read_fd);
    void _drain();

    int _read_fd;
    QSocketNotifier* _notifier;
};
