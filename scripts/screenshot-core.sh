#!/usr/bin/env bash
# Screenshot of the monitor window under Xvfb on a fixture host.
#
#   scripts/screenshot-core.sh [out.png] [host]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-fixture-host.sh
out="${1:-docs/screenshot-core.png}"
fixture_build
trap fixture_stop EXIT
fixture_start "${2:-ryzen-radeon}"
sleep 4  # placement, first readings, animation settled
fixture_grab "$out"
echo "wrote $out"
