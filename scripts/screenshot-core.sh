#!/usr/bin/env bash
# Screenshot of the core's monitor window (six gauges) under Xvfb on a
# fixture host. The program shows the Pro dashboard; the core window runs on
# its own from a test build target.
#
#   scripts/screenshot-core.sh [out.png] [host]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
out="${1:-docs/screenshot-core.png}"
fixture_build core_window
export ZANDREL_BIN="${ZANDREL_BIN:-$PWD/${BUILD_DIR:-build}/tests/core_window}"
trap fixture_stop EXIT
fixture_start "${2:-ryzen-radeon}"
sleep 4  # placement, first readings, animation settled
fixture_grab "$out"
echo "wrote $out"
