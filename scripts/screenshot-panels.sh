#!/usr/bin/env bash
# Screenshots of the Health, History, Benchmark, FPS, Help and Burn-in tabs
# with fixture sessions and settings, under Xvfb, in a throw-away home.
#
#   scripts/screenshot-panels.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs}"
. scripts/lib-fixture-host.sh
fixture_build shoot_panels
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "${BUILD_DIR:-build}/tests/shoot_panels" "$out"
