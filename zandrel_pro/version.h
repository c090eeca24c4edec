#pragma once
// The Pro program's version texts, in one place. The Pro package front
// exports them; the update check, the About dialog and the sidebar's update
// lines all read them from here.

namespace version {

// The Pro program's version, dotted decimal.
inline constexpr char PRO_VERSION[] = "0.6.20";
// The major version line of this build: tells an update of the running line
// from a next major version.
inline constexpr int APP_MAJOR_VERSION = 1;

}  // namespace version
