#include "zandrel/app.h"

#include "zandrel/background.h"
#include "zandrel/config.h"
#include "zandrel/diag.h"
#include "zandrel/end_request.h"
#include "zandrel/exithooks.h"
#include "zandrel/first_run.h"
#include "zandrel/lockfile.h"
#include "zandrel/paths.h"
#include "zandrel/registry.h"
#include "zandrel/runner.h"
#include "zandrel/setup.h"
#include "zandrel/user_images.h"
#include "zandrel/window.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>

namespace app {

namespace {

// The instance lock stays open for the life of the process.
int g_lock_fd = -1;

// The last probe's connection to the X server, while it is kept.
xcb_connection_t* g_probe = nullptr;

// The desktop tools of a first start's set-up, run off the GUI thread once
// the application exists; joined (their tools ended) at the end.
BackgroundJobs* g_desktop_refresh = nullptr;

// The value of Qt's option `name` ("-platform", also written "--platform"),
// or none.
std::optional<QString> qt_option(int argc, char** argv, const char* name)
{
    std::optional<QString> value;
    for (int i = 1; i + 1 < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] == '-')
            ++a;
        if (std::strcmp(a, name) == 0)
            value = QString::fromLocal8Bit(argv[++i]);
    }
    return value;
}

// Before the window exists, an end asked for meanwhile ends here: nothing
// runs but this thread, so the settings (when there are any yet) and the
// exit hooks are all there is to finish.
void end_if_asked(Config* config = nullptr)
{
    if (!end_request::asked())
        return;
    if (config)
        config->save_now();
    runner::end_all();  // a desktop tool still refreshing ends with the program
    exithooks::exit_process(0);
}

// The end of a run that has its window, after its event loop or when an
// end was asked for while it was built: the exit hooks (the session stored,
// the crash box disarmed), then the window, which joins its jobs and
// threads within one bound as its parts go, then the application.
[[noreturn]] void finish(Zandrel* window, QApplication* application, int rc)
{
    // The tools still running (a password prompt, a slow query) answer no
    // one now: they end, and the jobs waiting for them end with them.
    runner::end_all();
    exithooks::run_all();
    BackgroundJobs::begin_teardown();
    delete window;
    delete g_desktop_refresh;
    g_desktop_refresh = nullptr;
    delete application;
    exithooks::exit_process(rc);
}

}  // namespace

QString display_name(int argc, char** argv)
{
    return qt_option(argc, argv, "-display").value_or(qEnvironmentVariable("DISPLAY"));
}

bool display_reachable(int argc, char** argv)
{
    QString platforms = qt_option(argc, argv, "-platform").value_or(qEnvironmentVariable("QT_QPA_PLATFORM"));
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb");
    bool only_xcb = true;
    for (const QString& p : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        only_xcb = only_xcb && p.section(QLatin1Char(':'), 0, 0) == QLatin1String("xcb");
    if (!only_xcb)
        return true;
    const QByteArray name = display_name(argc, argv).toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    // The new connection first, then the earlier one goes: the server never
    // sees its last client leave in between.
    release_display_probe();
    if (ok)
        g_probe = c;
    else
        xcb_disconnect(c);
    return ok;
}

void release_display_probe()
{
    if (g_probe)
        xcb_disconnect(g_probe);
    g_probe = nullptr;
}

QString lock_path()
{
    return paths::lock_dir() + QStringLiteral("/zandrel.lock");
}

void daemonize()
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return;  // stay in the foreground rather than not run at all
    if (pid > 0)
        ::_exit(0);
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in >= 0)
        ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    if (in > 2)
        ::close(in);
    if (out > 2)
        ::close(out);
}

