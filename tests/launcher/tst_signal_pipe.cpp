// SIGTERM and SIGINT at any moment of a start: the program, started as a
// user starts it, is signalled at random moments from its first steps on
// (during the guards, before and after the fork, while the first-run
// chooser waits, while the window is built, once it runs) and must end as a
// Quit ends it: status 0, the crash box's tombstone and rolling file gone,
// no copy left. Some starts get SIGUSR1 first, which must not end them.
//
// The moments are counted from steps the test sees the program take (its
// Pro lock taken, its first reading shown), never from an assumed speed: on
// a loaded machine a start is signalled at the same step as on an idle one.
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int STARTS = 50;
constexpr int AT_ONCE = 8;
constexpr int LATEST_SIGNAL_MS = 1500;  // after the step a start waits for
constexpr int USR1_LEAD_MS = 200;       // SIGUSR1 comes this long before the end signal

// Copies of the program whose HOME is `home`.
QList<pid_t> running_copies(const QByteArray& home)
{
    QList<pid_t> out;
    const QString exe = QFileInfo(testenv::program()).canonicalFilePath();
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        if (QFileInfo("/proc/" + d + "/exe").symLinkTarget() != exe)
            continue;
        if (testenv::read_file("/proc/" + d + "/environ").split('\0').contains("HOME=" + home))
            out << static_cast<pid_t>(d.toInt());
    }
    return out;
}


struct Start {
    int number = 0;
    int signo = SIGTERM;
    bool chooser = false;     // several GPUs and no settings: the first-run chooser opens
    bool background = false;  // without --foreground: the forked child is signalled
    bool usr1_first = false;
    // Counted from the first reading the window showed (else from the Pro
    // lock taken, which comes before the window is built).
    bool once_running = false;
    int delay_ms = 0;

    QString root;
    std::unique_ptr<testenv::OwnedProcess> launcher;  // ends the start, forked copy too, if the case fails
    QElapsedTimer since_launch;
    pid_t target = 0;  // the process that is signalled
    QElapsedTimer since_ready;
    bool usr1_sent = false;
    bool signalled = false;
    QElapsedTimer since_signal;
    std::optional<int> status;  // how `target` ended: its exit code, or minus the signal that ended it
    QString fault;

    QString describe() const
    {
        return QString("start %1: %2 %3 ms after the %4%5%6%7")
            .arg(number)
            .arg(signo == SIGTERM ? "SIGTERM" : "SIGINT")
            .arg(delay_ms)
            .arg(once_running ? "first reading" : "Pro lock")
            .arg(chooser ? ", first-run chooser" : "", background ? ", in the background" : "",
                 usr1_first ? ", SIGUSR1 first" : "");
    }
    QByteArray home() const { return QFile::encodeName(root + "/home"); }
    QString data_file(const QString& name) const { return root + "/home/.local/share/zandrel/" + name; }
};

