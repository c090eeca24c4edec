# Sourced by the measurement and screenshot scripts: runs the built program
# under its own Xvfb display against a copy of a recorded fixture host, with
# a throw-away HOME, so nothing touches the real machine or the user's files.
#
#   fixture_build [targets...]  installs what the build needs and builds the
#                               program, the screen grabber and the targets
#   fixture_start <host-name>   sets FX_DIR, FX_HOST, FX_PID, FX_DISPLAY
#   fixture_grab <out.png>      saves what the display shows
#   fixture_stop
#
# BUILD_DIR picks the build folder (default: build).
# FX_SCREEN sets the Xvfb screen (default 1280x720x24); FX_CONFIG_EXTRA is
# appended to the fixture's config.yaml. Fake `dmidecode` (printing the
# host's dmidecode-memory.txt when it has one) and `pkexec` (refusing) come
# first on PATH, so the memory inventory never reaches a real tool.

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
  cat > "$FX_DIR/home/.config/zandrel/config.yaml" <<YAML
gpu_backend: amdgpu
gpu_card: card0
first_run_done: true
tray_warning_shown: true
${FX_CONFIG_EXTRA:-}
YAML
  mkdir -p "$FX_DIR/bin"
  cat > "$FX_DIR/bin/dmidecode" <<TOOL
#!/bin/sh
[ -f "$FX_HOST/dmidecode-memory.txt" ] || exit 1
cat "$FX_HOST/dmidecode-memory.txt"
TOOL
  printf '#!/bin/sh\nexit 126\n' > "$FX_DIR/bin/pkexec"
  chmod +x "$FX_DIR/bin/dmidecode" "$FX_DIR/bin/pkexec"
  FX_DISPLAY=":$(( 90 + RANDOM % 100 ))"
  Xvfb "$FX_DISPLAY" -screen 0 "${FX_SCREEN:-1280x720x24}" -nolisten tcp >/dev/null 2>&1 &
  FX_XVFB=$!
  sleep 1
  env -i PATH="$FX_DIR/bin:$PATH" HOME="$FX_DIR/home" XDG_CONFIG_HOME="$FX_DIR/home/.config" \
      XDG_DATA_HOME="$FX_DIR/home/.local/share" XDG_RUNTIME_DIR="$FX_DIR/run" \
      DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb ZANDREL_TEST=1 \
      ZANDREL_HOST_ROOT="$FX_HOST" ZANDREL_SYSFS_ROOT="$FX_HOST/sys/class/drm" \
      "$bin" --foreground >"$FX_DIR/log" 2>&1 &
  FX_PID=$!
}

fixture_stop() {
  if [ -n "${FX_PID:-}" ]; then kill "$FX_PID" 2>/dev/null || true; wait "$FX_PID" 2>/dev/null || true; fi
  if [ -n "${FX_XVFB:-}" ]; then kill "$FX_XVFB" 2>/dev/null || true; wait "$FX_XVFB" 2>/dev/null || true; fi
  if [ -n "${FX_DIR:-}" ]; then rm -rf "$FX_DIR"; fi
  FX_PID="" FX_XVFB="" FX_DIR=""
}
