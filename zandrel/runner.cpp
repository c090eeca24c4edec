#include "zandrel/runner.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <linux/close_range.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace runner {

namespace {

std::atomic<KillFunction> g_kill{&::kill};

// The end of the program (end_all()): the flag, the children run() waits
// for, and a descriptor that every pump() watches, readable from the end on.
struct Waited {
    pid_t pid;
    int pidfd;  // our own copy (-1: none): signals it only while it is this child, collected or not
};
struct Ending {
    std::mutex lock;
    std::vector<Waited> waited_for;
    std::atomic<bool> now{false};
    int wake = -1;  // an eventfd; -1 when none could be made (pump() then looks every 50 ms)
};

// Never destroyed: threads may still run while the process ends.
Ending& ending_state()
{
    static Ending* e = [] {
        auto* made = new Ending;
        made->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return made;
    }();
    return *e;
}

// How often the reaper looks at the children it waits for.
constexpr auto REAPER_INTERVAL = std::chrono::milliseconds(100);

// The children handed to the reaper, and whether its thread runs.
struct Left {
    std::mutex lock;
    std::vector<pid_t> pids;
    bool reaper_running = false;
};

// Never destroyed: the reaper thread may still run while the process ends.
Left& left()
{
    static Left* l = [] {
        auto* made = new Left;
        // A fork (the start-up's, into the background) copies only the
        // forking thread: the lock must not be held by the reaper then, and
        // the new process has neither the reaper nor these children.
        ::pthread_atfork([] { left().lock.lock(); }, [] { left().lock.unlock(); },
                         [] {
                             Left& c = left();
                             c.pids.clear();
                             c.reaper_running = false;
                             c.lock.unlock();
                         });
        return made;
    }();
    return *l;
}

// Collects the listed children that have ended; the lock is held.
void collect_ended(std::vector<pid_t>& pids)
{
    std::erase_if(pids, [](pid_t pid) {
        pid_t r;
        do {
            r = ::waitpid(pid, nullptr, WNOHANG);
        } while (r < 0 && errno == EINTR);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

void reaper()
{
    Left& l = left();
    std::unique_lock<std::mutex> g(l.lock);
    for (;;) {
        collect_ended(l.pids);
        if (l.pids.empty()) {
            l.reaper_running = false;
            return;
        }
        g.unlock();
        std::this_thread::sleep_for(REAPER_INTERVAL);
        g.lock();
    }
}

void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Signals a child run() waits for: through its pidfd, which cannot reach
// another process that took the number of a child just collected, unless a
// test replaced the kill call.
void kill_child(const Waited& w, int sig)
{
    if (w.pidfd >= 0 && g_kill.load() == &::kill)
        ::syscall(SYS_pidfd_send_signal, w.pidfd, sig, nullptr, 0);
    else
        g_kill.load()(w.pid, sig);
}

std::vector<std::string> build_env(const SpawnOptions& opt)
{
    std::vector<std::string> env;
    if (opt.exact_env) {
        for (const QByteArray& entry : *opt.exact_env)
            env.push_back(entry.toStdString());
        return env;
    }
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const QString& u : opt.unset_env)
            drop = drop || name == u.toStdString();
        for (const auto& kv : opt.env)
            drop = drop || name == kv.first.toStdString();
        if (!drop)
            env.push_back(entry);
    }
    for (const auto& kv : opt.env)
        env.push_back(kv.first.toStdString() + "=" + kv.second.toStdString());
    return env;
}

// What one standard stream of the child becomes: the descriptor to put in
// its place (a pipe's end, or the caller's), or -1 for /dev/null.
struct StreamPlan {
    int target = -1;  // 0, 1 or 2
    int from = -1;
};

// Plans one standard stream (`target` 0, 1 or 2) of the child; `ours` gets
// our end of a pipe, `theirs` the child's. False when a pipe cannot be made.
bool plan_stream(const Stream& s, int target, int& ours, std::vector<int>& theirs, StreamPlan& plan)
{
    plan.target = target;
    switch (s.kind) {
    case Stream::Kind::Pipe: {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        plan.from = target == 0 ? fds[0] : fds[1];
        ours = target == 0 ? fds[1] : fds[0];
        theirs.push_back(plan.from);
        ::fcntl(ours, F_SETFL, O_NONBLOCK);
        return true;
    }
    case Stream::Kind::Null:
        plan.from = -1;
        return true;
    case Stream::Kind::Fd:
        plan.from = s.fd;
        return true;
    }
    return false;
}

// The signals this process handles itself, back to their default action in
// the child.
constexpr int DEFAULT_IN_CHILD[] = {SIGPIPE, SIGINT, SIGTERM, SIGUSR1, SIGCHLD};

// fork and exec, for a child that asks for SIGKILL at its parent's death
// right after the fork. Only system calls between the two (the process may
// have other threads). The child's failure before its exec comes back
// through a pipe; 0 when it runs.
int fork_exec(const char* program, char* const* argv, char* const* envp, const StreamPlan (&streams)[3],
              bool merge_stderr, const SpawnOptions& opt, const char* cwd, pid_t* pid)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return e;
    }
    if (child == 0) {
        const auto fail = [&report](int e) {
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        };
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);  // the program has ended already
        if (opt.new_session && ::setsid() < 0)
            fail(errno);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : DEFAULT_IN_CHILD)
            ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const StreamPlan& st : streams) {
            if (st.target == 2 && merge_stderr) {
                if (::dup2(1, 2) < 0)
                    fail(errno);
                continue;
            }
            int from = st.from;
            if (from < 0) {
                from = ::open("/dev/null", st.target == 0 ? O_RDONLY : O_WRONLY);
                if (from < 0)
                    fail(errno);
            }
            if (from == st.target) {
                ::fcntl(from, F_SETFD, 0);  // kept through the exec
            } else {
                if (::dup2(from, st.target) < 0)
                    fail(errno);
                if (st.from < 0)
                    ::close(from);
            }
        }
        if (cwd && *cwd && ::chdir(cwd) != 0)
            fail(errno);
        if (opt.close_other_fds && ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            fail(errno);
        ::execve(program, argv, envp);
        fail(errno);
    }
    ::close(report[1]);
    int e = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &e, sizeof e);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof e))
        e = 0;  // the exec closed the pipe: it runs
    if (e != 0) {
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return e;
    }
    *pid = child;
    return 0;
}