void launch(Start& s)
{
    QDir().mkpath(s.root + "/home");
    QDir().mkpath(s.root + "/run");
    QFile::setPermissions(s.root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString host = testenv::host("ryzen-radeon");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", s.root + "/home");
    env.insert("XDG_CONFIG_HOME", s.root + "/home/.config");
    env.insert("XDG_DATA_HOME", s.root + "/home/.local/share");
    env.insert("XDG_RUNTIME_DIR", s.root + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DISPLAY", ":7346");  // nothing answers there (see tst_entry)
    env.insert("ZANDREL_HOST_ROOT", host);
    env.insert("ZANDREL_SYSFS_ROOT", host + "/sys/class/drm");
    if (s.chooser) {
        // The Radeon card of the host and an NVIDIA card from the fake NVML.
        env.insert("ZANDREL_FAKE_NVML", testenv::host("intel-nvidia") + "/nvml.conf");
    } else {
        env.remove("ZANDREL_FAKE_NVML");
        testenv::write_file(s.root + "/home/.config/zandrel/config.yaml",
                            "gpu_backend: amdgpu\ngpu_card: card0\nfirst_run_done: true\ntray_warning_shown: true\n");
    }
    testenv::mark_notices_seen(s.root + "/home/.config/zandrel");
    s.since_launch.start();
    s.launcher = std::make_unique<testenv::OwnedProcess>();
    s.launcher->setProcessEnvironment(env);
    s.launcher->start(testenv::program(), s.background ? QStringList{} : QStringList{"--foreground"});
    if (s.launcher->state() != QProcess::Running && s.launcher->error() == QProcess::FailedToStart)
        s.fault = "did not start";
    else if (!s.background)
        s.target = static_cast<pid_t>(s.launcher->processId());
}

// One look at a start; true once it is over (ended, or given up on).
bool step(Start& s)
{
    if (!s.fault.isEmpty() || s.status)
        return true;
    if (!s.signalled && s.since_launch.elapsed() > testenv::HANG_MS) {
        s.fault = "not ready to be signalled within " + QString::number(testenv::HANG_MS) + " ms";
        if (s.target)
            ::kill(s.target, SIGKILL);
        return true;
    }
    if (!s.target) {
        // In the background: the launcher leaves at once; its child, handed
        // to this process (the subreaper), is the program.
        if (s.launcher->state() != QProcess::NotRunning)
            return false;
        if (s.launcher->exitStatus() != QProcess::NormalExit || s.launcher->exitCode() != 0) {
            s.fault = "the launcher before the fork ended with " + QString::number(s.launcher->exitCode());
            return true;
        }
        const QList<pid_t> copies = running_copies(s.home());
        if (copies.size() == 1)
            s.target = copies.front();
        return false;
    }
    if (!s.since_ready.isValid()) {
        // Ready: the entry's first step, the Pro lock, is done (its file
        // names the process that took it). What comes before it, the loading
        // of the program's libraries, runs no code of ours. In the
        // background the child is ready as soon as it is there. Once
        // running: the crash box has written the first reading the window
        // handled.
        const bool step_done = s.once_running
                                   ? QFileInfo::exists(s.data_file("crash_rolling.json"))
                                   : s.background
                                         || testenv::read_file(s.root + "/run/zandrel-pro.lock")
                                                == QByteArray::number(s.target);
        if (step_done) {
            s.since_ready.start();
        } else if (s.background ? ::waitpid(s.target, nullptr, WNOHANG) == 0
                                : s.launcher->state() == QProcess::Running) {
            return false;
        } else {
            s.fault = "ended before it was signalled";
            return true;
        }
    }
    if (!s.signalled) {
        if (s.usr1_first && !s.usr1_sent && s.since_ready.elapsed() >= s.delay_ms) {
            ::kill(s.target, SIGUSR1);
            s.usr1_sent = true;
        }
        if (s.since_ready.elapsed() < s.delay_ms + (s.usr1_first ? USR1_LEAD_MS : 0))
            return false;
        ::kill(s.target, s.signo);
        s.signalled = true;
        s.since_signal.start();
    }
    if (s.background) {
        int wstatus = 0;
        if (::waitpid(s.target, &wstatus, WNOHANG) == s.target)
            s.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
    } else if (s.launcher->state() == QProcess::NotRunning) {
        // QProcess gives no signal's number: -1 for an end by a signal.
        s.status = s.launcher->exitStatus() == QProcess::NormalExit ? s.launcher->exitCode() : -1;
    }
    if (!s.status && s.since_signal.elapsed() > testenv::HANG_MS) {
        s.fault = "still running " + QString::number(testenv::HANG_MS) + " ms after the signal";
        ::kill(s.target, SIGKILL);
        return true;
    }
    return s.status.has_value();
}

// What a finished start left wrong, or nothing.
QString judge(Start& s)
{
    if (!s.fault.isEmpty())
        return s.fault;
    if (*s.status != 0)
        return "ended with status " + QString::number(*s.status);
    if (QFileInfo::exists(s.data_file("running.lock")))
        return "running.lock left";
    if (QFileInfo::exists(s.data_file("crash_rolling.json")))
        return "crash_rolling.json left";
    if (!running_copies(s.home()).isEmpty())
        return "a copy still runs";
    if (!s.background && s.launcher->readAllStandardError().contains("QThread: Destroyed"))
        return "a thread destroyed while running";
    return {};
}

}  // namespace

class TestSignalPipe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void cleanupTestCase() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    void end_signals_at_random_moments_of_a_start()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        std::vector<Start> starts(STARTS);
        for (int i = 0; i < STARTS; ++i) {
            Start& s = starts[i];
            s.number = i;
            s.signo = i % 2 ? SIGINT : SIGTERM;
            s.chooser = i % 3 == 0;
            s.background = i % 5 == 1;
            s.usr1_first = i % 7 == 2;
            s.once_running = !s.chooser && i % 4 == 3;  // the chooser's window waits for an answer
            s.delay_ms = random.bounded(LATEST_SIGNAL_MS + 1);
            s.root = testenv::root() + QString("/start%1").arg(i);
        }

        QStringList faults;
        size_t next = 0;
        std::vector<Start*> running;
        while (next < starts.size() || !running.empty()) {
            while (running.size() < AT_ONCE && next < starts.size()) {
                launch(starts[next]);
                running.push_back(&starts[next++]);
            }
            for (auto it = running.begin(); it != running.end();) {
                if (!step(**it)) {
                    ++it;
                    continue;
                }
                if (const QString fault = judge(**it); !fault.isEmpty())
                    faults << (*it)->describe() + ": " + fault;
                it = running.erase(it);
            }
            QTest::qWait(2);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(QString("seed %1\n").arg(seed) + faults.join('\n')));
    }
};

ZANDREL_TEST_MAIN(TestSignalPipe)
#include "tst_signal_pipe.moc"
