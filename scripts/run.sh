#!/usr/bin/env bash
# Installs what the build needs and the tools the running program calls,
# builds the program and starts it. Arguments are passed on (e.g.
# --foreground).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --runtime
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target zandrel-pro
exec "$build/zandrel-pro" "$@"
