#include "launcher/signal_pipe.h"

#include "zandrel/end_request.h"
#include "zandrel/exithooks.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGINT};

// Written by the handler; set before the handlers are installed and never
// changed afterwards.
volatile sig_atomic_t g_write_fd = -1;
int g_read_fd = -1;

// The running application's watcher; gone with its application.
QPointer<SignalPipe> g_watcher;

// SIGTERM or SIGINT has been read from the pipe (by whichever reader).
bool g_ended = false;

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

// Makes the pipe and installs both handlers; false with everything as it
// was. Plain system calls on plain globals: safe before any initialiser of
// the program's libraries has run.
bool make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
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
            return false;
        }
    }
    g_read_fd = fds[0];
    return true;
}

// Empties the pipe; which of our signals it held. Either of them is
// remembered for good (pending()).
std::array<bool, std::size(SIGNALS)> take_signals()
{
    std::array<bool, std::size(SIGNALS)> seen{};
    unsigned char buf[64];
    for (;;) {
        const ssize_t n = ::read(g_read_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            for (size_t k = 0; k < std::size(SIGNALS); ++k)
                seen[k] = seen[k] || buf[i] == SIGNALS[k];
    }
    for (bool s : seen)
        g_ended = g_ended || s;
    return seen;
}

long long now_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

namespace signal_pipe {

bool install_handlers()
{
    return g_read_fd >= 0 || make_pipe();
}

bool install()
{
    const bool made = install_handlers();
    // Apart from the pipe: start-up looks at it between its steps, and an
    // application that exists already gets its watcher at once, which asks
    // install() again.
    static bool watching = false;
    if (made && !watching) {
        watching = true;
        end_request::set_source(&pending);
        qAddPreRoutine(&SignalPipe::_watch_application);
    }
    return made;
}

bool pending()
{
    if (g_read_fd >= 0 && !g_ended)
        take_signals();
    return g_ended;
}

void end_if_signalled()
{
    if (pending())
        exithooks::exit_process(0);
}

void sleep_ms(int ms)
{
    const long long deadline = now_ms() + ms;
    for (long long left = ms; left > 0; left = deadline - now_ms()) {
        if (g_read_fd < 0) {
            timespec pause{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
            ::nanosleep(&pause, nullptr);
            continue;
        }
        pollfd p{g_read_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0)
            end_if_signalled();
    }
}

}  // namespace signal_pipe

SignalPipe* SignalPipe::instance()
{
    if (!signal_pipe::install())
        return nullptr;
    _watch_application();
    return g_watcher;
}

void SignalPipe::_watch_application()
{
    if (g_read_fd >= 0 && !g_watcher)
        if (QCoreApplication* application = QCoreApplication::instance())
            g_watcher = new SignalPipe(g_read_fd, application);
}

SignalPipe::SignalPipe(int read_fd, QObject* application)
    : QObject(application), _notifier(new QSocketNotifier(read_fd, QSocketNotifier::Read, this))
{
    connect(_notifier, &QSocketNotifier::activated, this, &SignalPipe::_drain);
}

void SignalPipe::_drain()
{
    const auto seen = take_signals();
    const bool heard = isSignalConnected(QMetaMethod::fromSignal(&SignalPipe::received));
    for (size_t k = 0; k < std::size(SIGNALS); ++k) {
        if (!seen[k])
            continue;
        if (!heard) {
            // Nobody winds the program down yet: a box or a dialog of the
            // start waits in a loop of its own. Every loop ends, and the
            // start ends at its next look (pending() stays true).
            QCoreApplication::exit(0);
            return;
        }
        emit received(SIGNALS[k]);
    }
}
