#!/bin/bash
# Plants every file the program reads from the user's folders as each kind
# of hostile file (a FIFO, a link to /dev/zero, 100 MB, a folder, mode 000,
# invalid UTF-8, deep nesting) in a private home, one home per kind, and
# starts the real program on each, side by side on an Xvfb of its own
# beside a start on ordinary files: the window must show (within 10 s,
# having spent at most a second of processor time more than the ordinary
# start), the peak memory stay under 250 MB while the record tabs read
# their files, the run end normally when asked, and every file of the
# user's stay where it was (the settings and the hot-spot history that
# cannot be read are kept aside byte for byte). Prints, per kind, when the
# window came, the processor time by then and the peak memory. As root the
# program runs as the user nobody.
#
#   fuzz/hostile-files.sh [KIND,KIND...]
#
# This is the suite's test launcher.hostile_files (tests/launcher/
# tst_hostile_files.cpp), run on its own: BUILD_DIR picks the build
# (default build; a sanitizer build, e.g. BUILD_DIR=build-asan, runs the
# same starts under AddressSanitizer). KIND limits the run to some kinds, by
# the names above. ZANDREL_KEEP_HOMES=1 keeps the homes afterwards.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${BUILD_DIR:-$here/../build}"
[ -f "$build/CMakeCache.txt" ] || {
  echo "no build in $build: configure it with -DZANDREL_BUILD_TESTS=ON first" >&2
  exit 2
}
cmake --build "$build" -j3 --target launcher_tst_hostile_files entry_quit_helper
ZANDREL_HOSTILE_KINDS="${1:-}" QT_QPA_PLATFORM=offscreen "$build/tests/launcher_tst_hostile_files"
