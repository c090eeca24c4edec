// The whole program on a home it cannot write to: a read-only home (a
// read-only bind mount of it) and a full small home (a 2 MB tmpfs filled up),
// on an Xvfb of this test's own. A settings change and a session checkpoint
// that cannot be written are named on screen, over the dashboard and in the
// tab concerned; nothing stored before is lost; and once the home can be
// written again, the next change is saved and the next checkpoint stores
// its session, and their lines go.
//
// The mounts are made in a mount namespace of this test process's own (the
// tests run as root), so nothing outside it ever sees them. With
// ZANDREL_SCREENSHOT_DIR set, the screen is saved there as it goes
// (unwritable-<case>-settings.png, -failed.png with the Sessions tab, and
// -saved.png).
#include "support/hang_bound.h"
#include "support/owned_process.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray CONFIG = "first_run_done: true\ngpu_backend: amdgpu\ngpu_card: card0\npoll_ms: 700\n"
                          "tray_warning_shown: true\n";
const QByteArray SESSION = "{\n  \"started_at\": 1700000000.0,\n  \"ended_at\": 1700003600.0,\n  \"samples\": 3600\n}";
const char* const STORED_SESSION = ".local/share/zandrel/sessions/session_1700000000.json";

bool mount_call(const char* source, const QString& target, const char* type, unsigned long flags,
                const char* data = nullptr)
{
    if (::mount(source, QFile::encodeName(target).constData(), type, flags, data) == 0)
        return true;
    qWarning("mount %s: %s", qPrintable(target), std::strerror(errno));
    return false;
}

// Fills the file system of `dir` to its last byte.
void fill(const QString& dir)
{
    QFile f(dir + QStringLiteral("/filler"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray chunk(4096, 'x');
    while (f.write(chunk) == chunk.size() && f.flush()) {
    }
    f.close();
    // What the kernel still lets through in smaller pieces.
    const int fd = ::open(QFile::encodeName(dir + QStringLiteral("/filler-tail")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    while (::write(fd, "x", 1) == 1) {
    }
    QCOMPARE(errno, ENOSPC);
    ::close(fd);
}

}  // namespace

class TestUnwritableHome : public QObject {
    Q_OBJECT

    testenv::OwnedProcess _xvfb;
    QString _display;
    QString _home;
    bool _mounted = false;

    // The labels shown on the program's windows, texts and tooltips.
    QString shown(QFile& control)
    {
        const QString out = testenv::root() + QStringLiteral("/texts");
        QFile::remove(out);
        control.write("texts " + out.toUtf8() + '\n');
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(out); }, testenv::HANG_MS))
            return {};
        return QString::fromUtf8(testenv::read_file(out));
    }

    void grab(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ZANDREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QProcess grabber;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), _display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        grabber.setProcessEnvironment(env);
        grabber.start(QStringLiteral(ZANDREL_GRAB_SCREEN), {dir + QLatin1Char('/') + name});
        QVERIFY(grabber.waitForFinished(testenv::HANG_MS));
    }