void main(int argc, char** argv)
{
    // 1. Desktop entries: "--uninstall" removes them and ends the program
    // (it never goes on to start the monitor); otherwise the whole setup
    // while the app-grid entry is missing (it retries a failed one), else
    // only the AppImage link. A failed setup is ignored: the monitor starts
    // either way.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The set-up's desktop tools (they can take seconds, or hang) run once
    // the application exists, off the GUI thread, never before the fork.
    QList<QStringList> desktop_tools;
    if (setup::wants_uninstall(args)) {
        QString error;
        const bool removed = setup::uninstall({}, &error);
        if (!removed)
            diag::line(QStringLiteral("Uninstall stopped: ") + error);
        exithooks::exit_process(removed ? 0 : 1);
    }
    if (!QFileInfo::exists(setup::desktop_path())) {
        setup::Options opt;
        opt.later = &desktop_tools;
        setup::main(args, opt);
    } else {
        setup::sync_appimage_link();
    }
    // SIGTERM and SIGINT end the start between its steps: each step that
    // can take long on a loaded machine is followed by a look.
    end_if_asked();

    // 2. Background.
    bool foreground = false;
    for (int i = 1; i < argc; ++i)
        foreground = foreground || std::strcmp(argv[i], "--foreground") == 0;
    if (!foreground)
        daemonize();
    end_if_asked();

    // 3. Options: "--app-id <value>" is accepted and ignored; the rest is Qt's.
    static std::vector<char*> qt_args;
    qt_args.clear();
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) {
            ++i;
            continue;
        }
        qt_args.push_back(argv[i]);
    }
    static int qt_argc;
    qt_argc = static_cast<int>(qt_args.size());
    qt_args.push_back(nullptr);

    // 4. Environment.
    if (qgetenv("QT_QPA_PLATFORM").isNull() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("DISPLAY").isEmpty())
        qputenv("DISPLAY", ":0");

    // 5. Instance lock.
    if (paths::runtime_dir().isEmpty())
        paths::make_lock_dir();  // ~/.cache/zandrel, private
    const QString lp = lock_path();
    const lockfile::Result lock = lockfile::acquire(lp);
    if (lock.status == lockfile::Status::Held) {
        diag::line(QStringLiteral("Already running, exiting."));
        exithooks::exit_process(0);
    }
    if (lock.status == lockfile::Status::Error) {
        diag::line(QStringLiteral("Cannot open lock file ") + lp + QStringLiteral(": ") + lock.error);
        exithooks::exit_process(1);
    }
    g_lock_fd = lock.fd;

    // 6. Application. Qt aborts when it cannot reach its display: ask first.
    if (!display_reachable(qt_argc, qt_args.data())) {
        diag::line(QStringLiteral("Cannot connect to display ") + display_name(qt_argc, qt_args.data())
                   + QStringLiteral(", exiting."));
        exithooks::exit_process(1);
    }
    QGuiApplication::setDesktopFileName(QStringLiteral("zandrel"));
    auto* application = new QApplication(qt_argc, qt_args.data());
    release_display_probe();  // Qt holds its own connection now
    QApplication::setApplicationName(QStringLiteral("zandrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zandrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!desktop_tools.isEmpty()) {
        g_desktop_refresh = new BackgroundJobs(application);
        g_desktop_refresh->run(QStringLiteral("zandrel-desktop-refresh"),
                               [desktop_tools] { (void)setup::run_tools(desktop_tools); });
    }
    end_if_asked();

    // 7. Icon.
    const QString icon_file = paths::data_home() + QStringLiteral("/icons/hicolor/48x48/apps/zandrel.png");
    const QIcon icon = user_images::theme_icon(QStringLiteral("zandrel"), icon_file);
    QApplication::setWindowIcon(icon);

    // 8. Settings: one store for the life of the process.
    auto* config = new Config();
    config->clamp_screen_indices(QGuiApplication::screens());
    config->save_now();
    end_if_asked(config);

    // 9. First run: the GPU to watch.
    first_run::run_if_needed(*config);
    end_if_asked(config);

    // 10. Window. Its build looks for an end between its own steps and
    // stops there when one was asked for; the window is then finished as
    // far as it got.
    Zandrel* window = registry::main_window().create(*config, icon);
    if (!end_request::asked())
        window->place_on_screen();
    if (end_request::asked()) {
        config->save_now();
        finish(window, application, 0);
    }

    // 11. Event loop.
    finish(window, application, QApplication::exec());
}

}  // namespace app
