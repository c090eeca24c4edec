#!/usr/bin/env bash
# Removes what `cmake --install` wrote: every file listed in the build's
# install_manifest.txt, under $DESTDIR when the install used one, then the
# program's own data folder (<prefix>/share/zandrel-pro) with the folders the
# install made in it. Shared folders (bin, the icon theme) stay.
#
#   sudo bash scripts/uninstall.sh [build-dir]
#   DESTDIR=/tmp/stage bash scripts/uninstall.sh build
set -euo pipefail

build=${1:-build}
manifest="$build/install_manifest.txt"
if [ ! -f "$manifest" ]; then
  echo "No $manifest: run this with the build folder that was installed." >&2
  exit 1
fi
dest=${DESTDIR:-}
dest=${dest%/}

data_dir=""
while IFS= read -r f || [ -n "$f" ]; do  # the manifest has no final newline
  [ -n "$f" ] || continue
  case "$f" in
    /*) ;;
    *) echo "Skipping a path that is not absolute: $f" >&2; continue ;;
  esac
  rm -f -- "$dest$f"
  case "$f" in
    */share/zandrel-pro/*) data_dir="${f%%/share/zandrel-pro/*}/share/zandrel-pro" ;;
  esac
done < "$manifest"

if [ -n "$data_dir" ] && [ -d "$dest$data_dir" ]; then
  # Only folders left empty go; anything someone put there stays.
  find "$dest$data_dir" -depth -type d -empty -delete
fi
echo "Removed the files listed in $manifest${dest:+ under $dest}."