// waitpid without waiting; true once the status is collected.
bool try_collect(Child& child)
{
    if (child.collected)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(child.pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == child.pid || (r < 0 && errno == ECHILD)) {
        child.collected = true;
        child.lost = r != child.pid;
        child.status = r == child.pid ? status : 0;
        close_fd(child.pidfd);
    }
    return child.collected;
}

}  // namespace

// ---------------------------------------------------------------------------

Child::Child(Child&& other) noexcept
{
    *this = std::move(other);
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        close_all();
        pid = std::exchange(other.pid, -1);
        in = std::exchange(other.in, -1);
        out = std::exchange(other.out, -1);
        err = std::exchange(other.err, -1);
        pidfd = std::exchange(other.pidfd, -1);
        collected = other.collected;
        status = other.status;
        lost = other.lost;
    }
    return *this;
}

Child::~Child()
{
    close_all();
}

void Child::close_all()
{
    close_fd(in);
    close_fd(out);
    close_fd(err);
    close_fd(pidfd);
}

long long monotonic_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

KillFunction set_kill_function(KillFunction fn)
{
    return g_kill.exchange(fn ? fn : &::kill);
}

QString which(const QString& tool)
{
    if (tool.isEmpty())
        return {};
    if (tool.contains(QLatin1Char('/'))) {
        const QFileInfo fi(tool);
        return fi.isFile() && fi.isExecutable() ? tool : QString();
    }
    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo fi(dir + QLatin1Char('/') + tool);
        if (fi.isFile() && fi.isExecutable())
            return fi.filePath();
    }
    return {};
}

bool available(const QString& tool)
{
    return !which(tool).isEmpty();
}

std::optional<Child> spawn(const QStringList& args, const SpawnOptions& opt)
{
    if (args.isEmpty())
        return std::nullopt;
    const QString exe = which(args.front());
    if (exe.isEmpty())
        return std::nullopt;
    const QByteArray program = QFile::encodeName(exe);
    QByteArrayList argv{program};
    for (qsizetype i = 1; i < args.size(); ++i)
        argv << args[i].toUtf8();
    return spawn_program(program, argv, opt);
}

