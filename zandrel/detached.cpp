#include "zandrel/detached.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace detached {

namespace {

std::vector<char*> pointers(QByteArrayList& list)
{
    std::vector<char*> out;
    for (QByteArray& s : list)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Ended decode(int status)
{
    Ended e;
    if (WIFEXITED(status))
        e.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        e.signal = WTERMSIG(status);
    return e;
}

}  // namespace

Started spawn(const QByteArray& exe, const QByteArrayList& argv, const QByteArrayList& env, int stderr_fd)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stderr_fd, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // A long-lived child must not hold our descriptors (an instance lock
    // kept open by a browser would outlive this process).
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    // The child starts with no blocked signals and default dispositions for
    // the ones this process handles itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGUSR1, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    QByteArrayList argv_copy = argv;
    QByteArrayList env_copy = env;
    std::vector<char*> argv_p = pointers(argv_copy);
    std::vector<char*> env_p = pointers(env_copy);

    Started s;
    const int rc = posix_spawn(&s.pid, exe.constData(), &fa, &attr, argv_p.data(), env_p.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        s.pid = -1;
        s.error = rc;
    }
    return s;
}

std::optional<Ended> wait_for(pid_t pid, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return decode(status);
        if (r < 0 && errno != EINTR)
            return Ended{};  // not our child (any more): nothing to wait for
        if (now_ms() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reap_later(pid);
    return std::nullopt;
}

void reap_later(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

Watched run_watched(const QByteArray& exe, const QByteArrayList& argv, const QByteArrayList& env, int watch_ms)
{
    Watched w;
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/zandrel-child-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());

    const Started s = spawn(exe, argv, env, fd);
    w.started = s.pid > 0;
    w.error = s.error;
    if (w.started) {
        if (const std::optional<Ended> end = wait_for(s.pid, watch_ms)) {
            w.end = *end;
            if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
                char buf[4096];
                ssize_t n = 0;
                while (w.err.size() < 65536 && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
                    if (n > 0)
                        w.err.append(buf, n);
            }
        } else {
            w.running = true;
        }
    }
    if (fd >= 0)
        ::close(fd);
    return w;
}

}  // namespace detached
