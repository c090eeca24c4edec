#pragma once
// Programs a test starts, ended by that test whatever its verdict. An owner
// puts its child in a process group of its own and marks the child's
// environment with a token of its own; when the owner goes (the case passed,
// failed or returned early) the whole group gets SIGKILL, and so does every
// process that still carries the owner's mark: a copy that forked into the
// background and left the group (the program's start-up calls setsid()) and
// the tools such a copy started.
//
// Each test process also marks everything it starts, owned or not (the
// tools product code runs for it too), and kills what is left with its mark
// when it exits (testenv::prepare() arranges it).
#include "support/hang_bound.h"

#include <QByteArray>
#include <QProcess>

#include <optional>

#include <sys/types.h>

namespace testenv {

// The environment variable that carries an owner's token.
inline constexpr char OWNER_VARIABLE[] = "ZANDREL_TEST_OWNER";
// The one that carries the test process's token.
inline constexpr char RUN_VARIABLE[] = "ZANDREL_TEST_RUN";

// Sends SIGKILL to every process but this one whose environment holds
// NAME=token, and waits (within the hang bound) until none is left.
// Returns how many it found.
int kill_marked(const char* name, const QByteArray& token);

// A QProcess that its test owns. start() is the one to call (the QProcess
// overloads do not put the child in its group or mark it).
class OwnedProcess : public QProcess {
public:
    explicit OwnedProcess(QObject* parent = nullptr);
    ~OwnedProcess() override;
    OwnedProcess(const OwnedProcess&) = delete;
    OwnedProcess& operator=(const OwnedProcess&) = delete;

    // QProcess::start with the child in a new process group and the owner's
    // mark in its environment (the environment set before, else ours). A
    // child process modifier set before still runs, after the group is made.
    void start(const QString& program, const QStringList& arguments = {}, OpenMode mode = ReadWrite);

    // Ends the process, its group and everything marked with this owner's
    // token, and waits for them (within the hang bound). The destructor
    // does the same.
    void end();

    // The token in the environment of what this owner started.
    const QByteArray& token() const { return _token; }

private:
    QByteArray _token;
    pid_t _group = 0;  // the child's pid, which leads its group
};

// A child a test made itself (fork, posix_spawn): the child should call
// ::setpgid(0, 0) first thing (or be spawned with POSIX_SPAWN_SETPGROUP), so
// that what it starts goes with it. When the owner goes (or end() is
// called), the child's group and the child get SIGKILL and the child is
// collected.
class OwnedChild {
public:
    explicit OwnedChild(pid_t pid = -1) : _pid(pid) {}
    ~OwnedChild() { end(); }
    OwnedChild(const OwnedChild&) = delete;
    OwnedChild& operator=(const OwnedChild&) = delete;

    pid_t pid() const { return _pid; }
    // Waits (within the hang bound) for the child to end, ends what is left
    // of its group and collects it: its status as waitpid() gives it, or
    // nothing when it is still running at the bound (the owner ends it).
    std::optional<int> wait();
    // Kills what is left of the child and its group, and collects the child.
    void end();

private:
    pid_t _pid = -1;
};

}  // namespace testenv
