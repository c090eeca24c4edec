#!/usr/bin/env bash
# What the Pro dashboard costs while nothing changes: the program runs on a
# fixture host under Xvfb (1920x480 unless FX_SCREEN says otherwise) with the
# sensor values settled, conky beside it on the same display when it is
# installed, and after a warm-up of WARMUP seconds (default 10) the script
# watches both for DURATION seconds (default 60). It prints:
#   - CPU use in percent of one core, ours and conky's;
#   - wake-ups per second by thread: the voluntary context switches of each
#     thread (a thread that sleeps in poll, a timed wait or a futex and is
#     woken counts one each time), from /proc/<pid>/task/<tid>/status;
#   - the GUI thread's wake-ups by source: strace follows the GUI thread for
#     STRACE seconds (default 20) and each wake-up (a return from ppoll/poll)
#     is classed by the files it opens or reads before the next wait (hwmon,
#     cpufreq, network counters, SMBus, /proc/stat, ...), or "no file" (a
#     paint, an X event, a timer that only computes);
#   - resident memory (VmRSS) after start and at the end.
#
#   scripts/measure-idle.sh [host]          (default host: ryzen-radeon)
#   ROUNDS=3 runs it three times.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
host="${1:-ryzen-radeon}"
# ZANDREL_BIN: measure that program (a saved build) without building.
[ -n "${ZANDREL_BIN:-}" ] || fixture_build
duration="${DURATION:-60}"
warmup="${WARMUP:-10}"
strace_s="${STRACE:-20}"
rounds="${ROUNDS:-1}"
export FX_SCREEN="${FX_SCREEN:-1920x480x24}"
export FX_NOTICES_SEEN=1
tck=$(getconf CLK_TCK)
trap 'stop_conky; fixture_stop' EXIT

rss_kb() { awk -v k="${2:-VmRSS}" '$1 == k":" {print $2}' "/proc/$1/status"; }

# "tid name switches" for every thread of $1.
thread_switches() {
  local t
  for t in /proc/"$1"/task/*; do
    [ -r "$t/status" ] || continue
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' < "$t/comm")" \
      "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")"
  done
}

start_conky() {
  command -v conky >/dev/null || return 0
  cat > "$FX_DIR/conky.conf" <<'CONKY'
conky.config = {
  out_to_x = true, out_to_console = false, own_window = true, own_window_type = 'normal',
  double_buffer = true, update_interval = 1, alignment = 'top_left', minimum_width = 300,
  use_xft = true, font = 'DejaVu Sans Mono:size=10', background = false,
}
conky.text = [[
CPU ${cpu}% ${cpubar 8,120}
RAM ${memperc}% ${mem}/${memmax}
Temp ${hwmon 0 temp 1} C
Net ${downspeedf lo} / ${upspeedf lo} KiB/s
${cpugraph 40,280}
]]
CONKY
  DISPLAY="$FX_DISPLAY" conky -q -c "$FX_DIR/conky.conf" >/dev/null 2>&1 &
  CONKY_PID=$!
}

pct() { awk -v d="$1" -v tck="$tck" -v s="$duration" 'BEGIN { printf "%.2f %%", d / tck / s * 100 }'; }

# Classes the GUI thread's wake-ups (strace -tt output on stdin) by the
# files each one touches.
classify_wakeups() {
  awk -v secs="$1" '
    function flush() {
      if (!started) return
      src = ""
      for (k in seen) src = src (src == "" ? "" : " + ") k
      if (src == "") src = "no file"
      count[src]++
      delete seen
    }
    /(ppoll|poll)\(/ && /= [0-9]/ { flush(); started = 1; next }
    /openat\(/ {
      f = $0
      if (f ~ /hwmon/) k = "hwmon"
      else if (f ~ /cpufreq/) k = "cpufreq"
      else if (f ~ /net\/dev/) k = "net counters"
      else if (f ~ /i2c/) k = "SMBus"
      else if (f ~ /proc\/stat|meminfo/) k = "proc stat/meminfo"
      else if (f ~ /drm|gpu_busy|mem_info/) k = "GPU sysfs"
      else if (f ~ /powercap|rapl/) k = "RAPL"
      else if (f ~ /sessions|zandrel/) k = "own files"
      else k = "other file"
      seen[k] = 1
    }
    END {
      flush()
      for (s in count) printf "    %6.2f /s  %s\n", count[s] / secs, s
    }' | sort -rn
}

run_once() {
  local c0="" c1="" t0 t1 rss0 rss1
  fixture_start "$host"
  start_conky
  sleep "$warmup"
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  rss0=$(rss_kb "$FX_PID")
  local before after
  before=$(thread_switches "$FX_PID")
  local cbefore="" cafter=""
  [ -n "$CONKY_PID" ] && cbefore=$(thread_switches "$CONKY_PID") && c0=$(cpu_ticks "$CONKY_PID")
  t0=$(cpu_ticks "$FX_PID")
  sleep "$duration"
  t1=$(cpu_ticks "$FX_PID")
  after=$(thread_switches "$FX_PID")
  [ -n "$CONKY_PID" ] && kill -0 "$CONKY_PID" 2>/dev/null && c1=$(cpu_ticks "$CONKY_PID") \
    && cafter=$(thread_switches "$CONKY_PID")
  rss1=$(rss_kb "$FX_PID")
  local hwm
  hwm=$(rss_kb "$FX_PID" VmHWM)

  echo "ours:  CPU $(pct $(( t1 - t0 ))) of one core over $duration s; RSS $(( rss0 / 1024 )) MB after ${warmup} s, $(( rss1 / 1024 )) MB at the end (peak $(( hwm / 1024 )) MB)"
  [ -n "$c1" ] && echo "conky: CPU $(pct $(( c1 - c0 ))) of one core over $duration s"
  echo "wake-ups per second by thread (voluntary context switches):"
  join <(sort <<<"$before") <(sort <<<"$after") |
    awk -v s="$duration" '{ n = $5 - $3; tot += n; printf "    %6.2f /s  %s\n", n / s, $2 } END { printf "    %6.2f /s  all threads\n", tot / s }' |
    sort -rn
  if [ -n "$cafter" ]; then
    echo "conky's wake-ups per second:"
    join <(sort <<<"$cbefore") <(sort <<<"$cafter") |
      awk -v s="$duration" '{ n = $5 - $3; tot += n } END { printf "    %6.2f /s  all threads\n", tot / s }'
  fi
  if command -v strace >/dev/null && [ "$strace_s" != 0 ]; then
    echo "GUI thread's wake-ups by source (strace, $strace_s s):"
    timeout "$strace_s" strace -tt -p "$FX_PID" -e trace=ppoll,poll,openat -o "$FX_DIR/strace.log" 2>/dev/null || true
    classify_wakeups "$strace_s" < "$FX_DIR/strace.log"
  fi
  stop_conky
  fixture_stop
}

echo "host: $host, screen ${FX_SCREEN%x*}, settled, warm-up $warmup s, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
  [ "$rounds" -gt 1 ] && echo "--- run $(( r + 1 ))"
  run_once
done
