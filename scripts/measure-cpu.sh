#!/usr/bin/env bash
# CPU use of the running monitor over DURATION seconds (default 60) under
# Xvfb at 1920x1080 on a fixture host. Without --pro it measures the core
# window (six gauges, build/tests/core_window) in three cases:
#   settled      the sensor values do not change;
#   live, 4      the fixture's temperatures, GPU fan and VRAM are rewritten
#                every second (four gauges move);
#   live, 6      the CPU counters and the free memory change too (all six).
# When conky is installed it runs on the same display during each case,
# showing CPU, RAM, a temperature, network rates and a graph every second,
# and its CPU use over the same interval is printed beside ours.
# Prints CPU use in percent of one core and our peak RSS.
#
# With --pro it measures the whole Pro dashboard in two cases:
#   settled      the sensor values do not change;
#   live         every second the temperatures, fans, VRAM, CPU counters,
#                free memory, CPU and GPU clocks and the network counters
#                change (every gauge, clock line and the network graph move).
#
# With --floor it compares the Pro dashboard with the floor of the widget
# stack: a minimal Qt widget program (build/tests/bench_floor) that repaints
# exactly the rectangles the dashboard repaints, as it repaints them. Both
# run side by side in the same minute: the dashboard on one Xvfb display,
# the floor on a second one of the same size, fed live with the dashboard's
# damage as the X server reports it (build/tests/damage_log). For each
# screen size (FLOOR_SIZES, default "1920x480 1920x1080") and case
# (FLOOR_CASES, default "jump4 jumpall drift"), RUNS times (default 3), both
# run WARMUP (default 10) + DURATION seconds and are measured over the same
# last DURATION. Prints ours, the floor and their ratio, in percent of one
# core.
#   jump4     the temperatures, fans and VRAM jump every second (random);
#   jumpall   every value of the live case jumps every second;
#   drift     every value of the live case drifts as on a real machine
#             (temperatures by up to 2 °C, fans by up to 60 rpm, ...).
# The values are moved by one process (scripts/drive-values.py), the same
# sequence for the same run number.
#
# With --memory it starts the Pro dashboard on the fixture host at every
# panel size (MEMORY_SIZES) and prints its resident memory and threads
# after WAIT seconds (default 10), and whether an OpenGL driver (Mesa,
# LLVM) is loaded.
#
# With --burnin it starts the Pro dashboard at 1920x480 with the shader
# burn-in overlay ("matrix", 3 s) every 15 s, under Mesa's software
# renderer (llvmpipe), and prints resident memory and threads before the
# first overlay and after each of three.
#
# Every case runs with the one-time notices marked seen, so nothing covers
# the dashboard. ZANDREL_BIN measures another build of the program (for
# instance a saved one, for a before-and-after); NO_BUILD=1 builds nothing.
#
#   scripts/measure-cpu.sh [--pro | --floor | --memory | --burnin] [host]      (default host: ryzen-radeon)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
export FX_NOTICES_SEEN=1
build_for() {
  [ "${NO_BUILD:-0}" = 1 ] || fixture_build "$@"
}
rss_mb() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
threads_of() { ls "/proc/$1/task" | wc -l; }
gl_loaded() {
  grep -q -E 'libLLVM|swrast|_dri\.so|libgallium' "/proc/$1/maps" && echo loaded || echo "not loaded"
}
pro=0 floor=0
if [ "${1:-}" = "--pro" ]; then
  pro=1
  shift
elif [ "${1:-}" = "--floor" ]; then
  floor=1
  shift
elif [ "${1:-}" = "--memory" ]; then
  host="${2:-ryzen-radeon}"
  build_for
  trap 'fixture_stop' EXIT
  echo "host: $host, resident memory and threads ${WAIT:-10} s after start"
  for size in ${MEMORY_SIZES:-800x480 1024x600 1280x400 1280x720 1920x480 1920x1080 480x800 480x1920}; do
    FX_SCREEN="${size}x24" fixture_start "$host"
    sleep "${WAIT:-10}"
    kill -0 "$FX_PID" 2>/dev/null || { echo "$size: program did not start:"; cat "$FX_DIR/log"; exit 1; }
    printf '%-10s resident %6s MB, %2d threads, OpenGL driver %s\n' "$size" "$(rss_mb "$FX_PID")" \
      "$(threads_of "$FX_PID")" "$(gl_loaded "$FX_PID")"
    fixture_stop
  done
  exit 0
