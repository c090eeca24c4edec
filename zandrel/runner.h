#pragma once
// The one way this program runs a system tool: an argument list (never a
// shell), captured output, an optional text on standard input and a time-out
// after which the child is killed. A tool that cannot be started (missing,
// not executable) counts as "not available".
//
// Built on posix_spawn and poll, so it is safe before the start-up fork (one
// thread, no Qt application) and from any thread afterwards.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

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
};

struct Result {
    bool started = false;    // false: the tool is not available
    bool timed_out = false;  // killed after the time-out
    int exit_code = -1;      // -1 when it did not exit normally
    int signal = 0;          // the signal that ended it, if any
    QByteArray out;
    QByteArray err;

    // Started, exited by itself with status 0.
    bool ok() const { return started && !timed_out && exit_code == 0; }
};

// args[0] is looked up on PATH unless it contains a "/".
Result run(const QStringList& args, const Options& opt = {});

// True when `tool` names an executable file on PATH (or is a path to one).
bool available(const QString& tool);
// The full path of `tool` on PATH, or an empty text.
QString which(const QString& tool);

}  // namespace runner
