#!/usr/bin/env bash
# The whole program on every fixture host, under Xvfb on a 1920x480 panel
# with a system-tray host (build/tests/tray_host):
# start it the README's way (it forks into the background), wait for the
# dashboard, answer every notice of a first start (the safety notice always,
# and the base-edition and no-browser notices where the machine calls for
# them), take a screenshot
# (docs/e2e-<host>.png), start it a second time (the "already running" box,
# answered with Return), then quit it through its tray icon: right click,
# "Quit" in the menu, "Quit" on the confirmation card. Then check what it
# left: no tombstone, a stored session, the settings file. Last, one more
# start with --foreground ended by SIGTERM: status 0, the same checks.
#
#   scripts/e2e.sh [out-dir] [host ...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
out="${1:-docs}"
shift || true
hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=(ryzen-radeon intel-nvidia intel-laptop)
bash scripts/install-deps.sh --screenshots
fixture_build fake_nvml tray_host
trap fixture_stop EXIT
keep_second_log() { [ -n "${FX_DIR:-}" ] && [ -f "$FX_DIR/second.log" ] && sed "s/^/  second: /" "$FX_DIR/second.log" >&2 || true; }

fail() { echo "FAIL [$host]: $*" >&2; keep_second_log; [ -n "${FX_DIR:-}" ] && sed 's/^/  log: /' "$FX_DIR/log" >&2; exit 1; }

# True once process $1 is gone (a zombie left for a busy reaper counts).
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# The pid that holds the instance lock $1 (from /proc/locks), if any.
lock_holder() {
  local inode
  inode="$(stat -c %i "$1" 2>/dev/null)" || return 1
  awk -v ino="$inode" '{ n = split($6, f, ":"); if (f[n] == ino) { print $5; exit } }' /proc/locks | grep .
}


bin="$(readlink -f "${ZANDREL_BIN:-${BUILD_DIR:-build}/zandrel-pro}")"
for host in "${hosts[@]}"; do
  FX_TRAY=1 FX_ARGS="" FX_SCREEN=1920x480x24 fixture_start "$host"
  export DISPLAY="$FX_DISPLAY"  # for xdotool
  data="$FX_DIR/home/.local/share/zandrel"
  # The README's start: the process started ends at once, its forked copy
  # runs on. The copy holds the instance lock (the crash box and the Pro
  # lock were taken before the fork, with the first process's pid).
  wait "$FX_PID" && rc=0 || rc=$?
  FX_PID=""
  [ "$rc" -eq 0 ] || fail "the start ended with status $rc"
  wait_for "lock_holder '$FX_DIR/run/zandrel.lock' >/dev/null" 150 || fail "no copy holds the instance lock"
  FX_PID="$(lock_holder "$FX_DIR/run/zandrel.lock")"  # fixture_stop ends it if a check fails
  [ "$(readlink "/proc/$FX_PID/exe")" = "$bin" ] || fail "the lock holder $FX_PID is not the program"
  [ -s "$data/running.lock" ] || fail "crash box not armed"
  tombstone="$(cat "$data/running.lock")"
  # The dashboard: the program's own window mapped on the panel.
  wait_for "xdotool search --onlyvisible --name '^Zandrel$' >/dev/null 2>&1" 150 || fail "no window"
  # A first start's notices over the dashboard, answered as a user does;
  # the safety notice comes on every first start.
  answered="$(fixture_answer_notices)" || fail "a notice stays open: $answered"
  grep -q '^Safety and Liability' <<<"$answered" || fail "no safety notice"
  sleep 4  # placement, the first readings, the memory inventory, gauges settled
  gone "$FX_PID" && fail "program ended early"
  fixture_grab "$out/e2e-$host.png"
  echo "[$host] wrote $out/e2e-$host.png"

  # A second start, the same way: the Pro guard's box, and nothing else left
  # running.
  env -i PATH="$FX_DIR/bin:$PATH" HOME="$FX_DIR/home" XDG_CONFIG_HOME="$FX_DIR/home/.config" \
      XDG_DATA_HOME="$FX_DIR/home/.local/share" XDG_RUNTIME_DIR="$FX_DIR/run" \
      DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb \
      "$bin" >"$FX_DIR/second.log" 2>&1 &
  second=$!
  wait_for "xdotool search --onlyvisible --name '^Zandrel Pro$' >/dev/null 2>&1" 100 \
    || fail "no already-running box"
  press_return_in '^Zandrel Pro$'
  wait "$second" && rc=0 || rc=$?
  [ "$rc" -eq 0 ] || fail "second start ended with status $rc"
  [ "$(cat "$data/running.lock")" = "$tombstone" ] || fail "the first run's crash box was taken over"
  gone "$FX_PID" && fail "the first run ended"

  # Quit through the tray icon's menu.
  icon="$(awk '$1 == "dock" { print $2; exit }' "$FX_DIR/tray.log")"
  [ -n "$icon" ] || fail "no tray icon docked"
  before="$(visible_windows)"
  menu="$(fixture_tray_menu)" || fail "no menu on the tray icon"
  xdotool key Up Return  # the menu's last entry: "Quit"
  wait_for "! xdotool getwindowname $menu >/dev/null 2>&1 || ! visible_windows | grep -qx $menu" 30 \
    || fail "the menu stayed open"
  card="$(new_window "$before")" || fail "no quit card"
  # Cancel has the focus; Tab moves it to "Quit", Return presses it.
  xdotool windowfocus --sync "$card" && xdotool key Tab Return
  wait_for "gone $FX_PID" 30 || fail "still running 3 s after the tray's Quit"
  FX_PID=""
  [ ! -e "$data/running.lock" ] || fail "tombstone left"
  [ ! -e "$data/crash_rolling.json" ] || fail "rolling file left"
  [ "$(ls "$data/sessions"/session_*.json 2>/dev/null | wc -l)" -eq 1 ] || fail "no session stored"
  grep -q '^first_run_done: true' "$FX_DIR/home/.config/zandrel/config.yaml" || fail "settings file"
  wait_for "grep -q '^undock $icon' '$FX_DIR/tray.log'" 20 || fail "the tray icon stayed"
  echo "[$host] tray Quit: ended, session stored, crash box disarmed"

  # SIGTERM to a copy in the foreground: acted on at once, everything stored.
  fixture_launch --foreground
  wait_for "[ \"\$(cat '$data/running.lock' 2>/dev/null)\" = $FX_PID ]" 150 || fail "crash box not armed again"
  wait_for "xdotool search --onlyvisible --name '^Zandrel$' >/dev/null 2>&1" 150 || fail "no window again"
  sleep 2
  kill -TERM "$FX_PID"
  wait_for "gone $FX_PID" 30 || fail "still running 3 s after SIGTERM"
  wait "$FX_PID" && rc=0 || rc=$?
  FX_PID=""
  [ "$rc" -eq 0 ] || fail "ended with status $rc"
  [ ! -e "$data/running.lock" ] || fail "tombstone left"
  [ ! -e "$data/crash_rolling.json" ] || fail "rolling file left"
  [ "$(ls "$data/sessions"/session_*.json 2>/dev/null | wc -l)" -eq 2 ] || fail "no second session stored"
  grep -q '^first_run_done: true' "$FX_DIR/home/.config/zandrel/config.yaml" || fail "settings file"
  if grep -E "QThread: Destroyed|Fatal|Aborted|Segmentation" "$FX_DIR/log"; then fail "errors in the log"; fi
  echo "[$host] SIGTERM: status 0, session stored, crash box disarmed"
  fixture_stop
done