elif [ "${1:-}" = "--burnin" ]; then
  host="${2:-ryzen-radeon}"
  build_for
  trap 'fixture_stop' EXIT
  export FX_SCREEN="${FX_SCREEN:-1920x480x24}"
  for ((run = 1; run <= ${RUNS:-1}; run++)); do
    # Xvfb's GLX with Mesa's software renderer; the overlay every 15 s.
    FX_ENV="LIBGL_ALWAYS_SOFTWARE=1" \
      FX_BURNIN_JSON='{"enabled": true, "interval_minutes": 0.25, "duration_seconds": 3, "animation": "matrix"}' \
      fixture_start "$host"
    sleep 12
    kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
    line="run $run: before $(rss_mb "$FX_PID") MB $(threads_of "$FX_PID") threads (OpenGL $(gl_loaded "$FX_PID"))"
    for n in 1 2 3; do
      sleep 15  # the overlay n came at 15 n s and ended 4 s later
      line+=", after $n: $(rss_mb "$FX_PID") MB $(threads_of "$FX_PID") threads"
    done
    echo "$line (OpenGL $(gl_loaded "$FX_PID") at the end)"
    grep -i -E 'shader|opengl' "$FX_DIR/log" | head -3 || true
    fixture_stop
  done
  exit 0
fi
host="${1:-ryzen-radeon}"
if [ "$floor" = 1 ]; then
  build_for bench_floor damage_log
elif [ "$pro" = 1 ]; then
  build_for
else
  # The program shows the Pro dashboard; the core window with its six gauges
  # runs on its own from a test build target.
  build_for core_window
  export ZANDREL_BIN="${ZANDREL_BIN:-$PWD/${BUILD_DIR:-build}/tests/core_window}"
fi
duration="${DURATION:-60}"
export FX_SCREEN="${FX_SCREEN:-1920x1080x24}"
tck=$(getconf CLK_TCK)
trap 'stop_driver; stop_conky; stop_floor; fixture_stop' EXIT


# Moves the fixture's sensor values once a second in one process
# (scripts/drive-values.py, CASE jump4, jump6, jumpall or drift) until
# stop_driver; its pid in DRIVER_PID.
DRIVER_PID=""
start_driver() {
  python3 scripts/drive-values.py "$FX_HOST" "$1" "${2:-1}" & DRIVER_PID=$!
}
stop_driver() {
  if [ -n "$DRIVER_PID" ]; then kill "$DRIVER_PID" 2>/dev/null || true; wait "$DRIVER_PID" 2>/dev/null || true; fi
  DRIVER_PID=""
}

start_conky() {
  command -v conky >/dev/null || return 0
  local iface
  iface=$(awk '$2 == "00000000" {print $1; exit}' /proc/net/route)
  cat > "$FX_DIR/conky.conf" <<CONKY
conky.config = {
  out_to_x = true, out_to_console = false, own_window = true, own_window_type = 'normal',
  double_buffer = true, update_interval = 1, alignment = 'top_left', minimum_width = 300,
  use_xft = true, font = 'DejaVu Sans Mono:size=10', background = false,
}
conky.text = [[
CPU \${cpu}% \${cpubar 8,120}
RAM \${memperc}% \${mem}/\${memmax}
Temp \${hwmon 0 temp 1} C
Net \${downspeedf ${iface:-lo}} / \${upspeedf ${iface:-lo}} KiB/s
\${cpugraph 40,280}
]]
CONKY
  DISPLAY="$FX_DISPLAY" conky -q -c "$FX_DIR/conky.conf" >/dev/null 2>&1 &
  CONKY_PID=$!
}

pct() { awk -v d="$1" -v tck="$tck" -v s="$duration" 'BEGIN { printf "%6.2f %%", d / tck / s * 100 }'; }

measure() {
  local label="$1" changing="$2"
  fixture_start "$host"
  start_conky
  case "$changing" in 4) start_driver jump4 ;; 6) start_driver jump6 ;; all) start_driver jumpall ;; esac
  sleep "${WARMUP:-5}"  # start-up and placement
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  local t0 t1 c0="" c1=""
  t0=$(cpu_ticks "$FX_PID")
  [ -n "$CONKY_PID" ] && c0=$(cpu_ticks "$CONKY_PID")
  sleep "$duration"
  t1=$(cpu_ticks "$FX_PID")
  [ -n "$CONKY_PID" ] && kill -0 "$CONKY_PID" 2>/dev/null && c1=$(cpu_ticks "$CONKY_PID")
  local rss line
  rss=$(awk '/VmHWM/ {print $2, $3}' "/proc/$FX_PID/status")
  stop_driver
  line=$(printf '%-34s ours %s' "$label" "$(pct $(( t1 - t0 )))")
  if [ -n "$c1" ]; then
    line+=$(printf ', conky %s' "$(pct $(( c1 - c0 )))")
    line+=$(awk -v a="$(( t1 - t0 ))" -v b="$(( c1 - c0 ))" \
      'BEGIN { if (b > 0) printf " (%.1fx conky)", a / b; else printf " (conky used no measurable CPU)" }')
  elif command -v conky >/dev/null; then
    line+=", conky did not run"
  fi
  echo "$line of one core over $duration s, peak RSS $rss"
  stop_conky
  fixture_stop
}

