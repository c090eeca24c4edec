#!/usr/bin/env bash
# Screenshots of the Pro dashboard under Xvfb on the ryzen-radeon fixture
# host, written to docs/: a bar-shaped panel (1920x480), a 1280x720 panel,
# and the bar in the nord theme; then the bar on every other recorded host.
#
#   scripts/screenshot-dashboard.sh [out-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
out="${1:-docs}"
fixture_build
trap fixture_stop EXIT

shoot() {
  local file="$1" screen="$2" extra="$3" host="${4:-ryzen-radeon}"
  FX_NOTICES_SEEN=1 FX_SCREEN="$screen" FX_CONFIG_EXTRA="$extra" fixture_start "$host"
  sleep 5  # placement, first readings, the memory inventory, gauges settled
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  fixture_grab "$out/$file"
  echo "wrote $out/$file"
  fixture_stop
}

shoot screenshot-dashboard-1920x480.png 1920x480x24 ""
shoot screenshot-dashboard-1280x720.png 1280x720x24 ""
shoot screenshot-dashboard-1920x480-nord.png 1920x480x24 "default_theme: nord
default_theme_migrated: true"
for host in intel-ddr5 intel-laptop intel-nvidia vm; do
  shoot "screenshot-dashboard-$host.png" 1920x480x24 "" "$host"
done
