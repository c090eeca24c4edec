#!/usr/bin/env bash
# Screenshot of the Pro About card of the running program under Xvfb on a
# fixture host at 1280x720, opened the way a user opens it: About in the
# tray icon's menu (a small tray host of the tests docks the icon). The first
# start's safety notice is acknowledged first. Keys and clicks with xdotool.
#
#   scripts/screenshot-pro-about.sh [out.png] [host]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --screenshots
. scripts/lib-fixture-host.sh
out="${1:-docs/screenshot-pro-about.png}"
fixture_build tray_host
trap fixture_stop EXIT
FX_TRAY=1 FX_SCREEN=1280x720x24 fixture_start "${2:-ryzen-radeon}"
export DISPLAY="$FX_DISPLAY"

wait_for "xdotool search --onlyvisible --name '^Zandrel$' >/dev/null 2>&1" 150 || { echo "no window" >&2; exit 1; }
fixture_answer_notices >/dev/null || { echo "a first-start notice stays open" >&2; exit 1; }
sleep 3  # placement, first readings, gauges settled
fixture_tray_menu >/dev/null || { echo "no menu on the tray icon" >&2; exit 1; }
xdotool key Down Down Return  # the menu's second entry: "About"
sleep 1
fixture_grab "$out"
echo "wrote $out"
