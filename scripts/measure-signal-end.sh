#!/usr/bin/env bash
# How long the program takes to end when SIGTERM comes at a random moment of
# its start, on a machine loaded to LOAD_FACTOR (default 8) busy loops per
# CPU: build/tests/bench_signal_end runs STARTS (default 50) starts, AT_ONCE
# (default 4) at a time, each signalled 0-LATEST_MS (default 3000) ms after
# it took its Pro lock, and prints per start the time from the signal to the
# end, the status and whether the session was stored, then min / median /
# max. Every start must end cleanly (status 0, the session stored when a
# reading was taken, the tombstone gone); the script's status is the number
# of starts that did not. The busy loops end with the script.
#
#   scripts/measure-signal-end.sh [program]  (default: the build's; LOAD_FACTOR=0: an unloaded run)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
bash scripts/install-deps.sh
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DZANDREL_BUILD_TESTS=ON
cmake --build "$build" --target zandrel-pro bench_signal_end

loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
trap stop_loops EXIT
for ((i = 0; i < ${LOAD_FACTOR:-8} * $(nproc); i++)); do
  sh -c 'while :; do :; done' &
  loops+=("$!")
done
sleep 5  # the load average follows
echo "${#loops[@]} busy loops; load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build/tests/bench_signal_end" "${STARTS:-50}" "${AT_ONCE:-4}" "${LATEST_MS:-3000}" "$@" || status=$?
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