std::optional<Child> spawn_program(const QByteArray& program, const QByteArrayList& argv, const SpawnOptions& opt,
                                   int* error)
{
    const auto fail = [error](int code) -> std::optional<Child> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    if (argv.isEmpty())
        return fail(EINVAL);

    Child child;
    std::vector<int> theirs;  // the child's pipe ends, closed here after the spawn
    StreamPlan streams[3];
    bool planned = plan_stream(opt.in, 0, child.in, theirs, streams[0])
                   && plan_stream(opt.out, 1, child.out, theirs, streams[1]);
    if (planned && opt.merge_stderr)
        streams[2].target = 2;
    else if (planned)
        planned = plan_stream(opt.err, 2, child.err, theirs, streams[2]);
    const int plan_error = planned ? 0 : (errno != 0 ? errno : EMFILE);
    const std::string cwd = QFile::encodeName(opt.cwd).toStdString();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (const StreamPlan& st : streams) {
        if (st.target == 2 && opt.merge_stderr)
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
        else if (st.from >= 0)
            posix_spawn_file_actions_adddup2(&fa, st.from, st.target);
        else
            posix_spawn_file_actions_addopen(&fa, st.target, "/dev/null", st.target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    if (opt.close_other_fds)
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
    for (int sig : DEFAULT_IN_CHILD)
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (opt.new_session)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    QByteArrayList argv_copy = argv;
    std::vector<char*> argv_p;
    for (QByteArray& a : argv_copy)
        argv_p.push_back(a.data());
    argv_p.push_back(nullptr);
    std::vector<std::string> env_s = build_env(opt);
    std::vector<char*> envp;
    for (auto& e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = plan_error;
    if (planned && opt.die_with_parent)
        rc = fork_exec(program.constData(), argv_p.data(), envp.data(), streams, opt.merge_stderr, opt, cwd.c_str(),
                       &pid);
    else if (planned)
        rc = posix_spawn(&pid, program.constData(), &fa, &attr, argv_p.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    for (int& fd : theirs)
        close_fd(fd);
    if (rc != 0)
        return fail(rc);  // `child` closes our pipe ends
    child.pid = pid;
    // -1 on kernels without pidfds: the end is then polled for. (The C
    // library's pidfd_open() lacks C linkage in its header here.)
    child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return child;
}

bool pump(Child& child, const QByteArray& input, qsizetype max_output, long long deadline_ms, QByteArray* out,
          QByteArray* err)
{
    qsizetype written = 0;
    if (input.isEmpty())
        close_fd(child.in);

    // A child that closes its input early must not kill us with SIGPIPE:
    // block it on this thread while we write, and swallow any pending one.
    sigset_t pipe_set, old_mask;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);

    char buf[65536];
    const auto drain = [&](int& fd, QByteArray* dst) {
        for (;;) {
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0) {
                if (dst && dst->size() < max_output)
                    dst->append(buf, std::min<qsizetype>(got, max_output - dst->size()));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0 || errno != EAGAIN)
                close_fd(fd);
            return;
        }
    };

    const Ending& end = ending_state();
    bool ended = false;
    for (;;) {
        if (child.out < 0 && child.err < 0 && child.in < 0 && try_collect(child)) {
            ended = true;
            break;
        }
        if (end.now.load())
            break;
        int wait = -1;
        if (deadline_ms >= 0) {
            const long long left = deadline_ms - monotonic_ms();
            if (left <= 0)
                break;
            wait = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd fds[5];
        nfds_t n = 0;
        const auto watch = [&](int fd, short events) {
            if (fd >= 0)
                fds[n++] = {fd, events, 0};
        };
        watch(child.out, POLLIN);
        watch(child.err, POLLIN);
        watch(child.in, POLLOUT);
        if (!child.collected)
            watch(child.pidfd, POLLIN);
        watch(end.wake, POLLIN);
        // Without a pidfd the end of a child that has closed its pipes is
        // noticed by looking again every few milliseconds.
        if (child.pidfd < 0 && !child.collected && (wait < 0 || wait > 10))
            wait = 10;
        if (end.wake < 0 && (wait < 0 || wait > 50))
            wait = 50;
        const int pr = ::poll(fds, n, wait);
        if (pr < 0 && errno != EINTR)
            break;
        if (pr <= 0)
            continue;
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == child.out) {
                drain(child.out, out);
            } else if (fds[i].fd == child.err) {
                drain(child.err, err);
            } else if (fds[i].fd == child.in) {
                const ssize_t w = ::write(child.in, input.constData() + written,
                                          static_cast<size_t>(input.size() - written));
                if (w > 0)
                    written += w;
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size())
                    close_fd(child.in);
            } else if (fds[i].fd == child.pidfd) {
                try_collect(child);
            }
            // The wake descriptor: the loop's next turn sees the end.
        }
    }
    close_fd(child.in);
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return ended;
}

