#!/usr/bin/env bash
# Screenshot of a warning and a critical alert pop-up over the running
# program, under Xvfb on a fixture host, in a throw-away home.
#
#   scripts/screenshot-alerts.sh [out.png] [host]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
out="${1:-docs/screenshot-alerts.png}"
fixture_build shoot_alerts
trap fixture_stop EXIT
fixture_start "${2:-ryzen-radeon}"
sleep 4  # placement, first readings, animation settled
env DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb "${BUILD_DIR:-build}/tests/shoot_alerts" "$out"
