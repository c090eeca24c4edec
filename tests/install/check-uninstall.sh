#!/usr/bin/env bash
# Installs the build under a temporary DESTDIR, uninstalls it with
# scripts/uninstall.sh and checks that nothing of the program is left: no
# file, and no folder of its own.
set -euo pipefail
src=$1
build=$2
stage=$(mktemp -d)

# A separate manifest would be nicer, but cmake --install writes it into the
# build folder; keep the build's own one as it was.
saved=""
if [ -f "$build/install_manifest.txt" ]; then
  saved=$(mktemp)
  cp "$build/install_manifest.txt" "$saved"
fi
restore() {
  if [ -n "$saved" ]; then mv "$saved" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
  rm -rf "$stage"
}
trap restore EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /opt/zandrel-check >/dev/null
test -x "$stage/opt/zandrel-check/bin/zandrel-pro" || { echo "install wrote no program" >&2; exit 1; }
count=$(wc -l < "$build/install_manifest.txt")

DESTDIR="$stage" bash "$src/scripts/uninstall.sh" "$build" >/dev/null

left_files=$(find "$stage" -type f -o -type l)
if [ -n "$left_files" ]; then
  echo "files left after uninstall:" >&2
  echo "$left_files" >&2
  exit 1
fi
if [ -e "$stage/opt/zandrel-check/share/zandrel-pro" ]; then
  echo "the data folder is left after uninstall" >&2
  exit 1
fi
echo "installed and removed $count files"
