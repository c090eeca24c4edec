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
# exactly the rectangles the dashboard repainted, at the same moments,
# replayed from a recording of the X server's damage (build/tests/damage_log).
# For each screen size (FLOOR_SIZES, default "1920x480 1920x1080") and case
# (FLOOR_CASES, default "jump4 jumpall drift"), RUNS times (default 3): the
# dashboard runs for WARMUP (default 10) + DURATION seconds while the second
# part is recorded; then the floor replays that part on the same display.
# Prints ours, the floor and their ratio, in percent of one core.
#   jump4     the temperatures, fans and VRAM jump every second (random);
#   jumpall   every value of the live case jumps every second;
#   drift     every value of the live case drifts as on a real machine
#             (temperatures by up to 2 °C, fans by up to 60 rpm, ...).
#
# With --memory it starts the Pro dashboard on every fixture host (or the
# one given) and prints its resident memory and threads after WAIT seconds
# (default 10), and whether an OpenGL driver (Mesa, LLVM) is loaded.
#
#   scripts/measure-cpu.sh [--pro | --floor | --memory] [host]      (default host: ryzen-radeon)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
pro=0 floor=0
if [ "${1:-}" = "--pro" ]; then
  pro=1
  shift
elif [ "${1:-}" = "--floor" ]; then
  floor=1
  shift
elif [ "${1:-}" = "--memory" ]; then
  hosts="${2:-$(ls tests/fixtures/hosts)}"
  fixture_build
  trap 'fixture_stop' EXIT
  for h in $hosts; do
    fixture_start "$h"
    sleep "${WAIT:-10}"
    kill -0 "$FX_PID" 2>/dev/null || { echo "$h: program did not start:"; cat "$FX_DIR/log"; exit 1; }
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$FX_PID/status")
    threads=$(ls "/proc/$FX_PID/task" | wc -l)
    gl=$(grep -c -E 'libLLVM|swrast|_dri\.so|libgallium' "/proc/$FX_PID/maps" || true)
    printf '%-14s resident %6.1f MB, %2d threads, OpenGL driver %s\n' "$h" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
      "$threads" "$([ "$gl" -gt 0 ] && echo loaded || echo "not loaded")"
    fixture_stop
  done
  exit 0
fi
host="${1:-ryzen-radeon}"
if [ "$floor" = 1 ]; then
  fixture_build bench_floor damage_log
elif [ "$pro" = 1 ]; then
  fixture_build
else
  # The program shows the Pro dashboard; the core window with its six gauges
  # runs on its own from a test build target.
  fixture_build core_window
  export ZANDREL_BIN="${ZANDREL_BIN:-$PWD/${BUILD_DIR:-build}/tests/core_window}"
fi
duration="${DURATION:-60}"
export FX_SCREEN="${FX_SCREEN:-1920x1080x24}"
tck=$(getconf CLK_TCK)
trap 'stop_conky; fixture_stop' EXIT


