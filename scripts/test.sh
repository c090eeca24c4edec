#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the whole test
# suite. BUILD_DIR picks the build folder (default: build); ZANDREL_SANITIZE=ON
# builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# ZANDREL_SANITIZE=thread with ThreadSanitizer (each in a build folder of its
# own); ZANDREL_WERROR=ON makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DZANDREL_SANITIZE="${ZANDREL_SANITIZE:-OFF}" \
  -DZANDREL_WERROR="${ZANDREL_WERROR:-OFF}" -DZANDREL_BUILD_TESTS=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
