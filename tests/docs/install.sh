#!/bin/sh
# Installs the build into a temporary prefix with cmake --install and runs the installed
# program on the shipped material list in a fresh folder: one complete deck per material,
# nothing on standard output or standard error, exit status 0; the compressed manual, the
# copyright file and the changelog are installed too.
# Usage: install.sh <cmake> <build-dir> <examples/materials.txt>
set -eu
cmake=$1 build=$2 materials=$3
. "$(dirname "$0")/decks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 \
    || { echo "cmake --install failed:"; cat "$tmp/install.log"; exit 1; }
for file in bin/njdeck share/man/man1/njdeck.1.gz share/doc/njdeck/copyright \
            share/doc/njdeck/changelog.gz; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file"; cat "$tmp/install.log"; exit 1; }
done

run_materials "$prefix/bin/njdeck" "$materials" "$tmp/run"
