# Sourced by the measurement and screenshot scripts: runs the built program
# under its own Xvfb display against a copy of a recorded fixture host, with
# a throw-away HOME, so nothing touches the real machine or the user's files.
#
#   fixture_build [targets...]  installs what the build needs and builds the
#                               program, the screen grabber and the targets
#   fixture_start <host-name>   sets FX_DIR, FX_HOST, FX_PID, FX_DISPLAY (a
#                               display Xvfb found free; fails when Xvfb
#                               does not start)
#   fixture_launch [args...]    starts the program once more on the same
#                               display and home (sets FX_PID)
#   fixture_grab <out.png>      saves what the display shows
#   fixture_stop
#
# BUILD_DIR picks the build folder (default: build).
# FX_SCREEN sets the Xvfb screen (default 1280x720x24); FX_CONFIG_EXTRA is
# appended to the fixture's config.yaml; FX_ARGS are the program's arguments
# (default --foreground); FX_ENV holds further VAR=value words for the
# program's environment. FX_TRAY=1 starts a system-tray host on the display
# before the program (build/tests/tray_host, built by `fixture_build
# tray_host`; its lines in $FX_DIR/tray.log). The GPU to watch follows the host: its NVIDIA card
# through the fake NVML built with the tests (the host's nvml.conf), else the
# card0 of amdgpu or i915. Fake `dmidecode` (printing the
# host's dmidecode-memory.txt when it has one) and `pkexec` (refusing) come
# first on PATH and first among the system tools (ZANDREL_SYSTEM_TOOL_DIRS),
# so the memory inventory never reaches a real tool.

fixture_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local build="${BUILD_DIR:-build}"
  bash "$root/scripts/install-deps.sh"
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DZANDREL_BUILD_TESTS=ON
  cmake --build "$build" --target zandrel-pro grab_screen "$@"
}

fixture_grab() {
  DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb "${BUILD_DIR:-build}/tests/grab_screen" "$1"
}

