// The program's start-up as a user sees it: the single-instance lock, the
// fork into the background and the settings file written at start.
#include "support/testenv.h"

#include "zandrel/config.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QProcessEnvironment env_without(const QString& var = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // With shared OpenGL contexts the offscreen platform opens the X display
    // when one answers; a short-lived Xvfb of another test (:0 when free)
    // would take the program down with it. No server runs at this one.
    env.insert("DISPLAY", ":7346");
    // A guard's message box is answered at once instead of waiting for a user.
    env.insert("ZANDREL_TEST_BOX_ANSWER", "cancel");
    if (!var.isEmpty())
        env.remove(var);
    return env;
}

// The program, ended (with the copy it forked, if any) when the case ends.
std::unique_ptr<testenv::OwnedProcess> start(const QStringList& args, const QProcessEnvironment& env)
{
    auto p = std::make_unique<testenv::OwnedProcess>();
    p->setProcessEnvironment(env);
    p->start(testenv::program(), args);
    return p;
}

// Pids of running copies of the program whose HOME is the current case's.
QList<qint64> program_pids()
{
    QList<qint64> out;
    const QByteArray home = "HOME=" + qgetenv("HOME");
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = d.toLongLong(&ok);
        if (!ok)
            continue;
        if (QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget() != QFileInfo(testenv::program()).canonicalFilePath())
            continue;
        const QList<QByteArray> env = testenv::read_file(QString("/proc/%1/environ").arg(pid)).split('\0');
        if (env.contains(home))
            out << pid;
    }
    return out;
}

