// How long the program takes to end when SIGTERM comes at a random moment of
// its start (not a test: it prints figures; scripts/measure-signal-end.sh
// runs it on a loaded machine).
//
//   bench_signal_end [starts] [at_once] [latest_ms] [program]
//
// Each start (default 50, at most `at_once` at a time, default 4) is the
// program in the foreground on the recorded Ryzen host, in a home of its own
// with the one-time notices seen; it gets SIGTERM at a random moment between
// 0 and `latest_ms` (default 3000) after it took the Pro lock, its entry's
// first step. For each start it prints the moment of the signal, the time
// from the signal to the end, the status, whether a reading had been taken
// (the crash box writes its rolling file at the first one) and whether the
// session was stored; then the time to end as min / median / max. A start
// that ends otherwise than cleanly (status 0, the session stored when a
// reading was taken, the tombstone gone) is a fault, and the exit status is
// the number of faults. A start still running testenv::HANG_MS after its
// signal counts as hung: it is killed and is a fault. `program` (default:
// this build's) lets the same run time another build of the program.
#include "support/hang_bound.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long now_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Start {
    int number = 0;
    int delay_ms = 0;
    QString root;
    pid_t pid = 0;
    int watch_fd = -1;  // inotify on the crash box's folder
    long long ready_at = 0;
    long long signalled_at = 0;
    long long ended_at = 0;
    bool reading = false;
    int status = 0;  // exit code, or minus the signal that ended it
    QString fault;

    QString data_dir() const { return root + "/home/.local/share/zandrel"; }
};

std::vector<QByteArray> environment(const QString& root)
{
    const QString host = testenv::host("ryzen-radeon");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DISPLAY", ":7346");  // nothing answers there
    env.insert("ZANDREL_HOST_ROOT", host);
    env.insert("ZANDREL_SYSFS_ROOT", host + "/sys/class/drm");
    env.remove("ZANDREL_FAKE_NVML");
    std::vector<QByteArray> out;
    for (const QString& kv : env.toStringList())
        out.push_back(kv.toLocal8Bit());
    return out;
}

QString g_program;

void launch(Start& s)
{
    QDir().mkpath(s.root + "/run");
    QFile::setPermissions(s.root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString config = s.root + "/home/.config/zandrel";
    testenv::write_file(config + "/config.yaml",
                        "gpu_backend: amdgpu\ngpu_card: card0\nfirst_run_done: true\ntray_warning_shown: true\n");
    for (const char* marker : {".safety_ack_shown", ".free_version_notice_shown", ".no_browser_notice_shown"})
        testenv::write_file(config + "/" + marker, "");
    QDir().mkpath(s.data_dir());
    s.watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(s.watch_fd, QFile::encodeName(s.data_dir()).constData(), IN_CREATE | IN_MOVED_TO);

    const std::vector<QByteArray> env = environment(s.root);
    std::vector<char*> envp;
    for (const QByteArray& kv : env)
        envp.push_back(const_cast<char*>(kv.constData()));
    envp.push_back(nullptr);
    const QByteArray program = QFile::encodeName(g_program);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--foreground"), nullptr};
    s.pid = ::fork();
    if (s.pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
}

// Whether the crash box wrote its rolling file: a reading was taken.
void look_for_reading(Start& s)
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(s.watch_fd, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len && std::strcmp(e->name, "crash_rolling.json") == 0)
                s.reading = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// One look at a start; true once it is over.
bool step(Start& s)
{
    look_for_reading(s);
    const long long now = now_ms();
    if (!s.ready_at) {
        if (testenv::read_file(s.root + "/run/zandrel-pro.lock") == QByteArray::number(s.pid))
            s.ready_at = now;
    }
    if (s.ready_at && !s.signalled_at && now - s.ready_at >= s.delay_ms) {
        ::kill(s.pid, SIGTERM);
        s.signalled_at = now;
    }
    int wstatus = 0;
    if (::waitpid(s.pid, &wstatus, WNOHANG) == s.pid) {
        s.ended_at = now;
        s.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
        look_for_reading(s);
        if (!s.signalled_at)
            s.fault = "ended before it was signalled";
        return true;
    }
    const long long since = s.signalled_at ? s.signalled_at : (s.ready_at ? s.ready_at : now);
    if (now - since > testenv::HANG_MS) {
        s.fault = s.signalled_at ? "hung after the signal" : "never took the Pro lock";
        ::kill(s.pid, SIGKILL);
        ::waitpid(s.pid, nullptr, 0);
        return true;
    }
    return false;
}

void judge(Start& s)
{
    ::close(s.watch_fd);
    if (!s.fault.isEmpty())
        return;
    const int sessions =
        static_cast<int>(QDir(s.data_dir() + "/sessions").entryList({"session_*.json"}, QDir::Files).size());
    if (s.status != 0)
        s.fault = QString("status %1").arg(s.status);
    else if (QFileInfo::exists(s.data_dir() + "/running.lock"))
        s.fault = "running.lock left";
    else if (s.reading && sessions != 1)
        s.fault = "a reading was taken but no session stored";
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::atoi(argv[1]) : 50;
    const int at_once = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const int latest = argc > 3 ? std::max(0, std::atoi(argv[3])) : 3000;
    g_program = argc > 4 ? QString::fromLocal8Bit(argv[4]) : testenv::program();
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);

    std::vector<Start> all(static_cast<size_t>(starts));
    for (int i = 0; i < starts; ++i) {
        all[i].number = i;
        all[i].delay_ms = static_cast<int>(random.bounded(latest + 1));
        all[i].root = testenv::root() + QString("/start%1").arg(i);
    }
    std::printf("%s: %d starts, %d at once, SIGTERM 0-%d ms after the Pro lock, seed %u, %ld CPUs\n",
                qPrintable(g_program), starts, at_once, latest, seed, ::sysconf(_SC_NPROCESSORS_ONLN));

    size_t next = 0;
    std::vector<Start*> running;
    while (next < all.size() || !running.empty()) {
        while (static_cast<int>(running.size()) < at_once && next < all.size()) {
            launch(all[next]);
            running.push_back(&all[next++]);
        }
        for (auto it = running.begin(); it != running.end();) {
            if (!step(**it)) {
                ++it;
                continue;
            }
            Start& s = **it;
            judge(s);
            std::printf("start %2d: SIGTERM %4d ms after the lock, ended %6lld ms later, status %d, reading %s, "
                        "session %s%s\n",
                        s.number, s.delay_ms, s.ended_at && s.signalled_at ? s.ended_at - s.signalled_at : -1,
                        s.status, s.reading ? "yes" : "no ",
                        QDir(s.data_dir() + "/sessions").isEmpty() ? "none  " : "stored",
                        s.fault.isEmpty() ? "" : qPrintable(QStringLiteral("  FAULT: ") + s.fault));
            std::fflush(stdout);
            it = running.erase(it);
        }
        ::usleep(1000);
    }

    std::vector<long long> ends;
    int faults = 0;
    for (const Start& s : all) {
        if (!s.fault.isEmpty())
            ++faults;
        else
            ends.push_back(s.ended_at - s.signalled_at);
    }
    std::sort(ends.begin(), ends.end());
    if (!ends.empty())
        std::printf("time to end after SIGTERM (ms): min %lld, median %lld, max %lld; readings taken in %d starts; "
                    "faults %d\n",
                    ends.front(), ends[ends.size() / 2], ends.back(),
                    static_cast<int>(std::count_if(all.begin(), all.end(), [](const Start& s) { return s.reading; })),
                    faults);
    return faults;
}