fixture_start() {
  local host="$1"
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local build="${BUILD_DIR:-build}"
  [[ "$build" == /* ]] || build="$root/$build"
  local bin="${ZANDREL_BIN:-$build/zandrel-pro}"
  [ -x "$bin" ] || { echo "build the program first: $bin" >&2; return 1; }
  FX_DIR="$(mktemp -d /tmp/zandrel-fixture-XXXXXX)"
  FX_HOST="$FX_DIR/host"
  cp -a "$root/tests/fixtures/hosts/$host" "$FX_HOST"
  mkdir -p "$FX_DIR/home/.config/zandrel" "$FX_DIR/run"
  chmod 700 "$FX_DIR/run"
  local backend=amdgpu
  if [ -f "$FX_HOST/nvml.conf" ]; then
    backend=nvml
  elif grep -qs '^DRIVER=i915' "$FX_HOST/sys/class/drm/card0/device/uevent"; then
    backend=intel
  fi
  cat > "$FX_DIR/home/.config/zandrel/config.yaml" <<YAML
gpu_backend: $backend
gpu_card: card0
first_run_done: true
tray_warning_shown: true
${FX_CONFIG_EXTRA:-}
YAML
  # FX_NOTICES_SEEN=1: the one-time notices count as shown (screenshots of
  # the dashboard alone).
  if [ "${FX_NOTICES_SEEN:-0}" = 1 ]; then
    touch "$FX_DIR/home/.config/zandrel/.safety_ack_shown" "$FX_DIR/home/.config/zandrel/.free_version_notice_shown" \
          "$FX_DIR/home/.config/zandrel/.no_browser_notice_shown"
  fi
  mkdir -p "$FX_DIR/bin"
  cat > "$FX_DIR/bin/dmidecode" <<TOOL
#!/bin/sh
[ -f "$FX_HOST/dmidecode-memory.txt" ] || exit 1
cat "$FX_HOST/dmidecode-memory.txt"
TOOL
  printf '#!/bin/sh\nexit 126\n' > "$FX_DIR/bin/pkexec"
  chmod +x "$FX_DIR/bin/dmidecode" "$FX_DIR/bin/pkexec"
  # Xvfb takes a display no other server uses and writes its number once it
  # accepts connections; the program never draws on another user's server.
  Xvfb -displayfd 3 -screen 0 "${FX_SCREEN:-1280x720x24}" -nolisten tcp \
    3>"$FX_DIR/display" >"$FX_DIR/xvfb.log" 2>&1 &
  FX_XVFB=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$FX_DIR/display" ] && break
    kill -0 "$FX_XVFB" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$FX_DIR/display" ]; then
    echo "Xvfb did not start (screen ${FX_SCREEN:-1280x720x24}):" >&2
    sed 's/^/  /' "$FX_DIR/xvfb.log" >&2
    return 1
  fi
  FX_DISPLAY=":$(head -n1 "$FX_DIR/display")"
  if [ "${FX_TRAY:-0}" = 1 ]; then
    DISPLAY="$FX_DISPLAY" "$build/tests/tray_host" >"$FX_DIR/tray.log" 2>&1 &
    FX_TRAY_PID=$!
    for ((i = 0; i < 50; i++)); do grep -qs '^tray ' "$FX_DIR/tray.log" && break; sleep 0.1; done
    grep -qs '^tray ' "$FX_DIR/tray.log" || { echo "no tray host on $FX_DISPLAY" >&2; return 1; }
  fi
  # shellcheck disable=SC2086 # FX_ARGS is a list of words
  fixture_launch ${FX_ARGS---foreground}
}

fixture_launch() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local build="${BUILD_DIR:-build}"
  [[ "$build" == /* ]] || build="$root/$build"
  local bin="${ZANDREL_BIN:-$build/zandrel-pro}"
  local nvml_env=()
  [ -f "$FX_HOST/nvml.conf" ] &&
    nvml_env=(ZANDREL_NVML_LIB="${ZANDREL_FAKE_NVML_LIB:-$build/tests/libfake-nvidia-ml.so}"
              ZANDREL_FAKE_NVML="$FX_HOST/nvml.conf")
  # shellcheck disable=SC2086 # FX_ENV is a list of words
  env -i PATH="$FX_DIR/bin:$PATH" HOME="$FX_DIR/home" XDG_CONFIG_HOME="$FX_DIR/home/.config" \
      XDG_DATA_HOME="$FX_DIR/home/.local/share" XDG_RUNTIME_DIR="$FX_DIR/run" \
      DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb ZANDREL_TEST=1 \
      ZANDREL_SYSTEM_TOOL_DIRS="$FX_DIR/bin:/usr/sbin:/usr/bin:/sbin:/bin" \
      ZANDREL_HOST_ROOT="$FX_HOST" ZANDREL_SYSFS_ROOT="$FX_HOST/sys/class/drm" "${nvml_env[@]}" \
      ${FX_ENV:-} "$bin" "$@" >>"$FX_DIR/log" 2>&1 &
  FX_PID=$!
}

# Driving the program on the fixture display (xdotool, from
# `install-deps.sh --screenshots`; DISPLAY set to $FX_DISPLAY).

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  local i
  for ((i = 0; i < $2; i++)); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# The visible windows, one id a line: the tray icon's menu and the cards are
# found by their appearing, not by a title.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }

# Waits for a visible window that is not in the list $1; prints it.
new_window() {
  local i w
  for ((i = 0; i < 50; i++)); do
    w="$(comm -13 <(echo "$1") <(visible_windows) | head -1)"
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# Return in the visible window whose title matches $1 (no window manager:
# the focus is set directly).
press_return_in() {
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "$1" | head -1)" && xdotool key Return
}

# The notices a first start can show over the dashboard, newest first. They
# come 500, 1200 and 1900 ms after the window, each modal over the one
# before, so the newest is answered first, as a user would: the base-edition
# notice where the free edition is installed, the safety notice on every
# first start, the no-browser notice where xdg-utils is and no browser is
# set.
FX_NOTICES=('No default browser detected' 'Safety and Liability' 'Free version detected')

# Waits until the last notice could have come (the window is up), answers
# each one with Return and prints its title; fails when one stays open.
fixture_answer_notices() {
  local quiet=0 i n open
  for ((i = 0; i < 100 && quiet < 10; i++)); do
    open=""
    for n in "${FX_NOTICES[@]}"; do
      xdotool search --onlyvisible --name "^$n" >/dev/null 2>&1 && { open="$n"; break; }
    done
    if [ -z "$open" ]; then
      [ "$i" -ge 25 ] && quiet=$((quiet + 1))  # quiet for a second, past the last one's time
      sleep 0.1
      continue
    fi
    quiet=0
    echo "$open"
    press_return_in "^$open"
    sleep 0.3
  done
  for n in "${FX_NOTICES[@]}"; do
    ! xdotool search --onlyvisible --name "^$n" >/dev/null 2>&1 || return 1
  done
}

# Opens the tray icon's menu (FX_TRAY=1): the icon docked in the tray host's
# strip, which lies under the full-screen dashboard until it is raised, is
# right-clicked. Prints the menu's window; fails without a docked icon or a
# menu.
fixture_tray_menu() {
  local icon before
  wait_for "grep -q '^dock ' '$FX_DIR/tray.log'" 50 || return 1
  icon="$(awk '$1 == "dock" { print $2; exit }' "$FX_DIR/tray.log")"
  xdotool windowraise "$(awk '$1 == "tray" { print $2; exit }' "$FX_DIR/tray.log")"
  before="$(visible_windows)"
  xdotool mousemove --window "$icon" 12 12 click 3
  new_window "$before"
}

fixture_stop() {
  if [ -n "${FX_PID:-}" ]; then kill "$FX_PID" 2>/dev/null || true; wait "$FX_PID" 2>/dev/null || true; fi
  if [ -n "${FX_TRAY_PID:-}" ]; then kill "$FX_TRAY_PID" 2>/dev/null || true; wait "$FX_TRAY_PID" 2>/dev/null || true; fi
  if [ -n "${FX_XVFB:-}" ]; then kill "$FX_XVFB" 2>/dev/null || true; wait "$FX_XVFB" 2>/dev/null || true; fi
  if [ -n "${FX_DIR:-}" ]; then rm -rf "$FX_DIR"; fi
  FX_PID="" FX_TRAY_PID="" FX_XVFB="" FX_DIR=""
}

# For the measurement scripts: conky started beside the program (its pid in
# CONKY_PID, stopped by stop_conky) and a process's CPU ticks so far.
CONKY_PID=""
stop_conky() {
  if [ -n "$CONKY_PID" ]; then kill "$CONKY_PID" 2>/dev/null || true; wait "$CONKY_PID" 2>/dev/null || true; fi
  CONKY_PID=""
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
