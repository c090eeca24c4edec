#!/usr/bin/env bash
# Installs what the build needs, builds the program and starts it. Arguments
# are passed on (e.g. --foreground).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target zandrel-pro
exec "$build/zandrel-pro" "$@"
