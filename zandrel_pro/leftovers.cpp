#include "zandrel_pro/leftovers.h"

#include "zandrel/paths.h"
#include "zandrel/setup.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/mangohud_setup.h"
#include "zandrel_pro/pro_setup.h"
#include "zandrel_pro/session.h"

#include <QFileInfo>

namespace leftovers {

namespace {

using tempfiles::Pattern;

// Adds `patterns` to the place of `dir`, so each directory is read once.
void add(std::vector<Place>& out, const QString& dir, std::vector<Pattern> patterns)
{
    for (Place& p : out) {
        if (p.dir == dir) {
            p.patterns.insert(p.patterns.end(), patterns.begin(), patterns.end());
            return;
        }
    }
    out.push_back({dir, std::move(patterns)});
}

// The temporaries of one file written through fileio in a shared directory.
void add_target(std::vector<Place>& out, const QString& target)
{
    const QFileInfo info(target);
    add(out, info.absolutePath(), {{Pattern::Unique, info.fileName()}});
}

}  // namespace

std::vector<Place> places()
{
    std::vector<Place> out;
    // Directories only this program writes to: the settings and caches,
    // the hot-spot history and crash box, the sessions, the stable copy.
    add(out, paths::config_dir(), {{Pattern::Unique, {}}});
    add(out, crash_box::default_base_dir(), {{Pattern::Unique, {}}});
    add(out, session::sessions_dir(), {{Pattern::Stem, session::TEMP_STEM}});
    const QFileInfo stable(autostart::stable_link());
    add(out, stable.absolutePath(), {{Pattern::Pid, stable.fileName()}});

    // Directories shared with the desktop and other programs: only the
    // temporaries of the files this program writes there.
    for (const QString& target :
         {setup::desktop_path(), setup::autostart_path(), setup::icon_path(), pro_setup::desktop_path(),
          pro_setup::icon_path(), autostart::desktop_path(), mangohud_setup::steam_override(),
          mangohud_setup::steam_backup(), mangohud_setup::layer_manifest()})
        add_target(out, target);
    return out;
}

int remove_stale_temp_files(const tempfiles::SweepOptions& options)
{
    int removed = 0;
    for (const Place& p : places())
        removed += tempfiles::remove_stale(p.dir, p.patterns, options);
    return removed;
}

}  // namespace leftovers
