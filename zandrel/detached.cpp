/*
 * Starts programs in their own session and collects their ends through runner. run_watched() joins
 * the steps: spawn() starts the child, wait_for() waits for it, and decode() turns the wait status
 * into an Ended. A pid given to wait_for() needs no further care from the caller, whether or not
 * the time runs out.
 */
#include "zandrel/detached.h"

#include "zandrel/runner.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace detached {

namespace {

Ended decode(int status)
{
    Ended e;
    // Exit code 3 gives {3, 0}; an end by signal 9 gives {-1, 9}.
    if (WIFEXITED(status))
        e.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        e.signal = WTERMSIG(status);
    return e;
}

}  // namespace

Started spawn(const QByteArray& exe, const QByteArrayList& argv, const QByteArrayList& env, int stderr_fd)
{
    runner::SpawnOptions opt;
    opt.in = {runner::Stream::Kind::Null, -1};
    opt.out = {runner::Stream::Kind::Null, -1};
    opt.err = stderr_fd >= 0 ? runner::Stream{runner::Stream::Kind::Fd, stderr_fd}
                             : runner::Stream{runner::Stream::Kind::Null, -1};
    opt.new_session = true;
    opt.exact_env = env;
    // A long-lived child must not hold our descriptors (an instance lock
    // kept open by a browser would outlive this process).
    opt.close_other_fds = true;

    Started s;
    if (const std::optional<runner::Child> child = runner::spawn_program(exe, argv, opt, &s.error))
        s.pid = child->pid;
    return s;
}

std::optional<Ended> wait_for(pid_t pid, int timeout_ms)
{
    runner::Child child;
    child.pid = pid;
    if (!runner::reap(child, false, timeout_ms))
        return std::nullopt;  // left to the reaper
    if (child.lost)
        return Ended{};  // not our child (any more): nothing to wait for
    return decode(child.status);
}

void reap_later(pid_t pid)
{
    runner::reap_later(pid);
}

Watched run_watched(const QByteArray& exe, const QByteArrayList& argv, const QByteArrayList& env, int watch_ms)
{
    Watched w;
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/zandrel-child-XXXXXX";
    // If no file can be made, fd is -1: the child still starts, with standard error on the null
    // device, and err stays empty.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());

    const Started s = spawn(exe, argv, env, fd);
    w.started = s.pid > 0;
    w.error = s.error;
    if (w.started) {
        if (const std::optional<Ended> end = wait_for(s.pid, watch_ms)) {
            w.end = *end;
            // The child's descriptor shares its file offset with ours, so after its output the
            // offset stands at the end; without the rewind nothing would be read.
            if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
                char buf[4096];
                ssize_t n = 0;
                // The size is tested before each read, so 16 full reads reach the limit, and after
                // short reads the last one may pass it by less than 4096 bytes.
                while (w.err.size() < 65536 && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
                    if (n > 0)
                        w.err.append(buf, n);
            }
        } else {
            w.running = true;
        }
    }
    // A child still running keeps its own descriptor and can go on writing.
    if (fd >= 0)
        ::close(fd);
    return w;
}

}  // namespace detached
