// The whole program while a root set-up waits at its password prompt: the
// CPU power switch is clicked as a user clicks it, and the pkexec it runs (a
// stand-in that waits far longer than the freeze watchdog's threshold, as a
// prompt nobody answers does) keeps running. The dashboard keeps painting,
// the freeze watchdog writes no report of the program's own wait, and
// SIGTERM ends the program at once, with status 0, and the prompt with it.
#include "support/hang_bound.h"
#include "support/owned_process.h"
#include "support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy of a recorded host with the RAPL counter of package 0 readable:
// the power switch shows on, and a click runs its root step to switch off.
QString host_with_rapl()
{
    const QString host = testenv::root() + QStringLiteral("/host");
    const QString from = testenv::host(QStringLiteral("ryzen-radeon"));
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString to = host + path.mid(from.size());
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            QFile::link(info.symLinkTarget(), to);
        else if (info.isDir())
            QDir().mkpath(to);
        else
            testenv::write_file(to, testenv::read_file(path));
    }
    testenv::write_file(host + QStringLiteral("/sys/class/powercap/intel-rapl:0/energy_uj"), "123456789\n");
    return host;
}

}  // namespace

class TestRootPrompt : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }
    void cleanup() { testenv::clear_fake_tools(); }

    void dashboard_goes_on_and_sigterm_ends_the_prompt()
    {
        const QString host = host_with_rapl();
        const QString config_dir = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zandrel");
        QVERIFY(testenv::write_file(config_dir + QStringLiteral("/config.yaml"),
                                    "gpu_backend: amdgpu\ngpu_card: card0\nfirst_run_done: true\n"
                                    "tray_warning_shown: true\n"));
        for (const char* seen : {".safety_ack_shown", ".free_version_notice_shown", ".no_browser_notice_shown"})
            QVERIFY(testenv::write_file(config_dir + QLatin1Char('/') + QLatin1String(seen), ""));

        // pkexec that waits at its prompt until it is ended (far past the
        // watchdog's 20 s), as one process, as pkexec is until it runs its
        // command.
        const QString pid_file = testenv::root() + QStringLiteral("/pkexec.pid");
        testenv::fake_tool(QStringLiteral("pkexec"),
                           QStringLiteral("echo $$ > '%1'\nexec sleep %2").arg(pid_file).arg(testenv::HANG_MS / 1000));
        QVERIFY(QFile::link(QStringLiteral("/bin/sh"), testenv::bin_dir() + QStringLiteral("/sh")));

        const QString fifo = testenv::root() + QStringLiteral("/control");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString paints = testenv::root() + QStringLiteral("/paints");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7346"));  // no server: the offscreen platform stays off X
        env.insert(QStringLiteral("ZANDREL_HOST_ROOT"), host);
        env.insert(QStringLiteral("ZANDREL_SYSFS_ROOT"), host + QStringLiteral("/sys/class/drm"));
        env.insert(QStringLiteral("ZANDREL_CONTROL_FIFO"), fifo);
        env.insert(QStringLiteral("ZANDREL_PAINT_COUNT"), paints);
        testenv::OwnedProcess program;  // ends the program and the prompt it started
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER), {QStringLiteral("--foreground")});
        QVERIFY(program.waitForStarted(testenv::HANG_MS));
        pid_t prompt = 0;

        // The gear, then the switch, clicked where they show.
        QFile control(fifo);
        QVERIFY(control.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        control.write("click ⚙\nclick Show CPU package power (Intel RAPL)\n");
        QTRY_VERIFY_WITH_TIMEOUT(!testenv::read_file(pid_file).trimmed().isEmpty(), testenv::HANG_MS);
        prompt = testenv::read_file(pid_file).trimmed().toInt();
        QVERIFY(testenv::alive(prompt));

        // The dashboard paints on while the prompt waits, through more than
        // the watchdog's threshold and one look of it (20 s + 5 s).
        const auto painted = [&] { return testenv::read_file(paints).trimmed().toLong(); };
        for (int slice = 0; slice < 6; ++slice) {
            const long before = painted();
            QTRY_VERIFY_WITH_TIMEOUT(painted() > before, testenv::HANG_MS);
            QVERIFY(testenv::alive(prompt));
            QTest::qWait(5000);
        }
        QVERIFY(testenv::alive(prompt));
        const QString freeze_dir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/zandrel/freeze");
        QCOMPARE(QDir(freeze_dir).entryList({QStringLiteral("freeze-*.log")}, QDir::Files), QStringList());

        // SIGTERM: status 0 at once (the bound only guards a hang), and the
        // prompt is gone with the program.
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(testenv::HANG_MS));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!testenv::alive(prompt), testenv::HANG_MS);
    }
};

ZANDREL_TEST_MAIN(TestRootPrompt)
#include "tst_root_prompt.moc"
