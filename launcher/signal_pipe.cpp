#include "launcher/signal_pipe.h"

#include <QMetaMethod>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGINT};

// Written by the handler; set before the handlers are installed and never
// changed afterwards.
volatile sig_atomic_t g_write_fd = -1;

// Async-signal-safe: one write(2) of one byte, errno restored. The pipe is
// non-blocking, so a full pipe (signals nobody has read yet) loses the byte
// instead of blocking the interrupted thread.
void on_signal(int signo)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    const ssize_t written = ::write(g_write_fd, &byte, 1);
    (void)written;
    errno = saved;
}

// Makes the pipe and installs both handlers; the read end, or -1 with
// everything as it was.
int install()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    g_write_fd = fds[1];

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction before[std::size(SIGNALS)] {};
    for (size_t i = 0; i < std::size(SIGNALS); ++i) {
        if (::sigaction(SIGNALS[i], &action, &before[i]) != 0) {
            while (i-- > 0)
                ::sigaction(SIGNALS[i], &before[i], nullptr);
            g_write_fd = -1;
            ::close(fds[0]);
            ::close(fds[1]);
            return -1;
        }
    }
    return fds[0];
}

}  // namespace

SignalPipe* SignalPipe::instance()
{
    static SignalPipe* const pipe = [] {
        const int fd = install();
        return fd < 0 ? nullptr : new SignalPipe(fd);
    }();
    return pipe;
}

SignalPipe::SignalPipe(int read_fd)
    : _read_fd(read_fd), _notifier(new QSocketNotifier(read_fd, QSocketNotifier::Read, this))
{
    connect(_notifier, &QSocketNotifier::activated, this, &SignalPipe::_drain);
}

void SignalPipe::_drain()
{
    unsigned char buf[64];
    bool seen[NSIG] = {};
    for (;;) {
        const ssize_t n = ::read(_read_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] < NSIG)
                seen[buf[i]] = true;
    }
    const bool heard = isSignalConnected(QMetaMethod::fromSignal(&SignalPipe::received));
    for (int signo : SIGNALS) {
        if (!seen[signo])
            continue;
        if (heard) {
            emit received(signo);
        } else {
            // Nobody to act on it: the signal's own default (the process ends).
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            ::sigaction(signo, &dfl, nullptr);
            ::raise(signo);
        }
    }
}
