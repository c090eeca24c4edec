#include "zandrel/runner.h"

#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace runner {

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void close_end(int i)
    {
        if (fd[i] >= 0) {
            ::close(fd[i]);
            fd[i] = -1;
        }
    }
    ~Pipe()
    {
        close_end(0);
        close_end(1);
    }
};

std::vector<std::string> build_env(const Options& opt)
{
    std::vector<std::string> env;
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

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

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

Result run(const QStringList& args, const Options& opt)
{
    Result res;
    if (args.isEmpty())
        return res;
    const QString exe = which(args.front());
    if (exe.isEmpty())
        return res;

    Pipe in, out, err;
    if (!in.open() || !out.open() || (!opt.merge_stderr && !err.open()))
        return res;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, opt.merge_stderr ? out.fd[1] : err.fd[1], 2);
    const std::string cwd = opt.cwd.toStdString();
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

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
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_s;
    for (const QString& a : args)
        argv_s.push_back(a.toStdString());
    argv_s[0] = exe.toStdString();
    std::vector<char*> argv;
    for (auto& s : argv_s)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = build_env(opt);
    std::vector<char*> envp;
    for (auto& s : env_s)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv_s[0].c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return res;
    res.started = true;

    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    // Feed standard input and drain both outputs without blocking, so a
    // chatty child never deadlocks against a full pipe.
    qsizetype written = 0;
    if (opt.input.isEmpty())
        in.close_end(1);
    else
        ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

    // A child that closes its input early must not kill us with SIGPIPE:
    // block it on this thread while we write, and swallow any pending one.
    sigset_t pipe_set, old_mask;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);

    const long long deadline = opt.timeout_ms > 0 ? now_ms() + opt.timeout_ms : -1;
    char buf[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0 || in.fd[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (out.fd[0] >= 0) { idx_out = n; fds[n++] = {out.fd[0], POLLIN, 0}; }
        if (err.fd[0] >= 0) { idx_err = n; fds[n++] = {err.fd[0], POLLIN, 0}; }
        if (in.fd[1] >= 0) { idx_in = n; fds[n++] = {in.fd[1], POLLOUT, 0}; }
        int wait = -1;
        if (deadline >= 0) {
            const long long left = deadline - now_ms();
            if (left <= 0) {
                res.timed_out = true;
                break;
            }
            wait = static_cast<int>(left);
        }
        const int pr = ::poll(fds, static_cast<nfds_t>(n), wait);
        if (pr < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (pr == 0)
            continue;
        const auto drain = [&](int idx, Pipe& p, QByteArray& dst) {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            const ssize_t got = ::read(p.fd[0], buf, sizeof buf);
            if (got > 0) {
                if (dst.size() < opt.max_output)
                    dst.append(buf, std::min<qsizetype>(got, opt.max_output - dst.size()));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                p.close_end(0);
            }
        };
        drain(idx_out, out, res.out);
        drain(idx_err, err, res.err);
        if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = ::write(in.fd[1], opt.input.constData() + written,
                                      static_cast<size_t>(opt.input.size() - written));
            if (w > 0)
                written += w;
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written >= opt.input.size())
                in.close_end(1);
        }
    }
    if (res.timed_out)
        ::kill(pid, SIGKILL);
    in.close_end(1);
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        res.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        res.signal = WTERMSIG(status);
    if (res.timed_out)
        res.exit_code = -1;
    return res;
}

}  // namespace runner
