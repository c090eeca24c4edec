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

wait_for() {
  local i
  for ((i = 0; i < $2; i++)); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
new_window() {
  local i w
  for ((i = 0; i < 50; i++)); do
    w="$(comm -13 <(echo "$1") <(visible_windows) | head -1)"
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

wait_for "xdotool search --onlyvisible --name '^Zandrel$' >/dev/null 2>&1" 150 || { echo "no window" >&2; exit 1; }
if wait_for "xdotool search --onlyvisible --name '^Safety and Liability' >/dev/null 2>&1" 50; then
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Safety and Liability' | head -1)"
  xdotool key Return
fi
sleep 3  # placement, first readings, gauges settled
wait_for "grep -q '^dock ' '$FX_DIR/tray.log'" 50 || { echo "no tray icon docked" >&2; exit 1; }
icon="$(awk '$1 == "dock" { print $2; exit }' "$FX_DIR/tray.log")"
strip="$(awk '$1 == "tray" { print $2; exit }' "$FX_DIR/tray.log")"
xdotool windowraise "$strip"
before="$(visible_windows)"
xdotool mousemove --window "$icon" 12 12 click 3
new_window "$before" >/dev/null || { echo "no menu on the tray icon" >&2; exit 1; }
xdotool key Down Down Return  # the menu's second entry: "About"
sleep 1
fixture_grab "$out"
echo "wrote $out"
