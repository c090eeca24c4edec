#!/usr/bin/env bash
# The whole program on every fixture host, under Xvfb on a 1920x480 panel:
# start it, wait for the dashboard, acknowledge the first start's safety
# notice, take a screenshot (docs/e2e-<host>.png),
# start it a second time (the README's way, into the background: the
# "already running" box, answered with Return), end the first by SIGTERM and
# check what it left: status 0, no tombstone, a stored session, the settings
# file.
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
fixture_build fake_nvml
trap fixture_stop EXIT
keep_second_log() { [ -n "${FX_DIR:-}" ] && [ -f "$FX_DIR/second.log" ] && sed "s/^/  second: /" "$FX_DIR/second.log" >&2 || true; }

fail() { echo "FAIL [$host]: $*" >&2; keep_second_log; [ -n "${FX_DIR:-}" ] && sed 's/^/  log: /' "$FX_DIR/log" >&2; exit 1; }

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  local i
  for ((i = 0; i < $2; i++)); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# Return in the visible window whose title matches $1 (no window manager:
# the focus is set directly).
press_return_in() {
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "$1" | head -1)" && xdotool key Return
}

for host in "${hosts[@]}"; do
  FX_SCREEN=1920x480x24 fixture_start "$host"
  export DISPLAY="$FX_DISPLAY"  # for xdotool
  data="$FX_DIR/home/.local/share/zandrel"
  # The dashboard: the program's own window mapped on the panel.
  wait_for "xdotool search --onlyvisible --name '^Zandrel$' >/dev/null 2>&1" 150 || fail "no window"
  [ -f "$data/running.lock" ] || fail "crash box not armed"
  # A first start asks for the safety acknowledgement over the dashboard
  # (1.2 s after it appears): given as a user gives it.
  wait_for "xdotool search --onlyvisible --name '^Safety and Liability' >/dev/null 2>&1" 50 \
    || fail "no safety notice"
  press_return_in '^Safety and Liability' 
  sleep 4  # placement, the first readings, the memory inventory, gauges settled
  ! xdotool search --onlyvisible --name '^Safety and Liability' >/dev/null 2>&1 || fail "notice still open"
  kill -0 "$FX_PID" 2>/dev/null || fail "program ended early"
  fixture_grab "$out/e2e-$host.png"
  echo "[$host] wrote $out/e2e-$host.png"

  # A second start, into the background as the README starts it: the Pro
  # guard's box, and nothing else left running.
  env -i PATH="$FX_DIR/bin:$PATH" HOME="$FX_DIR/home" XDG_CONFIG_HOME="$FX_DIR/home/.config" \
      XDG_DATA_HOME="$FX_DIR/home/.local/share" XDG_RUNTIME_DIR="$FX_DIR/run" \
      DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb \
      "${ZANDREL_BIN:-${BUILD_DIR:-build}/zandrel-pro}" >"$FX_DIR/second.log" 2>&1 &
  second=$!
  wait_for "xdotool search --onlyvisible --name '^Zandrel Pro$' >/dev/null 2>&1" 100 \
    || fail "no already-running box"
  press_return_in '^Zandrel Pro$' 
  wait "$second" && rc=0 || rc=$?
  [ "$rc" -eq 0 ] || fail "second start ended with status $rc"
  [ "$(cat "$data/running.lock")" = "$FX_PID" ] || fail "the first run's crash box was taken over"
  kill -0 "$FX_PID" 2>/dev/null || fail "the first run ended"

  # SIGTERM: acted on at once, everything stored.
  kill -TERM "$FX_PID"
  wait_for "! kill -0 $FX_PID 2>/dev/null" 30 || fail "still running 3 s after SIGTERM"
  wait "$FX_PID" && rc=0 || rc=$?
  FX_PID=""
  [ "$rc" -eq 0 ] || fail "ended with status $rc"
  [ ! -e "$data/running.lock" ] || fail "tombstone left"
  [ ! -e "$data/crash_rolling.json" ] || fail "rolling file left"
  ls "$data/sessions"/session_*.json >/dev/null 2>&1 || fail "no session stored"
  grep -q '^first_run_done: true' "$FX_DIR/home/.config/zandrel/config.yaml" || fail "settings file"
  if grep -E "QThread: Destroyed|Fatal|Aborted|Segmentation" "$FX_DIR/log"; then fail "errors in the log"; fi
  echo "[$host] SIGTERM: status 0, session stored, crash box disarmed"
  fixture_stop
done
