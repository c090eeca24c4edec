#include "support/owned_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

namespace {

// The pids of the processes (but this one) whose environment holds `entry`.
QList<pid_t> marked(const QByteArray& entry)
{
    QList<pid_t> out;
    const pid_t self = ::getpid();
    for (const QString& d : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = static_cast<pid_t>(d.toInt(&ok));
        if (!ok || pid == self)
            continue;
        QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        if (f.readAll().split('\0').contains(entry))
            out << pid;
    }
    return out;
}

QByteArray next_token()
{
    static std::atomic_int counter{0};
    return QByteArray::number(static_cast<qint64>(::getpid())) + '-' + QByteArray::number(++counter);
}

}  // namespace

int kill_marked(const char* name, const QByteArray& token)
{
    const QByteArray entry = QByteArray(name) + '=' + token;
    int found = 0;
    // What is killed can have started more in the meantime: look again until
    // nothing is left (a killed process no longer shows its environment).
    const QDeadlineTimer bound(HANG_MS);
    for (QList<pid_t> left = marked(entry); !left.isEmpty() && !bound.hasExpired(); left = marked(entry)) {
        found += static_cast<int>(left.size());
        for (const pid_t pid : left)
            ::kill(pid, SIGKILL);
        QThread::msleep(10);
    }
    return found;
}

OwnedProcess::OwnedProcess(QObject* parent) : QProcess(parent), _token(next_token()) {}

OwnedProcess::~OwnedProcess()
{
    end();
}

void OwnedProcess::start(const QString& program, const QStringList& arguments, OpenMode mode)
{
    QProcessEnvironment env = processEnvironment();
    if (env.isEmpty())
        env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(OWNER_VARIABLE), QString::fromLatin1(_token));
    if (qEnvironmentVariableIsSet(RUN_VARIABLE))
        env.insert(QString::fromLatin1(RUN_VARIABLE), qEnvironmentVariable(RUN_VARIABLE));
    setProcessEnvironment(env);
    const std::function<void()> theirs = childProcessModifier();
    setChildProcessModifier([theirs] {
        ::setpgid(0, 0);
        if (theirs)
            theirs();
    });
    QProcess::start(program, arguments, mode);
    if (waitForStarted(HANG_MS))
        _group = static_cast<pid_t>(processId());
}

void OwnedProcess::end()
{
    // The group is signalled only while its leader is known to be ours
    // (running, or ended but not yet collected): a group id whose last
    // member has gone may be given to a new process.
    if (state() != NotRunning) {
        if (_group > 0)
            ::kill(-_group, SIGKILL);
        kill();
        waitForFinished(HANG_MS);
    }
    // What left the group (a copy that forked into the background) or
    // outlived the leader still carries the mark.
    kill_marked(OWNER_VARIABLE, _token);
}

std::optional<int> OwnedChild::wait()
{
    if (_pid <= 0)
        return std::nullopt;
    const QDeadlineTimer bound(HANG_MS);
    for (;;) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == _pid)
            break;
        if ((r < 0 && errno != EINTR) || bound.hasExpired())
            return std::nullopt;
        QThread::msleep(5);
    }
    // Ended, not yet collected: its group id is still its own. What it
    // started goes with it.
    ::kill(-_pid, SIGKILL);
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _pid = -1;
    return status;
}

void OwnedChild::end()
{
    if (_pid <= 0)
        return;
    ::kill(-_pid, SIGKILL);
    ::kill(_pid, SIGKILL);
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _pid = -1;
}

}  // namespace testenv
