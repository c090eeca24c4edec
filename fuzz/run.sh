#!/bin/bash
# Runs fuzz targets built with -DZANDREL_FUZZ=ON.
#
#   fuzz/run.sh TARGET [SECONDS] [libFuzzer options...]
#   fuzz/run.sh all [SECONDS]          every target in turn
#
# TARGET is the part after "fuzz_" (config, tar_extract, ...). New inputs go
# to $WORK_DIR/TARGET/corpus (default build-fuzz/fuzz-work), seeded from
# fuzz/corpus/TARGET; a crash, leak, time-out (over 1 s) or memory overrun
# (over 1024 MB) is written to $WORK_DIR/TARGET/ and ends the run with a
# non-zero status. The last lines printed are libFuzzer's figures.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${BUILD_DIR:-$here/../build-fuzz}"
work="${WORK_DIR:-$build/fuzz-work}"

usage() {
  echo "usage: $0 TARGET|all [SECONDS] [libFuzzer options...]" >&2
  echo "targets: $(cd "$here" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//' | tr '\n' ' ')" >&2
  exit 2
}

run_one() {
  local target="$1" seconds="$2"
  shift 2
  local exe="$build/fuzz/fuzz_$target"
  [ -x "$exe" ] || { echo "$exe is missing: build with -DZANDREL_FUZZ=ON first" >&2; exit 2; }
  mkdir -p "$work/$target/corpus"
  local dict=()
  [ -f "$here/dict/$target.dict" ] && dict=("-dict=$here/dict/$target.dict")
  echo "== fuzz_$target for ${seconds}s"
  # -close_fd_mask=2: the code under test writes diagnostics to standard
  # error; libFuzzer and the sanitizers keep a copy of it for their reports.
  "$exe" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=1024 -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$work/$target/" "${dict[@]}" "$@" \
    "$work/$target/corpus" "$here/corpus/$target"
}

[ $# -ge 1 ] || usage
target="$1"
seconds="${2:-300}"
shift $(( $# >= 2 ? 2 : 1 ))
if [ "$target" = all ]; then
  for src in "$here"/fuzz_*.cpp; do
    name="$(basename "$src" .cpp)"
    run_one "${name#fuzz_}" "$seconds" "$@"
  done
else
  [ -f "$here/fuzz_$target.cpp" ] || usage
  run_one "$target" "$seconds" "$@"
fi
