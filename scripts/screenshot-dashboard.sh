#!/usr/bin/env bash
# Screenshots of the Pro dashboard under Xvfb on the ryzen-radeon fixture
# host, written to docs/: at every size small panels come in (landscape
# 800x480 to 1920x1080, portrait 480x800 and 480x1920), and the 1920x480 bar
# in the nord theme; then the bar on every other recorded host.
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

for size in 800x480 1024x600 1280x400 1280x720 1920x480 1920x1080 480x800 480x1920; do
  shoot "screenshot-dashboard-$size.png" "${size}x24" ""
done
shoot screenshot-dashboard-1920x480-nord.png 1920x480x24 "default_theme: nord
default_theme_migrated: true"
for host in intel-ddr5 intel-ddr5-a2b2 intel-laptop intel-nvidia vm; do
  shoot "screenshot-dashboard-$host.png" 1920x480x24 "" "$host"
done
