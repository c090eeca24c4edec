#!/usr/bin/env bash
# The keyboard focus in the settings sidebar of the running program, under
# Xvfb on the ryzen-radeon fixture host, in a throw-away home: at 800 x 480,
# in each shipped theme, after Ctrl+, and one Tab (the outline round the
# page's first control, the Monitor list). Keys go to the program through a
# small X client of the build (tests/launcher/open_sidebar).
#
#   scripts/screenshot-focus.sh [out-dir] [tabs]
#       writes focus-<theme>.png for default, nord, carbon and abyss; `tabs`
#       (default 1) is how many times Tab is pressed after Ctrl+,
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
out="${1:-.}"
tabs="${2:-1}"
mkdir -p "$out"
fixture_build open_sidebar
trap fixture_stop EXIT

for theme in default nord carbon abyss; do
  FX_NOTICES_SEEN=1 FX_SCREEN=800x480x24 FX_CONFIG_EXTRA="default_theme: $theme
default_theme_migrated: true" fixture_start ryzen-radeon
  sleep 5  # placement, first readings, the memory inventory
  kill -0 "$FX_PID" 2>/dev/null || { echo "program did not start:"; cat "$FX_DIR/log"; exit 1; }
  DISPLAY="$FX_DISPLAY" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$FX_DIR/run" \
    "${BUILD_DIR:-build}/tests/open_sidebar" "$tabs"
  fixture_grab "$out/focus-$theme.png"
  echo "wrote $out/focus-$theme.png"
  fixture_stop
done
