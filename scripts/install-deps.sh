#!/usr/bin/env bash
# Installs the Debian packages needed to build and test Zandrel Pro.
# Idempotent: does nothing (and asks no network) when every package is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6opengl6-dev libgl-dev libglx-dev
  libyaml-cpp-dev libarchive-dev libxcb1-dev
  xvfb xauth mesa-utils libgl1-mesa-dri
  mangohud vulkan-tools mesa-vulkan-drivers
  python3
  desktop-file-utils openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
