/*
 * Finds system programs by absolute path in a fixed list of folders and builds command lines from
 * them. path does the search, and command and pkexec both rest on it, so an empty list from either
 * means a program was not found.
 */
#include "zandrel/system_tools.h"

#include "zandrel/test_switches.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace system_tools {

QStringList dirs()
{
    // A list from the switch replaces the system folders entirely, even when it is empty; nothing
    // is found then.
    if (const std::optional<QStringList> test_dirs = test_switches::system_tool_dirs())
        return *test_dirs;
    return {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin")};
}

QString path(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return {};
    for (const QString& dir : dirs()) {
        const QString candidate = dir + QLatin1Char('/') + name;
        const QByteArray c = QFile::encodeName(candidate);
        struct stat st {};
        // stat follows links, so a link to a program counts. The regular-file test is needed
        // because folders usually pass X_OK too.
        if (::stat(c.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(c.constData(), X_OK) == 0)
            return candidate;
    }
    return {};
}

QStringList command(const QString& name, const QStringList& args)
{
    const QString program = path(name);
    if (program.isEmpty())
        return {};
    return QStringList{program} + args;
}

QStringList pkexec(const QString& program, const QStringList& args)
{
    const QString pk = path(QStringLiteral("pkexec"));
    const QString target = path(program);
    if (pk.isEmpty() || target.isEmpty())
        return {};
    return QStringList{pk, target} + args;
}

}  // namespace system_tools
