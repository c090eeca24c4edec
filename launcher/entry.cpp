#include "launcher/entry.h"

#include "launcher/guard_box.h"
#include "launcher/hooks.h"
#include "launcher/instance_guard.h"
#include "launcher/package_front.h"
#include "launcher/reexec.h"
#include "launcher/signal_pipe.h"
#include "zandrel/app.h"
#include "zandrel/exithooks.h"
#include "zandrel/pro_front.h"
#include "zandrel/setup.h"
#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/gl_format.h"
#include "zandrel_pro/leftovers.h"
#include "zandrel_pro/shader_overlay_process.h"
#include "zandrel_pro/stackdump.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace launcher {

namespace {

// Acts on a guard's outcome; returns only when start-up goes on.
void settle(instance_guard::Outcome outcome)
{
    switch (outcome) {
    case instance_guard::Outcome::GoOn:
        return;
    case instance_guard::Outcome::Exit0:
        exithooks::exit_process(0);
    case instance_guard::Outcome::Fail:
        exithooks::exit_process(1);
    case instance_guard::Outcome::Relaunch:
        // A signal meanwhile ends this run rather than starting another.
        signal_pipe::sleep_ms(instance_guard::RELAUNCH_PAUSE_MS);
        signal_pipe::end_if_signalled();
        reexec::exec_self();
    }
}

bool uninstalling(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return setup::wants_uninstall(args);
}

// A line on standard output, as the uninstall writes its own.
void say(const QString& text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

void main(int argc, char** argv)
{
    // The shader burn-in overlay's own process: nothing of the program's
    // start-up (see shader_overlay_process.h). The handlers the program put
    // in place before main() would only note SIGTERM in a pipe no one reads
    // here: the program ends this process with SIGTERM, so it keeps the
    // default action.
    if (argc > 1 && std::strcmp(argv[1], shader_overlay_process::CHILD_ARGUMENT) == 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::exit(shader_overlay_process::child_main(argc, argv));
    }
    // Before anything can change argv: the relaunch needs the list as given.
    reexec::save_arguments(argc, argv);
    // Before anything can block or open a window: SIGTERM and SIGINT end the
    // program cleanly from here on, and SIGUSR1 (stacks into the freeze
    // watchdog's fault log once it is open) never ends it.
    signal_pipe::install();
    stackdump::install_usr1_handler();
    const instance_guard::ShowBox box = [](guard_box::Box b, const guard_box::Holder& holder) {
        return guard_box::show(b, reexec::saved_arguments(), holder);
    };

    // 1. One Pro instance (--uninstall ends a running one first, and says
    // so); 2. never beside the base edition.
    if (uninstalling(argc, argv))
        settle(instance_guard::acquire_pro_lock_ending_running_copy(say, signal_pipe::sleep_ms));
    else
        settle(instance_guard::acquire_pro_singleton(box));
    settle(instance_guard::check_free_app_conflict(box));
    signal_pipe::end_if_signalled();

    // What a crash during an earlier save left behind, now that no other
    // instance can be writing (plain file calls: safe before the fork).
    leftovers::remove_stale_temp_files();

    // 3.–4. The crash box: purge, judge the previous run, arm; then the exit
    // hooks that store the session and disarm the box.
    std::optional<CrashDump> previous_crash = crash_box::startup();

    // 5. The edition hooks, before any settings store or core window exists.
    hooks::apply_pro_patches(std::move(previous_crash));
    app::PRO = true;
    app::PRO_FRONT = &ProPackageFront::instance();

    // 6. Before any Qt application object exists.
    gl_format::configure_default_gl_format();

    // 7. The core's start-up. A signal from here on finds the exit hooks
    // registered, and once the application exists, its watcher of the pipe.
    signal_pipe::end_if_signalled();
    app::main(argc, argv);
}

}  // namespace launcher