private slots:
    void initTestCase()
    {
        // A mount namespace of this process's own: the mounts below stay
        // in it, and go with it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP(qPrintable(QStringLiteral("no mount namespace of its own (needs root): ")
                             + QString::fromLocal8Bit(std::strerror(errno))));
        _xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x720x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-ac")});
        if (!_xvfb.waitForStarted(testenv::HANG_MS))
            QSKIP("no Xvfb");
        QTRY_VERIFY_WITH_TIMEOUT(_xvfb.canReadLine() || _xvfb.state() == QProcess::NotRunning, testenv::HANG_MS);
        _display = QLatin1Char(':') + QString::fromLatin1(_xvfb.readLine().trimmed());
        QVERIFY(_display.size() > 1);
    }

    void init() { testenv::fresh(); }

    void cleanup()
    {
        if (_mounted)
            ::umount2(QFile::encodeName(_home).constData(), MNT_DETACH);
        _mounted = false;
    }

    void change_and_session_named_then_saved_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only") << false << QString::fromLocal8Bit(std::strerror(EROFS));
        QTest::newRow("full") << true << QString::fromLocal8Bit(std::strerror(ENOSPC));
    }
    void change_and_session_named_then_saved()
    {
        QFETCH(bool, full);
        QFETCH(QString, reason);
        _home = qEnvironmentVariable("HOME");
        if (full) {
            QVERIFY(mount_call("tmpfs", _home, "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0755"));
            _mounted = true;
        }
        // What an earlier run stored.
        const QString config_dir = _home + QStringLiteral("/.config/zandrel");
        QVERIFY(testenv::write_file(config_dir + QStringLiteral("/config.yaml"), CONFIG));
        for (const char* seen : {".safety_ack_shown", ".free_version_notice_shown", ".no_browser_notice_shown"})
            QVERIFY(testenv::write_file(config_dir + QLatin1Char('/') + QLatin1String(seen), ""));
        QVERIFY(testenv::write_file(_home + QLatin1Char('/') + QLatin1String(STORED_SESSION), SESSION));
        QVERIFY(QDir().mkpath(_home + QStringLiteral("/.local/share/applications")));
        if (full) {
            fill(_home);
        } else {
            QVERIFY(mount_call(qPrintable(_home), _home, nullptr, MS_BIND));
            _mounted = true;
            QVERIFY(mount_call(nullptr, _home, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY));
        }
        if (!full)
            QVERIFY(!testenv::write_file(config_dir + QStringLiteral("/probe"), "x"));

        const QString fifo = testenv::root() + QStringLiteral("/control");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString host = testenv::host(QStringLiteral("ryzen-radeon"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), _display);
        env.insert(QStringLiteral("ZANDREL_HOST_ROOT"), host);
        env.insert(QStringLiteral("ZANDREL_SYSFS_ROOT"), host + QStringLiteral("/sys/class/drm"));
        env.insert(QStringLiteral("ZANDREL_CONTROL_FIFO"), fifo);
        testenv::OwnedProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER), {QStringLiteral("--foreground")});
        QVERIFY(program.waitForStarted(testenv::HANG_MS));
        QFile control(fifo);
        QVERIFY(control.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

        // A settings change: in force, and not saved, which the notice over
        // the dashboard and the Settings tab say.
        control.write("set smooth_n 9\nsettings\n");
        const QString settings_line = QStringLiteral("Settings not saved (~/.config/zandrel/config.yaml): ") + reason;
        QTRY_VERIFY_WITH_TIMEOUT(shown(control).contains(settings_line), testenv::HANG_MS);
        QVERIFY(shown(control).contains(QStringLiteral("Settings not saved: ") + reason
                                        + QStringLiteral(". The changes are in force, and saving is tried again.")));
        grab(QStringLiteral("unwritable-%1-settings.png").arg(QLatin1String(QTest::currentDataTag())));

        // A checkpoint of the session that cannot be stored: it keeps
        // recording, and the notice and the Sessions tab say why.
        control.write("click Sessions\nclick Save && New Session\n");
        QTRY_VERIFY_WITH_TIMEOUT(shown(control).contains(QStringLiteral("Session not saved: ") + reason
                                                         + QStringLiteral(". It keeps recording.")),
                                 testenv::HANG_MS);
        QVERIFY(shown(control).contains(QStringLiteral("Session not saved (~/.local/share/zandrel/sessions): ") + reason));
        grab(QStringLiteral("unwritable-%1-failed.png").arg(QLatin1String(QTest::currentDataTag())));

        // Nothing stored before was harmed.
        QCOMPARE(testenv::read_file(config_dir + QStringLiteral("/config.yaml")), CONFIG);
        QCOMPARE(testenv::read_file(_home + QLatin1Char('/') + QLatin1String(STORED_SESSION)), SESSION);

        // Room again: the next change is saved, with what was stored, and
        // the next checkpoint stores its session; their lines go.
        if (full) {
            QVERIFY(QFile::remove(_home + QStringLiteral("/filler")));
            QVERIFY(QFile::remove(_home + QStringLiteral("/filler-tail")));
        } else {
            QVERIFY(mount_call(nullptr, _home, nullptr, MS_REMOUNT | MS_BIND));
        }
        control.write("set smooth_n 12\n");
        QTRY_VERIFY_WITH_TIMEOUT(testenv::read_file(config_dir + QStringLiteral("/config.yaml")).contains("smooth_n: 12\n"),
                                 testenv::HANG_MS);
        const QByteArray saved = testenv::read_file(config_dir + QStringLiteral("/config.yaml"));
        QVERIFY(saved.contains("poll_ms: 700\n"));
        QVERIFY(saved.contains("gpu_backend: amdgpu\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown(control).contains(QStringLiteral("Settings not saved")), testenv::HANG_MS);
        control.write("click Save && New Session\n");
        const QDir sessions(_home + QStringLiteral("/.local/share/zandrel/sessions"));
        QTRY_COMPARE_WITH_TIMEOUT(sessions.entryList({QStringLiteral("session_*.json")}, QDir::Files).size(), 2,
                                  testenv::HANG_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(control).contains(QStringLiteral("Session not saved")), testenv::HANG_MS);
        // The crash box's record goes with its next flush.
        QTRY_VERIFY_WITH_TIMEOUT(!shown(control).contains(QStringLiteral("not saved")), testenv::HANG_MS);
        QCOMPARE(testenv::read_file(_home + QLatin1Char('/') + QLatin1String(STORED_SESSION)), SESSION);
        grab(QStringLiteral("unwritable-%1-saved.png").arg(QLatin1String(QTest::currentDataTag())));

        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(testenv::HANG_MS));
        QCOMPARE(program.exitCode(), 0);
    }
};

ZANDREL_TEST_MAIN(TestUnwritableHome)
#include "tst_unwritable_home.moc"