bool reap(Child& child, bool kill, int grace_ms)
{
    close_fd(child.in);
    close_fd(child.out);
    close_fd(child.err);
    if (child.pid <= 0 || try_collect(child))
        return child.collected;
    bool signalled = true;
    if (kill)
        signalled = g_kill.load()(child.pid, SIGKILL) == 0;
    if (signalled) {
        const long long deadline = monotonic_ms() + grace_ms;
        for (;;) {
            if (try_collect(child))
                return true;
            const long long left = deadline - monotonic_ms();
            if (left <= 0)
                break;
            if (child.pidfd >= 0) {
                pollfd p{child.pidfd, POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(left));
            } else {
                ::usleep(static_cast<useconds_t>(std::min<long long>(left, 10) * 1000));
            }
        }
    }
    // Still there: collected later, never waited for here.
    reap_later(child.pid);
    close_fd(child.pidfd);
    child.pid = -1;
    return false;
}

void reap_later(pid_t pid)
{
    Left& l = left();
    const std::lock_guard<std::mutex> g(l.lock);
    l.pids.push_back(pid);
    if (l.reaper_running)
        return;
    try {
        std::thread(reaper).detach();
        l.reaper_running = true;
    } catch (const std::system_error&) {
        // No thread now: the child stays listed for reap_left().
    }
}

void reap_left()
{
    Left& l = left();
    const std::lock_guard<std::mutex> g(l.lock);
    collect_ended(l.pids);
}

void end_all()
{
    Ending& e = ending_state();
    {
        const std::lock_guard<std::mutex> g(e.lock);
        if (e.now.exchange(true))
            return;
        for (const Waited& w : e.waited_for)
            kill_child(w, SIGKILL);
    }
    if (e.wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(e.wake, &one, sizeof one);
    }
}

bool ending()
{
    return ending_state().now.load();
}

Result run(const QStringList& args, const Options& opt)
{
    reap_left();
    Result res;
    Ending& e = ending_state();
    if (e.now.load()) {
        res.cancelled = true;
        return res;
    }
    SpawnOptions so;
    so.in.kind = opt.input.isEmpty() ? Stream::Kind::Null : Stream::Kind::Pipe;
    so.merge_stderr = opt.merge_stderr;
    so.env = opt.env;
    so.unset_env = opt.unset_env;
    so.cwd = opt.cwd;
    so.die_with_parent = opt.die_with_parent;
    std::optional<Child> child = spawn(args, so);
    if (!child)
        return res;
    res.started = true;
    res.pid = child->pid;
    {
        // Listed for end_all(), or, when the end came while it started,
        // killed at once.
        const std::lock_guard<std::mutex> g(e.lock);
        Waited w{child->pid, child->pidfd >= 0 ? ::fcntl(child->pidfd, F_DUPFD_CLOEXEC, 3) : -1};
        if (e.now.load()) {
            kill_child(w, SIGKILL);
            close_fd(w.pidfd);
        } else {
            e.waited_for.push_back(w);
        }
    }

    const long long deadline = opt.timeout_ms > 0 ? monotonic_ms() + opt.timeout_ms : -1;
    const bool ended = pump(*child, opt.input, opt.max_output, deadline, &res.out, &res.err);
    {
        const std::lock_guard<std::mutex> g(e.lock);
        std::erase_if(e.waited_for, [&](Waited& w) {
            if (w.pid != child->pid)
                return false;
            close_fd(w.pidfd);
            return true;
        });
    }
    if (reap(*child, !ended)) {
        if (WIFEXITED(child->status))
            res.exit_code = WEXITSTATUS(child->status);
        else if (WIFSIGNALED(child->status))
            res.signal = WTERMSIG(child->status);
    }
    // The end of the program cut it short: it was still running, or it
    // ended of end_all()'s kill before pump() saw the end come.
    res.cancelled = e.now.load() && (!ended || res.signal == SIGKILL);
    res.timed_out = !ended && !res.cancelled;
    if (res.timed_out || res.cancelled)
        res.exit_code = -1;
    return res;
}

}  // namespace runner
