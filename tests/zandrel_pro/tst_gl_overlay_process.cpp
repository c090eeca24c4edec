// The shader burn-in overlay in its own process, under Xvfb (xcb, Mesa
// llvmpipe): the program that shows it never loads the OpenGL driver, and a
// child without OpenGL hands over to the CPU overlay. Started with the
// child's argument, this executable is the child (as the program is).
#include "support/hang_bound.h"
#include "support/owned_process.h"
#include "support/overlays.h"
#include "support/testenv.h"

#include "zandrel_pro/burnin.h"
#include "zandrel_pro/burnin_overlay.h"
#include "zandrel_pro/gl_format.h"
#include "zandrel_pro/shader_overlay_process.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include <csignal>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// Whether an OpenGL driver (Mesa's, LLVM) is mapped into this process.
bool opengl_driver_loaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return QString::fromLatin1(maps.readAll())
        .contains(QRegularExpression(QStringLiteral("libLLVM|swrast|_dri\\.so|libgallium|libGLX_mesa")));
}

// The shader overlay child that the process `parent` runs, if any.
pid_t overlay_child_of(pid_t parent)
{
    for (const QString& d : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(d.toInt(&number));
        if (!number)
            continue;
        const QByteArray stat = testenv::read_file(QStringLiteral("/proc/%1/stat").arg(pid));
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != parent)
            continue;
        const QList<QByteArray> args = testenv::read_file(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
        if (args.size() > 1 && args[1] == shader_overlay_process::CHILD_ARGUMENT)
            return pid;
    }
    return 0;
}

}  // namespace

