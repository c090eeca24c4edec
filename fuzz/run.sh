#!/bin/bash
# Builds the fuzz targets in a build folder of their own and runs them.
#
#   fuzz/run.sh [-n] [-p N] TARGET|all [SECONDS] [libFuzzer options...]
#
#   TARGET   the part after "fuzz_" (config, tar_extract, ...); "all" runs
#            every target
#   SECONDS  how long each target runs (default 300)
#   -n       do not configure or build first (use the targets as they are)
#   -p N     with "all": run N targets at once (1 to 3, default 1)
#
# The build folder is $BUILD_DIR (default build-fuzz beside fuzz/, git-ignored),
# configured with clang ($CC/$CXX, default clang-14/clang++-14) and
# -DZANDREL_FUZZ=ON when it holds no build yet, then brought up to date with
# cmake --build -j3.
#
# New inputs go to $WORK_DIR/TARGET/corpus (default $BUILD_DIR/fuzz-work),
# seeded from fuzz/corpus/TARGET, which the runs never write to. A crash, a
# leak, a sanitizer report, a failed check, an input that takes over a second
# or one that needs over 1024 MB stops that target and is saved as
# $WORK_DIR/TARGET/crash-* (leak-*, timeout-*, oom-*). Each target's output
# is kept in $WORK_DIR/TARGET/run.log; a summary line per target ends the
# run. The status is non-zero when any target saved such an input.
#
# tar_extract unpacks the fuzzed packages: run as root, it drops to the user
# nobody (setpriv), as the program itself never unpacks as root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${BUILD_DIR:-$here/../build-fuzz}"
work="${WORK_DIR:-$build/fuzz-work}"

usage() {
  echo "usage: $0 [-n] [-p N] TARGET|all [SECONDS] [libFuzzer options...]" >&2
  echo "targets: $(cd "$here" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//' | tr '\n' ' ')" >&2
  exit 2
}

do_build=1
parallel=1
while getopts "np:" opt; do
  case "$opt" in
    n) do_build=0 ;;
    p) parallel="$OPTARG" ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
case "$parallel" in 1|2|3) ;; *) echo "-p takes 1, 2 or 3" >&2; exit 2 ;; esac
target="$1"
seconds="${2:-300}"
shift $(( $# >= 2 ? 2 : 1 ))
[[ "$seconds" =~ ^[0-9]+$ ]] || usage

targets=()
if [ "$target" = all ]; then
  for src in "$here"/fuzz_*.cpp; do
    name="$(basename "$src" .cpp)"
    targets+=("${name#fuzz_}")
  done
else
  [ -f "$here/fuzz_$target.cpp" ] || usage
  targets=("$target")
fi

if [ "$do_build" = 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC="${CC:-clang-14}" CXX="${CXX:-clang++-14}" \
      cmake -S "$here/.." -B "$build" -G Ninja -DZANDREL_FUZZ=ON -DZANDREL_BUILD_TESTS=OFF
  fi
  cmake --build "$build" -j3
fi
mkdir -p "$work"
# Stack traces name functions and lines when the sanitizers find the
# symbolizer; clang-14 on Debian keeps it out of PATH.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && ! command -v llvm-symbolizer >/dev/null \
   && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
build="$(cd "$build" && pwd)"
work="$(cd "$work" && pwd)"

# Runs one target; its output goes to $work/TARGET/run.log, and also to the
# terminal when $2 is "tee".
run_one() {
  local t="$1" show="$2"
  shift 2
  local exe="$build/fuzz/fuzz_$t" dir="$work/$t"
  [ -x "$exe" ] || { echo "$exe is missing: build with -DZANDREL_FUZZ=ON first" >&2; return 2; }
  mkdir -p "$dir/corpus"
  rm -f "$dir/run.rc"
  local dict=() as=() opts=()
  [ -f "$here/dict/$t.dict" ] && dict=("-dict=$here/dict/$t.dict")
  # Options of the target's own (the input size its files reach), before
  # the caller's, which win.
  [ -f "$here/options/$t" ] && read -r -a opts < "$here/options/$t"
  if [ "$t" = tar_extract ] && [ "$(id -u)" = 0 ]; then
    chown -R nobody: "$dir"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  # -close_fd_mask=2: the code under test writes diagnostics to standard
  # error; libFuzzer and the sanitizers keep a copy of it for their reports.
  local cmd=("${as[@]}" "$exe" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=1024 -close_fd_mask=2
             -print_final_stats=1 -artifact_prefix="$dir/" "${dict[@]}" "${opts[@]}" "$@" "$dir/corpus" "$here/corpus/$t")
  local rc
  echo "== fuzz_$t for ${seconds}s" >&2
  set +e
  if [ "$show" = tee ]; then
    (cd "$dir" && "${cmd[@]}") 2>&1 | tee "$dir/run.log"
    rc=${PIPESTATUS[0]}
  else
    (cd "$dir" && "${cmd[@]}") > "$dir/run.log" 2>&1
    rc=$?
  fi
  set -e
  echo "$rc" > "$dir/run.rc"
  return 0
}

# One line per target from its log: run time, executions, exec/s, cov, ft
# and what came of it.
summary() {
  local t="$1" dir="$work/$1"
  local log="$dir/run.log" rc
  rc="$(cat "$dir/run.rc" 2>/dev/null || echo '?')"
  local done_line last execs rate
  done_line="$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)"
  last="$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  local cov ft
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  local outcome="no finding"
  if [ "$rc" != 0 ]; then
    local found
    found="$(cd "$dir" && ls -1 crash-* leak-* timeout-* oom-* slow-unit-* 2>/dev/null | tr '\n' ' ' || true)"
    outcome="status $rc ${found:-(no input saved)}"
  fi
  printf '%-13s %s | execs %s | exec/s %s | cov %s ft %s | %s\n' "$t" "${done_line:-no Done line}" \
    "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$outcome"
}

if [ "${#targets[@]}" = 1 ] || [ "$parallel" = 1 ]; then
  for t in "${targets[@]}"; do
    run_one "$t" tee "$@"
  done
else
  running=0
  for t in "${targets[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    run_one "$t" quiet "$@" &
    running=$((running + 1))
  done
  wait
fi

echo "== summary (logs in $work/TARGET/run.log)"
status=0
for t in "${targets[@]}"; do
  summary "$t"
  [ "$(cat "$work/$t/run.rc" 2>/dev/null)" = 0 ] || status=1
done
exit "$status"
