/*
 * Answers from the group file which users a group lists, and from the user database what this
 * process's user is called.
 */
#include "zandrel/system_groups.h"

#include "zandrel/hostroot.h"

#include <pwd.h>
#include <unistd.h>

namespace system_groups {

std::optional<QStringList> members(const QString& group, const QString& root)
{
    const QString base = root.isEmpty() ? hostroot::root() : root;
    const std::optional<QByteArray> text = hostroot::read_file(hostroot::path(base, QStringLiteral("/etc/group")),
                                                               4 * 1024 * 1024);
    if (!text)
        return std::nullopt;
    // The colon ends the name, so "video" does not match a line for "video2".
    const QByteArray prefix = group.toUtf8() + ':';
    for (const QByteArray& line : text->split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        // name:password:gid:member,member
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 4)
            continue;
        QStringList out;
        for (const QByteArray& m : fields.at(3).trimmed().split(','))
            if (!m.isEmpty())
                out << QString::fromUtf8(m);
        // A group that lists nobody, as in "video:x:44:", gives an empty list, which is distinct
        // from the nothing returned for an unknown group.
        return out;
    }
    return std::nullopt;
}

QString user_name()
{
    // Looks up the effective user id.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromUtf8(pw->pw_name);
    return {};
}

}  // namespace system_groups