# Rewrites the changing sensor files once a second until killed; with
# all=1 the CPU counters and the available memory change as well, with
# all=2 also the CPU and GPU clocks and the network byte counters; all=3
# changes what all=2 does, by the small steps of a real machine.
wobble() {
  local h="$1" all="$2"
  local temps fans vram user idle freqs gpufreq rx=9823456789 tx=812345678
  temps=$(find -L "$h/sys/class/hwmon" -maxdepth 2 -name 'temp*_input' 2>/dev/null)
  fans=$(find -L "$h/sys/class/hwmon" -maxdepth 2 -name 'fan1_input' 2>/dev/null)
  vram=$(find -L "$h/sys/class/drm" -maxdepth 3 -name 'mem_info_vram_used' 2>/dev/null)
  freqs=$(find "$h/sys/devices/system/cpu" -name 'scaling_cur_freq' 2>/dev/null)
  gpufreq=$(find -L "$h/sys/class/hwmon" -maxdepth 2 -name 'freq1_input' 2>/dev/null)
  user=2918536 idle=65913656
  if [ "$all" = 3 ]; then drift "$h" "$temps" "$fans" "$vram" "$freqs" "$gpufreq"; return; fi
  while :; do
    for f in $temps; do echo $(( (35 + RANDOM % 50) * 1000 )) > "$f"; done
    for f in $fans; do echo $(( 500 + RANDOM % 2500 )) > "$f"; done
    for f in $vram; do echo $(( (RANDOM % 16000) * 1048576 )) > "$f"; done
    if [ "$all" = 2 ]; then
      for f in $freqs; do echo $(( 3000000 + RANDOM * 60 )) > "$f"; done
      for f in $gpufreq; do echo $(( (500 + RANDOM % 2000) * 1000000 )) > "$f"; done
      rx=$(( rx + RANDOM * 300 )) tx=$(( tx + RANDOM * 20 ))
      sed -i "s/^enp14s0:.*/enp14s0: $rx 7016754 0 0 0 0 0 0 $tx 580246 0 0 0 0 0 0/" "$h/proc/net/dev"
    fi
    if [ "$all" != 0 ]; then
      local busy=$(( RANDOM % 100 ))
      user=$(( user + busy )) idle=$(( idle + 100 - busy ))
      sed -i "1s/.*/cpu  $user 14712 964536 $idle 37096 0 19336 0 0 0/" "$h/proc/stat"
      sed -i "s/^MemAvailable:.*/MemAvailable:   $(( 8000000 + RANDOM * 1500 )) kB/" "$h/proc/meminfo"
    fi
    sleep 1
  done
}

# A file's value moved by a random step within +-step, kept within lo..hi.
nudge() {
  local f="$1" step="$2" lo="$3" hi="$4" v
  v=$(head -c 32 "$f" 2>/dev/null | tr -dc 0-9)
  v=$(( ${v:-$lo} + RANDOM % (2 * step + 1) - step ))
  (( v < lo )) && v=$lo
  (( v > hi )) && v=$hi
  echo "$v" > "$f"
}

# Every second: temperatures by up to 2 degrees, fans by up to 60 rpm, VRAM
# by up to 64 MiB, the CPU load by a few percent, clocks by up to 50 MHz and
# a few hundred kB on the network.
drift() {
  local h="$1" temps="$2" fans="$3" vram="$4" freqs="$5" gpufreq="$6"
  local user=2918536 idle=65913656 busy=20 rx=9823456789 tx=812345678 avail=8000000
  while :; do
    for f in $temps; do nudge "$f" 2000 30000 95000; done
    for f in $fans; do nudge "$f" 60 400 3000; done
    for f in $vram; do nudge "$f" 67108864 268435456 16000000000; done
    for f in $freqs; do nudge "$f" 50000 800000 5000000; done
    for f in $gpufreq; do nudge "$f" 50000000 300000000 2500000000; done
    busy=$(( busy + RANDOM % 7 - 3 )); (( busy < 2 )) && busy=2; (( busy > 60 )) && busy=60
    user=$(( user + busy )) idle=$(( idle + 100 - busy ))
    sed -i "1s/.*/cpu  $user 14712 964536 $idle 37096 0 19336 0 0 0/" "$h/proc/stat"
    avail=$(( avail + RANDOM % 40001 - 20000 ))
    sed -i "s/^MemAvailable:.*/MemAvailable:   $avail kB/" "$h/proc/meminfo"
    rx=$(( rx + RANDOM * 10 )) tx=$(( tx + RANDOM ))
    sed -i "s/^enp14s0:.*/enp14s0: $rx 7016754 0 0 0 0 0 0 $tx 580246 0 0 0 0 0 0/" "$h/proc/net/dev"
    sleep 1
  done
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
  local label="$1" changing="$2" wob=""
  fixture_start "$host"
  start_conky
  local level=0
  case "$changing" in 6) level=1 ;; all) level=2 ;; esac
  if [ "$changing" != 0 ]; then wobble "$FX_HOST" "$level" & wob=$!; fi
  sleep 5  # start-up and placement
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  local t0 t1 c0="" c1=""
  t0=$(cpu_ticks "$FX_PID")
  [ -n "$CONKY_PID" ] && c0=$(cpu_ticks "$CONKY_PID")
  sleep "$duration"
  t1=$(cpu_ticks "$FX_PID")
  [ -n "$CONKY_PID" ] && kill -0 "$CONKY_PID" 2>/dev/null && c1=$(cpu_ticks "$CONKY_PID")
  local rss line
  rss=$(awk '/VmHWM/ {print $2, $3}' "/proc/$FX_PID/status")
  if [ -n "$wob" ]; then kill "$wob" 2>/dev/null || true; wait "$wob" 2>/dev/null || true; fi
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

