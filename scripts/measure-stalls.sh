#!/usr/bin/env bash
# Where the GUI thread stalls (leaves a posted call waiting for more than
# 16 ms, one frame at 60 Hz) while the Pro dashboard starts on a fixture host
# under Xvfb and while it then runs settled. build/tests/gui_stalls is the
# program with a probe (tests/launcher/gui_stalls.cpp): it lists each stall
# with the program's own functions on the GUI thread's stack at the time,
# innermost first. The one-time notices count as shown.
#
#   scripts/measure-stalls.sh [host] [seconds]     (default: intel-ddr5, 70)
#
# SLOW_TOOLS=1 puts a stand-in for wmctrl first on PATH that answers after
# 0.3 s, as the real tool can on a busy desktop (it is not installed
# everywhere; without it the program skips the call). OPEN_SETTINGS_AT=<s>
# opens the settings panel at that second (as Ctrl+, does) and lists the
# stalls of its first opening on their own; more seconds, comma-separated,
# close it and open it again (OPEN_SETTINGS_AT=12,15,18). FX_SCREEN sets the display's
# size (default 1280x720x24; e.g. 1920x480x24).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
fixture_build gui_stalls
build="${BUILD_DIR:-build}"
[[ "$build" == /* ]] || build="$PWD/$build"
host="${1:-intel-ddr5}"
seconds="${2:-70}"
export FX_NOTICES_SEEN=1
trap fixture_stop EXIT

echo "$host, ${FX_SCREEN:-1280x720x24}, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), ${seconds} s; ms from the Qt application"
ZANDREL_BIN=/bin/true fixture_start "$host"
if [ "${SLOW_TOOLS:-0}" = 1 ]; then
  printf '#!/bin/sh\nsleep 0.3\n' > "$FX_DIR/bin/wmctrl"
  chmod +x "$FX_DIR/bin/wmctrl"
fi
FX_ENV=(ZANDREL_STALLS_OUT="$FX_DIR/stalls.txt" ZANDREL_STALLS_SECONDS="$seconds")
[ -z "${OPEN_SETTINGS_AT:-}" ] || FX_ENV+=(ZANDREL_STALLS_OPEN_SETTINGS_AT="$OPEN_SETTINGS_AT")
ZANDREL_BIN="$build/tests/gui_stalls" fixture_launch --foreground
wait "$FX_PID" || true
FX_PID=""
cat "$FX_DIR/stalls.txt"
