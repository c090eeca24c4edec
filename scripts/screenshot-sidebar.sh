#!/usr/bin/env bash
# Screenshots of the Pro settings sidebar of the running program under Xvfb
# on the ryzen-radeon fixture host, open on its Settings tab (Ctrl+,), in a
# throw-away home: on the small 800x480 and 1280x400 panels, as a 1920x480
# bar and at 1280x720 in the default theme, at 1280x720 in nord, and nord
# again with the page scrolled down to the Pro sections. Keys go to the program through a small X client of the build
# (tests/launcher/open_sidebar); the page is scrolled as a user scrolls it,
# with the mouse wheel over the labels' column (xdotool).
#
#   scripts/screenshot-sidebar.sh [out-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
out="${1:-docs}"
fixture_build open_sidebar
trap fixture_stop EXIT

nord="default_theme: nord
default_theme_migrated: true"

shoot() {
  local file="$1" screen="$2" extra="$3" notches="${4:-0}"
  FX_NOTICES_SEEN=1 FX_SCREEN="$screen" FX_CONFIG_EXTRA="$extra" fixture_start ryzen-radeon
  sleep 5  # placement, first readings, the memory inventory
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$FX_DIR/run" \
    "${BUILD_DIR:-build}/tests/open_sidebar"
  if [ "$notches" -gt 0 ]; then
    # Wheel notches over the labels (x 700 on the 1280 px screen), never
    # over a control: the page scrolls and no setting changes.
    DISPLAY="$FX_DISPLAY" xdotool mousemove 700 330 click --repeat "$notches" --delay 150 5
    sleep 1
  fi
  fixture_grab "$out/$file"
  echo "wrote $out/$file"
  fixture_stop
}

shoot screenshot-sidebar-pro-800x480.png 800x480x24 ""
shoot screenshot-sidebar-pro-1280x400.png 1280x400x24 ""
shoot screenshot-sidebar-pro-1920x480.png 1920x480x24 ""
shoot screenshot-sidebar-pro-1280x720.png 1280x720x24 ""
shoot screenshot-sidebar-pro-1280x720-nord.png 1280x720x24 "$nord"
shoot screenshot-sidebar-pro-1280x720-nord-sections.png 1280x720x24 "$nord" 6
