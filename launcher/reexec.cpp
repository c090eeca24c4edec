/*
 * Keeps byte copies of the command line and later feeds them to execv, which puts a new run of the
 * program in this process's place. save_arguments() has to come before exec_self(), which
 * otherwise passes on the program's path alone.
 */
#include "launcher/reexec.h"

#include "zandrel/appimage_env.h"
#include "zandrel/diag.h"
#include "zandrel/exithooks.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace reexec {

namespace {

std::vector<QByteArray>& saved()
{
    static std::vector<QByteArray> args;
    return args;
}

}  // namespace

void save_arguments(int argc, char** argv)
{
    saved().clear();
    for (int i = 0; i < argc; ++i)
        saved().emplace_back(argv[i]);
}

const std::vector<QByteArray>& saved_arguments()
{
    return saved();
}

QString own_executable()
{
    if (appimage_env::packaged())
        return *appimage_env::appimage();
    return QStringLiteral("/proc/self/exe");
}

void exec_self()
{
    const QByteArray path = QFile::encodeName(own_executable());
    std::vector<QByteArray> args = saved();
    if (args.empty())
        args.push_back(path);
    std::vector<char*> argv;
    // argv only borrows the buffers of args, so args must stay alive and unresized until execv.
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // execv discards unflushed stdio buffers when it succeeds.
    std::fflush(nullptr);
    ::execv(path.constData(), argv.data());
    // Copied at once, as the calls below may overwrite errno.
    const int err = errno;
    diag::line(QStringLiteral("Cannot relaunch ") + QFile::decodeName(path) + QStringLiteral(": ")
               + QString::fromLocal8Bit(std::strerror(err)));
    exithooks::exit_process(1);
}

}  // namespace reexec