# One run of one case: ours while recording, then the floor replaying it.
floor_run() {
  local label="$1" level="$2" wob rec t0 t1 ours floor_line
  local build="${BUILD_DIR:-build}"
  fixture_start "$host"
  wobble "$FX_HOST" "$level" & wob=$!
  sleep "${WARMUP:-10}"
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  DISPLAY="$FX_DISPLAY" "$build/tests/damage_log" "$FX_DIR/damage.log" "$duration" 2>/dev/null & rec=$!
  t0=$(cpu_ticks "$FX_PID")
  sleep "$duration"
  t1=$(cpu_ticks "$FX_PID")
  wait "$rec" 2>/dev/null || true
  kill "$wob" 2>/dev/null || true; wait "$wob" 2>/dev/null || true
  kill "$FX_PID" 2>/dev/null || true; wait "$FX_PID" 2>/dev/null || true
  FX_PID=""
  ours=$(awk -v d="$(( t1 - t0 ))" -v tck="$tck" -v s="$duration" 'BEGIN { printf "%.2f", d / tck / s * 100 }')
  floor_line=$(DISPLAY="$FX_DISPLAY" XDG_RUNTIME_DIR="$FX_DIR/run" QT_QPA_PLATFORM=xcb "$build/tests/bench_floor" "$FX_DIR/damage.log" 3)
  fixture_stop
  echo "$floor_line" | awk -v label="$label" -v ours="$ours" '
    $1 == "floor" { printf "%-30s ours %6.2f %%, floor %6.2f %%, ratio %.2f   (%s frames, %s rects, %s Mpx)\n",
                           label, ours, $2, ($2 > 0 ? ours / $2 : 0), $10, $12, $14; found = 1 }
    END { if (!found) printf "%-30s ours %6.2f %%, floor did not run\n", label, ours }'
}

if [ "$floor" = 1 ]; then
  echo "host: $host, Pro dashboard against the Qt widget floor, $duration s after ${WARMUP:-10} s, % of one core"
  for size in ${FLOOR_SIZES:-1920x480 1920x1080}; do
    export FX_SCREEN="${size}x24"
    for case in ${FLOOR_CASES:-jump4 jumpall drift}; do
      case "$case" in jump4) level=0 ;; jumpall) level=2 ;; drift) level=3 ;; *) echo "unknown case $case" >&2; exit 2 ;; esac
      for ((run = 1; run <= ${RUNS:-3}; run++)); do
        floor_run "$case $size #$run" "$level"
      done
    done
  done
  exit 0
fi

echo "host: $host, screen ${FX_SCREEN%x*}, $([ "$pro" = 1 ] && echo "Pro dashboard" || echo "core window")"
if [ "$pro" = 1 ]; then
  measure "values settled:" 0
  measure "all values changing every 1 s:" all
else
  measure "values settled:" 0
  measure "values changing every 1 s (4 move):" 4
  measure "all six values changing every 1 s:" 6
fi