class TestGlOverlayProcess : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    // Three overlays one after the other: each is drawn by a child that
    // ends with it; this process maps no OpenGL driver before, during or
    // after them, and keeps no thread of one.
    void overlaysLeaveNoDriverBehind()
    {
        QVERIFY(!opengl_driver_loaded());
        for (int i = 0; i < 3; ++i) {
            overlay_life::Overlay* made = burnin::make_overlay(nullptr, QStringLiteral("matrix"), 1);
            QPointer<QWidget> w = made->widget();  // deletes itself when it ends
            int exit_code = -1;
            auto* host = dynamic_cast<ShaderOverlayProcess*>(made);
            if (host)
                connect(&host->child(), &QProcess::finished, this, [&](int code) { exit_code = code; });
            made->show_overlay();
            QVERIFY(w->isVisible());  // the scheduler sees an overlay on screen
            QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), testenv::HANG_MS);
            QVERIFY(!opengl_driver_loaded());
            QVERIFY(host);
            QCOMPARE(exit_code, 0);  // the child drew its overlay and ended
        }
    }

    // A child that finds no OpenGL (here: Qt without its xcb OpenGL
    // integration) ends at once; the CPU overlay runs in its place, and the
    // next overlay is the CPU one from the start.
    void childWithoutOpenGlHandsOverToTheCpu()
    {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        auto* host = dynamic_cast<ShaderOverlayProcess*>(
            burnin::make_overlay(nullptr, QStringLiteral("theme_nord"), 1, nullptr, test_overlays::fast_timings()));
        QVERIFY(host);
        QPointer<QWidget> w = host->widget();
        host->show_overlay();
        BurninOverlay* cpu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cpu = [] {
                                     for (QWidget* t : QApplication::topLevelWidgets())
                                         if (auto* b = qobject_cast<BurninOverlay*>(t); b && b->isVisible())
                                             return b;
                                     return static_cast<BurninOverlay*>(nullptr);
                                 }()),
                                 testenv::HANG_MS);
        QCOMPARE(cpu->animation(), QStringLiteral("wave"));
        QVERIFY(w && w->isVisible());  // stands for the CPU overlay while it runs
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), testenv::HANG_MS);
        qunsetenv("QT_XCB_GL_INTEGRATION");
        QVERIFY(!shader_overlay_process::may_have_opengl());
        std::unique_ptr<overlay_life::Overlay> next(burnin::make_overlay(nullptr, QStringLiteral("matrix"), 1));
        QVERIFY(dynamic_cast<BurninOverlay*>(next.get()));
    }

    // The program itself as the child: the handlers it puts in place before
    // main() must not keep the child from ending when the program ends an
    // overlay with SIGTERM (it would then draw on for its whole duration).
    void programsChildEndsOnSigterm()
    {
        testenv::OwnedProcess child;
        child.start(testenv::program(), {QString::fromLatin1(shader_overlay_process::CHILD_ARGUMENT),
                                         QStringLiteral("matrix"), QStringLiteral("3600"), QStringLiteral("0"),
                                         QStringLiteral("0"), QStringLiteral("64"), QStringLiteral("64")});
        QVERIFY(child.waitForStarted(testenv::HANG_MS));
        // Drawing: its OpenGL driver is mapped, so main() has long run.
        const QString maps = QStringLiteral("/proc/%1/maps").arg(child.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile f(maps);
                return f.open(QIODevice::ReadOnly)
                       && QString::fromLatin1(f.readAll())
                              .contains(QRegularExpression(QStringLiteral("libLLVM|swrast|_dri\\.so|libgallium")));
            }(),
            testenv::HANG_MS);
        child.terminate();
        QVERIFY(child.waitForFinished(testenv::HANG_MS));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);  // SIGTERM's default action
    }

    // The whole program with an overlay on screen for an hour: however the
    // program ends (SIGTERM, Quit, kill -9), the child drawing the overlay
    // ends with it. (The waits only guard a hang.)
    void overlay_child_ends_with_the_program_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("SIGTERM") << "sigterm";
        QTest::newRow("Quit") << "quit";
        QTest::newRow("kill -9") << "kill";
    }
    void overlay_child_ends_with_the_program()
    {
        QFETCH(QString, end);
        testenv::mark_notices_seen();
        testenv::use_host(QStringLiteral("ryzen-radeon"));
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zandrel");
        QVERIFY(testenv::write_file(config + QStringLiteral("/config.yaml"),
                                    "gpu_backend: amdgpu\ngpu_card: card0\nfirst_run_done: true\n"
                                    "tray_warning_shown: true\n"));
        // The first overlay 3 s after the start, drawn for an hour.
        QVERIFY(testenv::write_file(config + QStringLiteral("/burnin.json"),
                                    R"({"enabled": true, "interval_minutes": 0.05, "duration_seconds": 3600, )"
                                    R"("animation": "matrix"})"));
        const QString quit = testenv::root() + QStringLiteral("/quit");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ZANDREL_QUIT_FILE"), quit);
        testenv::OwnedProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER), {QStringLiteral("--foreground")});
        QVERIFY(program.waitForStarted(testenv::HANG_MS));
        const pid_t pid = static_cast<pid_t>(program.processId());
        pid_t child = 0;
        QTRY_VERIFY_WITH_TIMEOUT((child = overlay_child_of(pid)) > 0, testenv::HANG_MS);
        QVERIFY(testenv::alive(child));

        if (end == QLatin1String("sigterm"))
            ::kill(pid, SIGTERM);
        else if (end == QLatin1String("quit"))
            QVERIFY(testenv::write_file(quit, ""));
        else
            ::kill(pid, SIGKILL);
        QVERIFY(program.waitForFinished(testenv::HANG_MS));
        if (end != QLatin1String("kill")) {
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!testenv::alive(child), testenv::HANG_MS);
        if (testenv::alive(child))
            ::kill(child, SIGKILL);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], shader_overlay_process::CHILD_ARGUMENT) == 0)
        return shader_overlay_process::child_main(argc, argv);
    testenv::prepare();
    gl_format::configure_default_gl_format();
    QApplication app(argc, argv);
    TestGlOverlayProcess tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_gl_overlay_process.moc"
