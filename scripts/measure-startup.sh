#!/usr/bin/env bash
# How long the Pro dashboard takes to start on a fixture host under Xvfb
# (1920x480 unless FX_SCREEN says otherwise), from the exec of the program:
# when its window first showed, when it covered the whole screen (full-size
# content) and when the screen became final (every gauge and line at its
# first value and every glide at rest; the host's values do not change).
# build/tests/startup_watch follows the windows and their drawing (the X
# DAMAGE extension) for WATCH seconds (default 4) while the program starts. RUNS (default 5) starts per
# host; the figures of each start and their median are printed. NO_BUILD=1
# builds nothing: the program and startup_watch of the build folder as they
# are.
#
#   scripts/measure-startup.sh [host...]     (default: every fixture host)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
[ "${NO_BUILD:-0}" = 1 ] || fixture_build startup_watch
export FX_SCREEN="${FX_SCREEN:-1920x480x24}"
export FX_NOTICES_SEEN=1
runs="${RUNS:-5}"
watch="${WATCH:-4}"
build="${BUILD_DIR:-build}"
[ -x "$build/tests/startup_watch" ] || { echo "no $build/tests/startup_watch (NO_BUILD=1 builds nothing)" >&2; exit 1; }
trap fixture_stop EXIT
hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=(ryzen-radeon intel-nvidia intel-laptop)

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }

echo "screen ${FX_SCREEN%x*}, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); ms after exec"
for host in "${hosts[@]}"; do
  shown=() full=() final=()
  for ((i = 0; i < runs; i++)); do
    # The display and the home first (a program that exits at once), then
    # the watcher, then the program itself.
    ZANDREL_BIN=/bin/true fixture_start "$host"
    DISPLAY="$FX_DISPLAY" "$build/tests/startup_watch" "$watch" "$FX_DIR/ready" "$FX_DIR/t0" \
      > "$FX_DIR/watch.txt" 2>/dev/null &
    watcher=$!
    wait_for "[ -e '$FX_DIR/ready' ]" 100
    date +%s%N > "$FX_DIR/t0"
    fixture_launch --foreground
    wait "$watcher"
    s=$(awk '$1 == "first_shown" {print $2}' "$FX_DIR/watch.txt")
    f=$(awk '$1 == "full_size" {print $2}' "$FX_DIR/watch.txt")
    z=$(awk '$1 == "final" {print $2}' "$FX_DIR/watch.txt")
    # A drawing well after the full-size one: where it went.
    late=""
    [ "$z" -gt $(( f + 100 )) ] 2>/dev/null &&
      late=" (last drawing at $(awk '$1 == "final_area" {printf "%d,%d %dx%d", $2, $3, $4, $5}' "$FX_DIR/watch.txt"))"
    printf '%-13s run %d: first shown %5s, full-size content %5s, final %5s%s\n' "$host" $(( i + 1 )) "$s" "$f" "$z" "$late"
    shown+=("$s") full+=("$f") final+=("$z")
    fixture_stop
  done
  printf '%-13s median: first shown %5s, full-size content %5s, final %5s\n' "$host" \
    "$(printf '%s\n' "${shown[@]}" | median)" "$(printf '%s\n' "${full[@]}" | median)" \
    "$(printf '%s\n' "${final[@]}" | median)"
done
