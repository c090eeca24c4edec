#pragma once
// The names under which the program writes a file before it takes its real
// name, and the removal of such files that a crash left behind. The writers
// whose temporaries change name from one save to the next take them from
// here, so the sweep knows them all:
//
//   unique   "<dir>/.<name>.tmp.XXXXXX"  fileio's replace and copy (mkostemp)
//   pid      "<dir>/<name>.tmp.<pid>"    the stable AppImage copy
//   stem     "<dir>/.<stem>-<pid>.tmp"   a session being stored
//
// A fixed temporary name (fileio's ReplaceOptions::temp_path) needs no
// sweep: the next save of its file replaces it.
//
// Plain system calls only: usable at start-up before the fork.
#include "zandrel/timebase.h"

#include <QByteArray>
#include <QString>

#include <vector>

#include <sys/types.h>

namespace tempfiles {

// The mkostemp template beside `target`: "<dir>/.<name>.tmp.XXXXXX".
QByteArray unique_template(const QString& target);
// "<dir>/<name>.tmp.<pid>" beside `target`.
QString pid_path(const QString& target, pid_t pid);
// "<dir>/.<stem>-<pid>.tmp".
QString stem_path(const QString& dir, const QString& stem, pid_t pid);

// One temporary naming a sweep may remove.
struct Pattern {
    enum Form { Unique, Pid, Stem };
    Form form;
    // The target's file name (Unique, Pid) or the stem (Stem). Empty with
    // Unique: the temporary of any name, for directories only this
    // program writes to.
    QString name;
};

struct SweepOptions {
    // A temporary whose last change (contents or status) is more recent than
    // this may belong to a save in progress; it stays.
    double stale_after_s = 600.0;
    timebase::Clock now = timebase::wall_seconds;
};

// Removes the stale temporaries of `patterns` directly in `dir`: regular
// files (never a link, never what a link points to, never a directory)
// owned by the user, unchanged for stale_after_s, and for the forms with a
// pid, of a process that no longer runs. Everything else stays. Returns the
// number removed; a missing directory removes nothing.
int remove_stale(const QString& dir, const std::vector<Pattern>& patterns, const SweepOptions& options = {});

}  // namespace tempfiles
