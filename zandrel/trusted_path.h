#pragma once
// Whether files at a path may be taken as the program's own: data folders
// it reads (themes, whose colours go into style sheets; sounds; the link
// map) and packages it unpacks and loads into games. A path is trusted when
// it and every folder above it belong to root or to this user and are
// writable by neither their group nor others; otherwise another local user
// could put files there, or swap a folder on the way to them.
//
// One exception, for shared folders such as /tmp: a folder above the path
// may be writable by everyone when it belongs to root and has the sticky
// bit, since then nobody but the owner of an entry can rename or remove it,
// and the entry below it is checked in turn. The path itself never gets this
// exception: anyone could add files to it.
//
// Symbolic links on the way are resolved first and the real path is
// checked. Plain calls: usable before the Qt application exists.
#include <QString>

namespace trusted_path {

// True when `path` exists and is trusted as above. When it is not,
// `why` (when given) names the folder or file at fault and the reason.
bool check(const QString& path, QString* why = nullptr);

}  // namespace trusted_path
