#!/usr/bin/env bash
# Installs the Debian packages that Zandrel Pro needs.
#
#   scripts/install-deps.sh                  the build and the tests
#   scripts/install-deps.sh --runtime        also the tools the running program calls
#   scripts/install-deps.sh --screenshots    also what the screenshot scripts drive it with
#
# Idempotent: does nothing (and asks no network) when every package is present.
set -euo pipefail

# The build, and the tests: Xvfb for the OpenGL and screenshot runs, MangoHud
# for the package the build makes and its Vulkan test, desktop-file-validate,
# openssl for the update check's certificates, python3 for a lock holder that
# changes its command line, xcb's DAMAGE extension for the recorder of
# measure-cpu.sh --floor, xdotool for the test that wheels over the settings
# panel as a user's mouse does. linux-libc-dev gives the kernel's i2c-dev and
# ELF headers the SMBus access and the stack dumps build on.
PACKAGES=(
  build-essential cmake ninja-build pkg-config linux-libc-dev
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6opengl6-dev libgl-dev libglx-dev
  libyaml-cpp-dev libarchive-dev libxcb1-dev libxcb-damage0-dev
  xvfb xauth libgl1-mesa-dri xdotool
  mangohud vulkan-tools mesa-vulkan-drivers
  python3
  desktop-file-utils openssl
)

# What the running program calls; each is optional to it (a missing tool
# loses only its feature).
RUNTIME=(
  wmctrl                  # keeps the panel window out of the taskbar and pager
  dmidecode               # the memory modules of the RAM panel
  pciutils                # lspci: GPU names in the FPS tab
  vulkan-tools            # vulkaninfo: GPU names in the FPS tab
  psmisc                  # fuser: who holds an instance lock
  xdg-utils               # xdg-open, xdg-mime: opening links
  libglib2.0-bin          # gio open: opening links
  desktop-file-utils      # update-desktop-database after writing desktop entries
  gtk-update-icon-cache   # the icon cache after installing the icon
  kmod                    # modprobe, modinfo: fan-sensor drivers
  udev                    # udevadm: the access rules for power and memory sensors
  pkexec                  # the few steps that need root, each after asking
  pulseaudio-utils        # paplay: the alarm sound
  systemd                 # journalctl: the crash box's look at the kernel log
)

# The screenshot scripts grab the screen with Qt (tests/zandrel/grab_screen);
# the Pro About one clicks its way to the card (with xdotool, which the tests
# need as well).
SCREENSHOTS=(
  xdotool
)

wanted=("${PACKAGES[@]}")
for arg in "$@"; do
  case "$arg" in
    --runtime) wanted+=("${RUNTIME[@]}") ;;
    --screenshots) wanted+=("${SCREENSHOTS[@]}") ;;
    *) echo "usage: $0 [--runtime] [--screenshots]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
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
