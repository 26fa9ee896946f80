#!/bin/sh
# Builds the Debian package with cpack and checks that it holds the program and its manual.
# Usage: package.sh <cpack> <CPackConfig.cmake>
set -eu
cpack=$1 config=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB --config "$config" -B "$tmp" >"$tmp/cpack.log" 2>&1 \
    || { echo "cpack failed:"; cat "$tmp/cpack.log"; exit 1; }
set -- "$tmp"/*.deb
[ -f "$1" ] || { echo "cpack made no .deb:"; cat "$tmp/cpack.log"; exit 1; }

dpkg-deb -c "$1" >"$tmp/contents"
for file in ./usr/bin/njdeck ./usr/share/man/man1/njdeck.1; do
    grep -q " $file\$" "$tmp/contents" || { echo "$1 lacks $file:"; cat "$tmp/contents"; exit 1; }
done
