#!/bin/sh
# Builds the Debian package with cpack and checks it as Debian's tools do: lintian reports no
# error; it holds the program, the manual compressed with gzip, the copyright file and the
# changelog; and the program unpacked from it with dpkg -x writes the example list's decks.
# Usage: package.sh <cpack> <CPackConfig.cmake> <examples/materials.txt>
set -eu
cpack=$1 config=$2 materials=$3
. "$(dirname "$0")/decks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB --config "$config" -B "$tmp" >"$tmp/cpack.log" 2>&1 \
    || { echo "cpack failed:"; cat "$tmp/cpack.log"; exit 1; }
set -- "$tmp"/*.deb
[ -f "$1" ] || { echo "cpack made no .deb:"; cat "$tmp/cpack.log"; exit 1; }
deb=$1

# lintian exits non-zero on an error; its other tags are shown for the log.
lintian --info "$deb" >"$tmp/lintian.log" 2>&1 \
    || { echo "lintian reports errors on $deb:"; cat "$tmp/lintian.log"; exit 1; }
grep -v 'root privileges' "$tmp/lintian.log" || true

dpkg-deb -c "$deb" >"$tmp/contents"
for file in ./usr/bin/njdeck ./usr/share/man/man1/njdeck.1.gz ./usr/share/doc/njdeck/copyright \
            ./usr/share/doc/njdeck/changelog.gz; do
    grep -q " $file\$" "$tmp/contents" || { echo "$deb lacks $file:"; cat "$tmp/contents"; exit 1; }
done

root="$tmp/root"
dpkg -x "$deb" "$root"
gzip -t "$root/usr/share/man/man1/njdeck.1.gz" || { echo "the manual is not gzip data"; exit 1; }
run_materials "$root/usr/bin/njdeck" "$materials" "$tmp/run"
