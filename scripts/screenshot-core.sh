#!/usr/bin/env bash
# Screenshots of the core's monitor window (six gauges) under Xvfb on a
# fixture host: the window, then the same window with its settings panel open
# (Ctrl+, sent by the build's small X client tests/launcher/open_sidebar).
# The program shows the Pro dashboard; the core window runs on its own from a
# test build target.
#
#   scripts/screenshot-core.sh [out.png] [host] [sidebar-out.png]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
out="${1:-docs/screenshot-core.png}"
sidebar_out="${3:-docs/screenshot-sidebar.png}"
fixture_build core_window open_sidebar
export ZANDREL_BIN="${ZANDREL_BIN:-$PWD/${BUILD_DIR:-build}/tests/core_window}"
trap fixture_stop EXIT
fixture_start "${2:-ryzen-radeon}"
sleep 4  # placement, first readings, animation settled
fixture_grab "$out"
echo "wrote $out"
DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$FX_DIR/run" "${BUILD_DIR:-build}/tests/open_sidebar"
fixture_grab "$sidebar_out"
echo "wrote $sidebar_out"
