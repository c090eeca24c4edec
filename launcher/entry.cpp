#include "launcher/entry.h"

#include "launcher/guard_box.h"
#include "launcher/hooks.h"
#include "launcher/instance_guard.h"
#include "launcher/package_front.h"
#include "launcher/reexec.h"
#include "zandrel/app.h"
#include "zandrel/exithooks.h"
#include "zandrel/pro_front.h"
#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/gl_format.h"
#include "zandrel_pro/leftovers.h"

#include <ctime>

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
    case instance_guard::Outcome::Relaunch: {
        timespec pause{instance_guard::RELAUNCH_PAUSE_MS / 1000, (instance_guard::RELAUNCH_PAUSE_MS % 1000) * 1000000L};
        while (::nanosleep(&pause, &pause) != 0) {
        }
        reexec::exec_self();
    }
    }
}

}  // namespace

void main(int argc, char** argv)
{
    // Before anything can change argv: the relaunch needs the list as given.
    reexec::save_arguments(argc, argv);
    const instance_guard::ShowBox box = [](guard_box::Box b) {
        return guard_box::show(b, reexec::saved_arguments());
    };

    // 1. One Pro instance; 2. never beside the base edition.
    settle(instance_guard::acquire_pro_singleton(box));
    settle(instance_guard::check_free_app_conflict(box));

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

    // 7. The core's start-up.
    app::main(argc, argv);
}

}  // namespace launcher
