/*
 * Looks through the process directory for an anti-cheat service and words the hint for a capture
 * without data. detect_running_anticheat() compares the command name of each process with a short
 * table and stops at the first hit. diagnose_missing_fps() does no scan of its own: it takes the
 * name as an argument, so its caller decides when to search.
 */
#include "zandrel_pro/anticheat.h"

#include "zandrel/hostroot.h"


#include <array>
#include <utility>

#include <dirent.h>

namespace anticheat {

namespace {

// Needles in the kernel's command name (at most 15 characters), in order.
const std::array<std::pair<const char*, const char*>, 5> KNOWN_ANTICHEAT {{
    {"easyanticheat", "Easy Anti-Cheat"},
    {"eacserver", "Easy Anti-Cheat"},
    {"start_protecte", "Easy Anti-Cheat"},
    {"beservice", "BattlEye"},
    {"bedaemon", "BattlEye"},
}};

// Process directories in /proc are named by their pid, which tells them from entries such as
// "self" or "meminfo".
bool all_digits(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

}  // namespace

std::optional<QString> detect_running_anticheat(const QString& proc_dir)
{
    const QByteArray dir = (proc_dir.isEmpty() ? hostroot::root() + QStringLiteral("/proc") : proc_dir).toLocal8Bit();
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return std::nullopt;
    std::optional<QString> found;
    while (const dirent* ent = ::readdir(d)) {
        if (!all_digits(ent->d_name))
            continue;
        // A process can end between readdir() and this read; its missing file is skipped and the
        // search goes on.
        const auto text = hostroot::read_file(QString::fromLocal8Bit(dir + '/' + ent->d_name + "/comm"), 4096);
        if (!text)
            continue;
        // The name is lowered before the comparison, so a needle must be written in lower case to
        // match.
        const QString comm = QString::fromUtf8(*text).trimmed().toLower();
        for (const auto& [needle, vendor] : KNOWN_ANTICHEAT) {
            if (comm.contains(QLatin1String(needle))) {
                found = QString::fromUtf8(vendor);
                break;
            }
        }
        if (found)
            break;
    }
    ::closedir(d);
    return found;
}

std::optional<QString> diagnose_missing_fps(bool capture_enabled, bool ever_received_data,
                                            double seconds_since_enabled,
                                            const std::optional<QString>& anticheat_name, double timeout_s)
{
    if (!capture_enabled || ever_received_data)
        return std::nullopt;
    // At the default limit, 19.9 s gives no hint yet and 20.0 s does.
    if (seconds_since_enabled < timeout_s)
        return std::nullopt;
    if (anticheat_name && !anticheat_name->isEmpty())
        return QStringLiteral("No FPS data yet - ") + *anticheat_name
            + QStringLiteral(" is running and commonly blocks third-party overlays in this game. "
                             "This is expected; Zandrel can't work around it.");
    return QStringLiteral("No FPS data yet. Make sure the game was launched after enabling capture "
                          "(Steam needs a restart), or it may use a renderer we don't support.");
}

}  // namespace anticheat