// True when some process holds a flock on the file. Read from /proc/locks,
// so that probing never takes the lock (a probe that held it even briefly
// could make the program it watches give up).
bool lock_held(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const QByteArray inode = ":" + QByteArray::number(static_cast<qulonglong>(st.st_ino));
    for (const QByteArray& line : testenv::read_file("/proc/locks").split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 5 && f[1] == "FLOCK" && f[5].endsWith(inode))
            return true;
    }
    return false;
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        testenv::mark_notices_seen();
    }

    // "--uninstall" removes the program's entries (the core's and the Pro
    // ones), its settings and what frame-rate capture set up (the user's own
    // Steam entry comes back), and ends: on a fresh home as after a first
    // start, it never goes on to start the monitor.
    void uninstall_ends_without_starting_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("fresh home") << false;
        QTest::newRow("after a first start") << true;
    }
    void uninstall_ends_without_starting()
    {
        QFETCH(bool, installed);
        testenv::fake_tool("update-desktop-database", "exit 0");
        const QString home = qEnvironmentVariable("HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QStringList entries{home + "/.local/share/applications/zandrel.desktop",
                                  home + "/.config/autostart/zandrel.desktop",
                                  home + "/.local/share/icons/hicolor/256x256/apps/zandrel.png",
                                  config + "/autostart/zandrel-pro.desktop",
                                  data + "/applications/zandrel-pro.desktop",
                                  data + "/icons/hicolor/256x256/apps/zandrel-pro.png",
                                  data + "/zandrel/Zandrel-Pro.AppImage",
                                  data + "/vulkan/implicit_layer.d/zandrel_mangohud.json",
                                  home + "/.config/zandrel/config.yaml"};
        const QString steam = data + "/applications/steam.desktop";
        if (installed) {
            for (const QString& p : entries)
                QVERIFY(testenv::write_file(p, "x\n"));
            QVERIFY(testenv::write_file(steam, "[Desktop Entry]\nExec=env ZANDREL_FPS=1 steam\n"));
            QVERIFY(testenv::write_file(steam + ".zrbak", "[Desktop Entry]\nExec=my-steam\n"));
            QVERIFY(testenv::write_file(config + "/zandrel/auto_fps.json",
                                        "{\"steam_native_backup\": \"" + (steam + ".zrbak").toUtf8()
                                            + "\", \"steam_native\": \"" + steam.toUtf8() + "\"}"));
        }
        auto p = start({"--uninstall"}, env_without());
        QVERIFY(p->waitForFinished(testenv::HANG_MS));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(p->readAllStandardOutput().endsWith("Done.\n"));
        for (const QString& e : entries)
            QVERIFY2(!QFileInfo::exists(e), qPrintable(e));
        if (installed)
            QCOMPARE(testenv::read_file(steam), QByteArray("[Desktop Entry]\nExec=my-steam\n"));
        // The monitor never ran: no settings written, no copy left running.
        QVERIFY(!QFileInfo::exists(home + "/.config/zandrel/config.yaml"));
        QVERIFY(program_pids().isEmpty());
    }

    // Every file a run writes (start, a few seconds of readings, a clean
    // end) has the mode the user's umask gives a new file, but the user's
    // records (settings, sessions, crash and freeze records), which are
    // 0600, and the icons, copies of files of mode 0644 that take the umask
    // too.
    void written_files_honour_the_umask_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("022") << 022;
        QTest::newRow("077") << 077;
    }
    void written_files_honour_the_umask()
    {
        QFETCH(int, umask);
        testenv::fake_tool("update-desktop-database", "exit 0");
        testenv::fake_tool("gtk-update-icon-cache", "exit 0");
        const QString cfg = qEnvironmentVariable("XDG_CONFIG_HOME") + "/zandrel/config.yaml";
        // A recorded machine, past the first-run GPU choice.
        testenv::use_host("ryzen-radeon");
        QVERIFY(testenv::write_file(cfg, "gpu_backend: amdgpu\ngpu_card: card0\nfirst_run_done: true\n"
                                         "tray_warning_shown: true\n"));
        const QString tombstone = qEnvironmentVariable("HOME") + "/.local/share/zandrel/running.lock";
        testenv::OwnedProcess p;
        p.setProcessEnvironment(env_without());
        p.setChildProcessModifier([umask] { ::umask(static_cast<mode_t>(umask)); });
        p.start(testenv::program(), {"--foreground"});
        QCOMPARE(p.state(), QProcess::Running);
        QTRY_VERIFY(QFileInfo::exists(tombstone));
        // Readings (the crash box's flush of the first) and the update
        // check's cache.
        const QString rolling = qEnvironmentVariable("HOME") + "/.local/share/zandrel/crash_rolling.json";
        const QString update_cache = qEnvironmentVariable("XDG_CONFIG_HOME") + "/zandrel/update-check.json";
        QTRY_VERIFY(QFileInfo::exists(rolling) && QFileInfo::exists(update_cache));
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(testenv::HANG_MS));
        QCOMPARE(p.exitCode(), 0);

        const int general = 0666 & ~umask;
        int seen = 0;
        for (const QString& top : {qEnvironmentVariable("HOME"), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
            QDirIterator it(top, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString name = it.fileName();
                if (name == "tools.log" || name.endsWith("_shown"))
                    continue;  // the fake tools' own, and the notices' markers the test wrote
                struct stat st {};
                QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
                // The user's records and the instance locks are private.
                const bool record = name == "config.yaml" || name == "crash_rolling.json" || name.endsWith(".lock")
                                    || name == ".crashes_migrated_v3" || path.contains("/sessions/")
                                    || path.contains("/freeze/") || path.contains("/crashes/");
                const bool icon = path.contains("/icons/hicolor/");
                const int expected = record ? 0600 : icon ? 0644 & ~umask : general;
                qInfo("%04o %s", int(st.st_mode & 07777), qPrintable(QString(path).remove(testenv::root())));
                QVERIFY2(int(st.st_mode & 07777) == expected, qPrintable(path));
                ++seen;
            }
        }
        QVERIFY(seen >= 8);
    }

    void second_foreground_start_leaves_first_running()
    {
        const QString lock = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/zandrel.lock";
        const QString cfg = qEnvironmentVariable("XDG_CONFIG_HOME") + "/zandrel/config.yaml";
        auto first = start({"--foreground"}, env_without());
        QTRY_VERIFY(QFileInfo::exists(cfg));

        // Every key of the settings is written at start.
        const QByteArray written = testenv::read_file(cfg);
        for (const auto& kv : DEFAULTS)
            QVERIFY2(written.contains("\n" + kv.first.toUtf8() + ": ") || written.startsWith(kv.first.toUtf8() + ": "),
                     qPrintable(kv.first));
        QVERIFY(QFileInfo::exists(lock));

        // The second start ends at the Pro instance lock, before the core's.
        auto second = start({"--foreground"}, env_without());
        QVERIFY(second->waitForFinished(testenv::HANG_MS));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(second->readAllStandardError().contains("Zandrel Pro is already running.\n"));
        QCOMPARE(first->state(), QProcess::Running);
        first->end();
    }

    void lock_lives_in_cache_without_runtime_dir()
    {
        const QString lock = QDir::homePath() + "/.cache/zandrel/zandrel.lock";
        auto first = start({"--foreground", "--app-id", "x.y"}, env_without("XDG_RUNTIME_DIR"));
        QTRY_VERIFY(QFileInfo::exists(lock));
        QTRY_VERIFY(lock_held(lock));
        QCOMPARE(first->state(), QProcess::Running);
        first->end();
    }

    void background_start_returns_at_once()
    {
        const QString lock = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/zandrel.lock";
        auto launcher = start({}, env_without());
        QVERIFY(launcher->waitForFinished(testenv::HANG_MS));
        QCOMPARE(launcher->exitCode(), 0);
        // The background child takes the lock and keeps it. The desktop
        // tools of a first start run as its children, each the program
        // itself for a moment between its fork and its exec: one copy is
        // left once they are done.
        QTRY_VERIFY(lock_held(lock));
        QList<qint64> pids;
        QTRY_COMPARE((pids = program_pids()).size(), 1);
        QVERIFY(pids.front() != launcher->processId());
        ::kill(static_cast<pid_t>(pids.front()), SIGKILL);
        QTRY_VERIFY(program_pids().isEmpty());
    }

    // No display to reach: one line on standard error and status 1, in the
    // foreground and in the background child, never an abort.
    void no_reachable_display_data()
    {
        QTest::addColumn<bool>("foreground");
        QTest::newRow("foreground") << true;
        QTest::newRow("background child") << false;
    }
    void no_reachable_display()
    {
        QFETCH(bool, foreground);
        QProcessEnvironment env = env_without();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", ":7345");  // no X server there
        if (foreground) {
            auto p = start({"--foreground"}, env);
            QVERIFY(p->waitForFinished(testenv::HANG_MS));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 1);
            QCOMPARE(QString::fromUtf8(p->readAllStandardError()),
                     QString("[Zandrel] Cannot connect to display :7345, exiting.\n"));
            return;
        }
        // The background child is orphaned when the launcher leaves; as its
        // subreaper this process receives it and learns how it ended.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        auto launcher = start({}, env);
        QVERIFY(launcher->waitForFinished(testenv::HANG_MS));
        QCOMPARE(launcher->exitCode(), 0);
        siginfo_t info{};
        const QDeadlineTimer bound(testenv::HANG_MS);
        while (info.si_pid == 0 && !bound.hasExpired()) {
            info = {};
            QCOMPARE(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG), 0);
            if (info.si_pid == 0)
                QTest::qWait(10);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        QVERIFY(info.si_pid != 0);
        QCOMPARE(info.si_code, CLD_EXITED);  // not killed by a signal, no core
        QCOMPARE(info.si_status, 1);
    }

    // Starts on an X server that has no other client, each on a fresh one
    // (as Xvfb starts; an X server resets itself when its last client
    // leaves): every start reaches its settings, which come after Qt's own
    // connection, never an abort, and ends with status 0 on SIGTERM.
    void starts_on_fresh_x_servers()
    {
        constexpr int STARTS = 12;
        constexpr int AT_ONCE = 6;
        const QString host = testenv::host("ryzen-radeon");
        for (int first = 0; first < STARTS; first += AT_ONCE) {
            std::vector<std::unique_ptr<testenv::OwnedProcess>> servers, programs;
            std::vector<QString> configs;
            for (int i = first; i < first + AT_ONCE; ++i) {
                auto x = std::make_unique<testenv::OwnedProcess>();
                x->start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
                QVERIFY2(x->state() == QProcess::Running, "Xvfb is needed (scripts/install-deps.sh installs it)");
                QTRY_VERIFY(x->canReadLine());
                const QString display = ":" + QString::fromLatin1(x->readLine().trimmed());

                const QString home = testenv::root() + QString("/start%1").arg(i);
                QDir().mkpath(home + "/run");
                QFile::setPermissions(home + "/run",
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                const QString cfg = home + "/.config/zandrel/config.yaml";  // written once Qt is up
                testenv::mark_notices_seen(home + "/.config/zandrel");
                QProcessEnvironment env = env_without();
                env.insert("HOME", home);
                env.insert("XDG_CONFIG_HOME", home + "/.config");
                env.insert("XDG_DATA_HOME", home + "/.local/share");
                env.insert("XDG_RUNTIME_DIR", home + "/run");
                env.insert("QT_QPA_PLATFORM", "xcb");
                env.insert("DISPLAY", display);
                env.insert("ZANDREL_HOST_ROOT", host);
                env.insert("ZANDREL_SYSFS_ROOT", host + "/sys/class/drm");
                servers.push_back(std::move(x));
                programs.push_back(start({"--foreground"}, env));
                configs.push_back(cfg);
            }
            for (size_t k = 0; k < programs.size(); ++k) {
                QProcess& p = *programs[k];
                QTRY_VERIFY(QFileInfo::exists(configs[k]) || p.state() == QProcess::NotRunning);
                QVERIFY2(p.state() == QProcess::Running,
                         qPrintable(QString("start %1 ended with %2: %3")
                                        .arg(first + int(k))
                                        .arg(p.exitCode())
                                        .arg(QString::fromLocal8Bit(p.readAllStandardError()))));
            }
            for (auto& p : programs)
                ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
            for (auto& p : programs) {
                QVERIFY(p->waitForFinished(testenv::HANG_MS));
                QCOMPARE(p->exitStatus(), QProcess::NormalExit);
                QCOMPARE(p->exitCode(), 0);
            }
            for (auto& x : servers)
                x->terminate();
            for (auto& x : servers)
                x->waitForFinished(testenv::HANG_MS);
        }
    }

    // A lock directory that cannot be made (below a plain file): the first
    // lock of the start-up, the Pro instance lock, fails with one line.
    void unusable_lock_directory_fails()
    {
        QProcessEnvironment env = env_without();
        QVERIFY(testenv::write_file(testenv::root() + "/plain", "x"));
        env.insert("XDG_RUNTIME_DIR", testenv::root() + "/plain/run");
        auto p = start({"--foreground"}, env);
        QVERIFY(p->waitForFinished(testenv::HANG_MS));
        QCOMPARE(p->exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p->readAllStandardError()),
                 "[Zandrel] Cannot open lock file " + testenv::root() + "/plain/run/zandrel-pro.lock: Not a directory\n");
    }

    // A FIFO planted at the lock path ends start-up at once with a clear
    // line instead of blocking it (the wait below is the watchdog).
    void fifo_at_the_lock_path_fails_at_once()
    {
        const QString lock = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/zandrel.lock";
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        auto p = start({"--foreground"}, env_without());
        const bool ended = p->waitForFinished(testenv::HANG_MS);
        if (!ended)
            p->end();
        QVERIFY2(ended, "start-up blocked on the FIFO");
        QCOMPARE(p->exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p->readAllStandardError()),
                 "[Zandrel] Cannot open lock file " + lock + ": not a regular file\n");
    }
};

ZANDREL_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
