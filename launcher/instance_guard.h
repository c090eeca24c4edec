#pragma once
// The Pro program's two instance guards, run first at start-up: only one
// Pro instance per user (its own lock, zandrel-pro.lock, held for the life
// of the process), and never beside a running base edition (the holder of
// the core's lock, zandrel.lock). Both lock files live in the lock
// directory of zandrel/paths.
//
// The guards decide and ask; the entry acts on the outcome (ends the
// process, or starts the program again). The boxes are a parameter, so the
// guards run without a user.
#include "launcher/guard_box.h"
#include "launcher/lock_holder.h"

#include <QString>

#include <functional>
#include <optional>

namespace instance_guard {

// Shows a box (the OtherUser box names `holder`); true when its accept
// button was chosen.
using ShowBox = std::function<bool(guard_box::Box, const guard_box::Holder& holder)>;

enum class Outcome {
    GoOn,      // start-up goes on
    Exit0,     // end quietly with status 0
    Relaunch,  // after a pause, start the program again
    Fail,      // a line on standard error was written; end with status 1
};

// What a held core lock means, by its holder (none: unknown).
enum class Verdict { GoOn, AlreadyRunning, AskToCloseFreeApp };
Verdict judge(std::optional<lock_holder::Kind> holder);

// How long the base edition gets to end before the relaunch.
inline constexpr int RELAUNCH_PAUSE_MS = 1500;

QString pro_lock_path();

// Takes the Pro instance lock: creates the lock directory, opens the lock
// file for writing and tries the lock. Taken: empties the file, writes this
// process's id (decimal, no line end) and keeps the file open for good.
// Held by another process (whose id stays in the file): the
// already-running box, then Exit0; held by a process of another user (who
// could open the file while an earlier version left it open to others):
// the box that names it, then Fail. A file that cannot be opened: Fail.
Outcome acquire_pro_singleton(const ShowBox& box, const QString& proc_locks = QStringLiteral("/proc/locks"));

// How long --uninstall waits for a running copy to end.
inline constexpr int UNINSTALL_PATIENCE_MS = 30000;
inline constexpr int UNINSTALL_STEP_MS = 100;

// For --uninstall, in place of acquire_pro_singleton: the Pro lock, but a
// running copy is ended first instead of being shown the already-running
// box. The copy is found through the core's lock (which it holds from after
// its fork into the background) and gets SIGTERM, only while it is still
// the Pro process that was found; then the lock is tried again every
// UNINSTALL_STEP_MS (slept through `sleep_ms`) for `patience_ms` in all.
// `say` gets what happens, a line at a time. Taken: GoOn, and this process
// holds the lock, so no copy starts while the uninstall runs. The copy did
// not end, or none could be found to end: a line on standard error says
// that nothing was removed and what to do; Fail. The lock held by a process
// of another user: a line naming it, at once, and Fail.
Outcome acquire_pro_lock_ending_running_copy(const std::function<void(const QString&)>& say,
                                             const std::function<void(int)>& sleep_ms,
                                             int patience_ms = UNINSTALL_PATIENCE_MS,
                                             const QString& proc_locks = QStringLiteral("/proc/locks"));

// Looks at the core's lock. Nobody holds it, its holder is unknown or is
// neither kind of this monitor: GoOn. A process of another user: the box
// that names it, then Fail. A Pro process: the already-running box, then
// Exit0. The base edition: its box; accepted, the holder gets
// SIGTERM (only while it is still the process that was found) and the
// outcome is Relaunch; otherwise Exit0.
Outcome check_free_app_conflict(const ShowBox& box, const QString& proc_locks = QStringLiteral("/proc/locks"));

}  // namespace instance_guard
