#!/usr/bin/env bash
# Runs the whole test suite while the machine is loaded, to check that no
# test's verdict depends on the machine's speed. The load is busy loops (by
# default 8 per core) or, with --build, a second build of the project in a
# scratch folder beside the suite. The suite runs as scripts/test.sh runs it
# (ctest -j $(nproc)) in an already built folder; the load ends when the
# script ends, however it ends.
#
#   scripts/test-under-load.sh [--loops N] [--build] [--runs N] [--pin CPUS] [-- ctest args...]
#
#   --loops N   N busy loops (default: 8 x nproc; 0 for none)
#   --build     a second build of this checkout at -j $(nproc) in place of the loops;
#               it starts again from a clean folder whenever it finishes
#   --runs N    run the suite N times (default 1); the script fails if any run fails
#   --pin CPUS  pin the suite and the load to these CPUs (taskset list, e.g. 0,1),
#               to starve the tests harder than the core count allows
# BUILD_DIR picks the build folder to test (default: build); it must be built.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
build="${BUILD_DIR:-build}"
loops=$((8 * $(nproc)))
second_build=0
runs=1
pin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --loops) loops="$2"; shift 2 ;;
    --build) second_build=1; shift ;;
    --runs) runs="$2"; shift 2 ;;
    --pin) pin="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "$build is not a built test folder (bash scripts/test.sh builds it)" >&2; exit 2; }

pinned=()
[ -n "$pin" ] && pinned=(taskset -c "$pin")
load_pgid=""
scratch=""
stop_load() {
  if [ -n "$load_pgid" ]; then
    kill -TERM -- "-$load_pgid" 2>/dev/null || true
    sleep 1
    kill -KILL -- "-$load_pgid" 2>/dev/null || true
    load_pgid=""
  fi
  if [ -n "$scratch" ]; then
    rm -rf "$scratch"
    scratch=""
  fi
}
trap stop_load EXIT
trap 'exit 130' INT TERM HUP

# The load runs in a process group of its own, so that one signal ends all of it.
if [ "$second_build" = 1 ]; then
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/zandrel-loadbuild-XXXXXX")"
  git clone -q --no-hardlinks "$src" "$scratch/src"
  echo "load: a second build of this checkout at -j $(nproc) in $scratch"
  setsid "${pinned[@]}" bash -c '
    cd "$1"
    while :; do
      rm -rf build
      cmake -S src -B build -G Ninja -DZANDREL_BUILD_TESTS=ON >/dev/null 2>&1 || exit 1
      cmake --build build -j "$(nproc)" >/dev/null 2>&1 || true
    done' load "$scratch" &
  load_pgid=$!
elif [ "$loops" -gt 0 ]; then
  echo "load: $loops busy loops${pin:+ on CPUs $pin}"
  setsid "${pinned[@]}" bash -c 'for _ in $(seq "$1"); do (while :; do :; done) & done; wait' load "$loops" &
  load_pgid=$!
fi
sleep 2  # let the load start

failed=0
for run in $(seq "$runs"); do
  echo "run $run of $runs: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  start=$(date +%s)
  if "${pinned[@]}" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"; then
    echo "run $run of $runs: passed in $(( $(date +%s) - start )) s"
  else
    echo "run $run of $runs: FAILED after $(( $(date +%s) - start )) s"
    failed=$((failed + 1))
  fi
done
echo "$((runs - failed)) of $runs runs passed"
[ "$failed" -eq 0 ]
