#!/usr/bin/env bash
# Alert pop-ups over the running program, under Xvfb on a fixture host, in a
# throw-away home. The program runs with the test ways in of its entry
# (tests/launcher/entry_quit_helper), whose control pipe raises an alert as
# a reading would, so the pop-ups go where the program puts them.
#
#   scripts/screenshot-alerts.sh [out.png] [host]
#       at 1280 x 720, two moments one above the other: the critical
#       temperature alerts the first readings raise at start
#       (ZANDREL_ALERT_TEST=1 lowers the thresholds), then a throttling
#       warning raised afterwards, which covers them
#   scripts/screenshot-alerts.sh --small <out-dir> [host]
#       on the small panels (800 x 480, 1024 x 600, portrait 480 x 800):
#       alerts-<size>-start.png, the critical alerts the first readings raise
#       at start (ZANDREL_ALERT_TEST=1 lowers the thresholds), and
#       alerts-<size>-later.png, a throttling warning raised afterwards
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
small=0
if [ "${1:-}" = --small ]; then
  small=1
  shift
  out="${1:?usage: $0 --small <out-dir> [host]}"
  mkdir -p "$out"
else
  out="${1:-docs/screenshot-alerts.png}"
fi
host="${2:-ryzen-radeon}"
fixture_build entry_quit_helper
ZANDREL_BIN="$(pwd)/${BUILD_DIR:-build}/tests/entry_quit_helper"
export ZANDREL_BIN
control="$(mktemp -u /tmp/zandrel-alerts-XXXXXX)"
mkfifo -m 600 "$control"
trap 'fixture_stop; rm -f "$control"' EXIT
FX_ENV=(ZANDREL_CONTROL_FIFO="$control" ZANDREL_ALERT_TEST=1)

# A line for the program's control pipe (a program gone does not hang it).
alert() { timeout 30 bash -c 'printf "alert %s\n" "$2" >"$1"' _ "$control" "$*"; }
warning="throttle warn GPU throttling: Power limit hit + Software thermal limit"

if [ "$small" = 0 ]; then
  FX_NOTICES_SEEN=1 FX_SCREEN=1280x720x24 \
    fixture_start "$host"
  sleep 4  # placement, first readings, the memory inventory
  first="$FX_DIR/at-start.png"
  fixture_grab "$first"
  alert "$warning"
  sleep 1
  DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb "${BUILD_DIR:-build}/tests/grab_screen" "$out" "$first"
  echo "wrote $out"
  exit 0
fi

for size in 800x480 1024x600 480x800; do
  FX_NOTICES_SEEN=1 FX_SCREEN="${size}x24" \
    fixture_start "$host"
  sleep 4  # the start: the first readings raise their alerts while the window comes up
  fixture_grab "$out/alerts-$size-start.png"
  alert "$warning"
  sleep 1
  fixture_grab "$out/alerts-$size-later.png"
  echo "wrote $out/alerts-$size-start.png $out/alerts-$size-later.png"
  fixture_stop
done
