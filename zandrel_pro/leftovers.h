#pragma once
// The temporary files a crash in the middle of a save leaves behind, found
// where the program writes them and removed at the next start. Only names
// of the program's own making are touched (tempfiles), and of those only
// stale ones: never a file that a running save may still own.
#include "zandrel/tempfiles.h"

#include <QString>

#include <vector>

namespace leftovers {

struct Place {
    QString dir;
    std::vector<tempfiles::Pattern> patterns;
};

// Every directory the program writes through a temporary name, with the
// names it uses there: any name in its own directories, only its own
// files' names in directories it shares with other programs.
std::vector<Place> places();

// Removes the stale temporaries of all places; returns how many went.
int remove_stale_temp_files(const tempfiles::SweepOptions& options = {});

}  // namespace leftovers