# A second Xvfb of the same size for the floor; FLOOR_XVFB, FLOOR_DISPLAY.
FLOOR_XVFB=""
start_floor_display() {
  Xvfb -displayfd 3 -screen 0 "$FX_SCREEN" -nolisten tcp 3>"$FX_DIR/floor-display" >"$FX_DIR/floor-xvfb.log" 2>&1 &
  FLOOR_XVFB=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$FX_DIR/floor-display" ] && break
    sleep 0.1
  done
  [ -s "$FX_DIR/floor-display" ] || { echo "the floor's Xvfb did not start" >&2; return 1; }
  FLOOR_DISPLAY=":$(head -n1 "$FX_DIR/floor-display")"
}
stop_floor() {
  if [ -n "${FLOOR_PID:-}" ]; then kill "$FLOOR_PID" 2>/dev/null || true; wait "$FLOOR_PID" 2>/dev/null || true; fi
  if [ -n "$FLOOR_XVFB" ]; then kill "$FLOOR_XVFB" 2>/dev/null || true; wait "$FLOOR_XVFB" 2>/dev/null || true; fi
  FLOOR_PID="" FLOOR_XVFB=""
}

# One run of one case, ours and the floor side by side in the same minute:
# the dashboard on its display, the floor on a second one, repainting the
# dashboard's damage as it comes (damage_log | bench_floor). Both are
# measured over the same DURATION seconds after WARMUP.
floor_run() {
  local label="$1" case="$2" seed="$3" t0 t1 f0 f1 floor_line
  local build="${BUILD_DIR:-build}"
  fixture_start "$host"
  start_floor_display
  start_driver "$case" "$seed"
  # The recorder's and the floor's pids through files: they are the two
  # ends of a pipeline. Ending the recorder ends the floor's input, and so
  # the floor.
  ( ( echo "$BASHPID" > "$FX_DIR/recorder.pid"
      exec env DISPLAY="$FX_DISPLAY" "$build/tests/damage_log" - 2>/dev/null ) |
    ( echo "$BASHPID" > "$FX_DIR/floor.pid"
      exec env DISPLAY="$FLOOR_DISPLAY" XDG_RUNTIME_DIR="$FX_DIR/run" QT_QPA_PLATFORM=xcb \
        "$build/tests/bench_floor" > "$FX_DIR/floor.out" ) ) &
  local pipeline=$!
  sleep "${WARMUP:-10}"
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  FLOOR_PID=$(cat "$FX_DIR/floor.pid")
  kill -0 "$FLOOR_PID" 2>/dev/null || { echo "the floor did not start"; exit 1; }
  kill -USR1 "$FLOOR_PID"
  t0=$(cpu_ticks "$FX_PID") f0=$(cpu_ticks "$FLOOR_PID")
  sleep "$duration"
  t1=$(cpu_ticks "$FX_PID") f1=$(cpu_ticks "$FLOOR_PID")
  kill -USR1 "$FLOOR_PID"
  sleep 0.5
  floor_line=$(tail -n1 "$FX_DIR/floor.out")
  stop_driver
  kill "$FX_PID" 2>/dev/null || true; wait "$FX_PID" 2>/dev/null || true
  FX_PID=""
  kill "$(cat "$FX_DIR/recorder.pid")" 2>/dev/null || true
  wait "$pipeline" 2>/dev/null || true
  FLOOR_PID=""
  stop_floor
  fixture_stop
  echo "$floor_line" | awk -v label="$label" -v tck="$tck" -v s="$duration" \
      -v ours="$(( t1 - t0 ))" -v fl="$(( f1 - f0 ))" '
    BEGIN { o = ours / tck / s * 100; f = fl / tck / s * 100 }
    $1 == "floor" { printf "%-30s ours %6.2f %%, floor %6.2f %%, ratio %.2f   (%s frames, %s rects, %s Mpx)\n",
                           label, o, f, (f > 0 ? o / f : 0), $10, $12, $14; found = 1 }
    END { if (!found) printf "%-30s ours %6.2f %%, floor did not report\n", label, o }'
}

if [ "$floor" = 1 ]; then
  echo "host: $host, Pro dashboard beside the Qt widget floor, $duration s after ${WARMUP:-10} s, % of one core"
  for size in ${FLOOR_SIZES:-1920x480 1920x1080}; do
    export FX_SCREEN="${size}x24"
    for case in ${FLOOR_CASES:-jump4 jumpall drift}; do
      case "$case" in jump4 | jumpall | drift) ;; *) echo "unknown case $case" >&2; exit 2 ;; esac
      for ((run = 1; run <= ${RUNS:-3}; run++)); do
        floor_run "$case $size #$run" "$case" "$run"
      done
    done
  done
  exit 0
fi

echo "host: $host, screen ${FX_SCREEN%x*}, $([ "$pro" = 1 ] && echo "Pro dashboard" || echo "core window")"
for ((run = 1; run <= ${RUNS:-1}; run++)); do
  if [ "$pro" = 1 ]; then
    measure "values settled:" 0
    [ "${SETTLED_ONLY:-0}" = 1 ] || measure "all values changing every 1 s:" all
  else
    measure "values settled:" 0
    [ "${SETTLED_ONLY:-0}" = 1 ] && continue
    measure "values changing every 1 s (4 move):" 4
    measure "all six values changing every 1 s:" 6
  fi
done
