#pragma once
// The one way this program runs a system tool: an argument list (never a
// shell), captured output, an optional text on standard input and a time-out
// after which the child is killed. A tool that cannot be started (missing,
// not executable) counts as "not available".
//
// Built on posix_spawn and poll, so it is safe before the start-up fork (one
// thread, no Qt application) and from any thread afterwards.
//
// run() is three steps that callers with other needs can use on their own:
// spawn() starts the child with each standard stream a pipe, /dev/null or a
// descriptor of the caller's; pump() feeds and drains the pipes until the
// child has ended or a deadline has passed; reap() collects the child, killing
// it first after a time-out. The caller gets control back at the deadline
// even when the child cannot be signalled (a root process started through
// pkexec) or has closed its streams and keeps running: such a child is
// handed to the background reaper (reap_later()), never waited for.
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace runner {

struct Options {
    int timeout_ms = 5000;           // <= 0: no time-out
    QByteArray input;                // written to standard input, then closed
    bool merge_stderr = false;       // standard error joins standard output
    // Extra environment entries ("NAME", "value"); an empty value with
    // unset=true removes the variable from the child's environment.
    std::vector<std::pair<QByteArray, QByteArray>> env;
    QStringList unset_env;
    QString cwd;                     // empty: the current directory
    qsizetype max_output = 16 * 1024 * 1024;  // bytes kept per stream
    // The tool ends with the program however the program ends, kill -9
    // included (SpawnOptions::die_with_parent).
    bool die_with_parent = false;
};

struct Result {
    bool started = false;    // false: the tool is not available
    bool timed_out = false;  // killed (or left to end) after the time-out
    bool cancelled = false;  // not run, or killed, because the program ends (end_all())
    int exit_code = -1;      // -1 when it did not exit normally
    int signal = 0;          // the signal that ended it, if any
    pid_t pid = -1;          // the child's process id once started
    QByteArray out;
    QByteArray err;

    // Started, exited by itself with status 0.
    bool ok() const { return started && !timed_out && exit_code == 0; }
};

// args[0] is looked up on PATH unless it contains a "/".
Result run(const QStringList& args, const Options& opt = {});

// The program is going down: every tool a run() waits for is killed (as at
// its time-out) and its run() returns at once, cancelled; from now on run()
// starts nothing and reports the tool as not started, cancelled. So no
// thread waits out a tool's time-out at the end, and no tool outlives the
// program, but for one that cannot be signalled (a root process that pkexec
// has become once the password was given), which ends on its own. Any
// thread; the first call counts.
void end_all();
// Whether end_all() has run.
bool ending();

// True when `tool` names an executable file on PATH (or is a path to one).
bool available(const QString& tool);
// The full path of `tool` on PATH, or an empty text.
QString which(const QString& tool);

// --- The steps of run() ----------------------------------------------------

// Where one standard stream of a spawned child goes.
struct Stream {
    enum class Kind {
        Pipe,  // a pipe whose other end the Child holds
        Null,  // /dev/null
        Fd,    // `fd`, a descriptor of the caller's (it stays the caller's)
    };
    Kind kind = Kind::Pipe;
    int fd = -1;
};

struct SpawnOptions {
    Stream in{Stream::Kind::Null, -1};
    Stream out;
    Stream err;
    bool merge_stderr = false;  // standard error goes where standard output goes
    bool new_session = false;   // the child leads a session of its own
    std::vector<std::pair<QByteArray, QByteArray>> env;  // as in Options
    QStringList unset_env;
    // Exactly these "NAME=value" entries as the child's environment, in
    // place of ours with `env` and `unset_env` applied.
    std::optional<QByteArrayList> exact_env;
    // No descriptor of ours above 2 reaches the child, close-on-exec or
    // not: a long-lived child must not hold, say, an instance lock past our
    // end.
    bool close_other_fds = false;
    QString cwd;
    // The child gets SIGKILL when the thread that starts it ends, and so
    // when the process ends, however it ends (kill -9, a crash): asked for
    // in the child right after the fork, which then ends at once when this
    // process is already gone. The thread that starts it waits for it
    // (run() does); a set-user-ID program drops the request (pkexec), and
    // programs meant to outlive us never ask. Started by fork and exec in
    // place of posix_spawn.
    bool die_with_parent = false;
};

// A started child: its process id and our ends of its pipes (-1 where a
// stream is no pipe). The pipe ends close with the object; the process is
// collected by pump() or reap().
class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
    int pidfd = -1;         // readable once the child has ended (-1: not available)
    bool collected = false; // its status is in `status`
    int status = 0;         // as waitpid() gives it
    bool lost = false;      // collected, but not by us: no status (0)

private:
    void close_all();
};

// Starts args (args[0] looked up on PATH unless it contains a "/"); nothing
// when the tool is not available or cannot be started.
std::optional<Child> spawn(const QStringList& args, const SpawnOptions& opt = {});
// Starts the file at `program` (a path, never looked up) with the argument
// vector `argv` as it is (argv[0] is only the name the child sees). Nothing
// when it cannot be started; `error`, when given, then gets the errno.
std::optional<Child> spawn_program(const QByteArray& program, const QByteArrayList& argv,
                                   const SpawnOptions& opt = {}, int* error = nullptr);

// Writes `input` to the child's standard input pipe (closed afterwards, or at
// once when `input` is empty) and collects its output and error pipes (at
// most `max_output` bytes each) until the child has closed both and ended,
// or until `deadline_ms` on monotonic_ms()'s clock (< 0: no deadline), or
// until end_all(). True when the child ended by itself (its status is then
// collected); false at the deadline or the end.
bool pump(Child& child, const QByteArray& input, qsizetype max_output, long long deadline_ms, QByteArray* out,
          QByteArray* err);

// How long reap() waits for a killed child to go.
inline constexpr int REAP_GRACE_MS = 500;

// Collects the child's status; with `kill`, sends it SIGKILL first. Waits at
// most `grace_ms` (none when the kill failed): a child still there is handed
// to reap_later() and the call returns false. The pipe ends are closed.
bool reap(Child& child, bool kill, int grace_ms = REAP_GRACE_MS);

// Hands the child `pid` to the one background reaper, which collects it
// whenever it ends: this long-running process never keeps zombies. The
// reaper is a thread that runs only while it has children to wait for.
void reap_later(pid_t pid);

// Collects, without waiting, the children handed to the reaper that have
// ended by now.
void reap_left();

// Milliseconds of the monotonic clock that pump()'s deadline counts in.
long long monotonic_ms();

// The call that signals a child (::kill). A test seam: tests replace it to
// play a child that cannot be signalled. Returns the previous one.
using KillFunction = int (*)(pid_t pid, int sig);
KillFunction set_kill_function(KillFunction fn);

}  // namespace runner
