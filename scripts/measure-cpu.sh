#!/usr/bin/env bash
# CPU use of the running monitor over DURATION seconds (default 60) under
# Xvfb on a fixture host: once with the sensor values settled, once with
# the fixture's temperatures, GPU fan and VRAM rewritten every second.
# Prints CPU use in percent of one core and the peak RSS.
#
#   scripts/measure-cpu.sh [host]      (default host: ryzen-radeon)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
host="${1:-ryzen-radeon}"
duration="${DURATION:-60}"
tck=$(getconf CLK_TCK)
trap fixture_stop EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Rewrites the changing sensor files once a second until killed.
wobble() {
  local h="$1"
  local temps fans vram
  temps=$(find -L "$h/sys/class/hwmon" -maxdepth 2 -name 'temp*_input' 2>/dev/null)
  fans=$(find -L "$h/sys/class/hwmon" -maxdepth 2 -name 'fan1_input' 2>/dev/null)
  vram=$(find -L "$h/sys/class/drm" -maxdepth 3 -name 'mem_info_vram_used' 2>/dev/null)
  while :; do
    for f in $temps; do echo $(( (35 + RANDOM % 50) * 1000 )) > "$f"; done
    for f in $fans; do echo $(( 500 + RANDOM % 2500 )) > "$f"; done
    for f in $vram; do echo $(( (RANDOM % 16000) * 1048576 )) > "$f"; done
    sleep 1
  done
}

measure() {
  local label="$1" changing="$2" wob=""
  fixture_start "$host"
  if [ "$changing" = 1 ]; then wobble "$FX_HOST" & wob=$!; fi
  sleep 5  # start-up and placement
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  local t0 t1
  t0=$(cpu_ticks "$FX_PID")
  sleep "$duration"
  t1=$(cpu_ticks "$FX_PID")
  local rss
  rss=$(awk '/VmHWM/ {print $2, $3}' "/proc/$FX_PID/status")
  if [ -n "$wob" ]; then kill "$wob" 2>/dev/null || true; wait "$wob" 2>/dev/null || true; fi
  awk -v d="$(( t1 - t0 ))" -v tck="$tck" -v s="$duration" -v l="$label" -v rss="$rss" \
    'BEGIN { printf "%-28s CPU %6.2f %% of one core over %d s, peak RSS %s\n", l, d / tck / s * 100, s, rss }'
  fixture_stop
}

echo "host: $host"
measure "values settled:" 0
measure "values changing every 1 s:" 1
