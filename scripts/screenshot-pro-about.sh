#!/usr/bin/env bash
# Screenshot of the Pro About card of the running program under Xvfb on a
# fixture host: the settings panel is opened with the gear button, then the
# card with its "About" button (positions of the 1280x720 screen).
# Clicks with xdotool.
#
#   scripts/screenshot-pro-about.sh [out.png] [host]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --screenshots
. scripts/lib-fixture-host.sh
out="${1:-docs/screenshot-pro-about.png}"
fixture_build
trap fixture_stop EXIT
FX_SCREEN=1280x720x24 fixture_start "${2:-ryzen-radeon}"
sleep 4  # placement, first readings
DISPLAY="$FX_DISPLAY" xdotool mousemove 1211 24 click 1   # gear: the settings panel
sleep 1.5                                                  # its slide
DISPLAY="$FX_DISPLAY" xdotool mousemove 959 691 click 1   # "About"
sleep 1.5
fixture_grab "$out"
echo "wrote $out"
