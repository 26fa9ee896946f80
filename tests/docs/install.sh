#!/bin/sh
# Installs the build into a temporary prefix with cmake --install and runs the installed
# program on the shipped material list in a fresh folder: one complete deck per material,
# nothing on standard output or standard error, exit status 0; the manual is installed too.
# Usage: install.sh <cmake> <build-dir> <examples/materials.txt>
set -eu
cmake=$1 build=$2 materials=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 \
    || { echo "cmake --install failed:"; cat "$tmp/install.log"; exit 1; }
for file in bin/njdeck share/man/man1/njdeck.1; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file"; cat "$tmp/install.log"; exit 1; }
done

mkdir "$tmp/run"
status=0
(cd "$tmp/run" && "$prefix/bin/njdeck" <"$materials" >"$tmp/stdout" 2>"$tmp/stderr") || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$tmp/stderr"; exit 1; }
[ ! -s "$tmp/stdout" ] || { echo "standard output is not empty"; exit 1; }
[ ! -s "$tmp/stderr" ] || { echo "standard error is not empty:"; cat "$tmp/stderr"; exit 1; }

# One deck per material of the list, and no other file.
printf '%s\n' 125 128 1325 2631 4025 425 525 600 825 9228 9237 9437 | sed 's/$/.nji/' \
    | LC_ALL=C sort >"$tmp/want"
(cd "$tmp/run" && ls -A) | LC_ALL=C sort >"$tmp/got"
diff -u "$tmp/want" "$tmp/got" || { echo "the decks differ from one per material"; exit 1; }

# Every deck is complete: CR LF lines ending in stop; the beryllium deck has its three lines.
for deck in "$tmp"/run/*.nji; do
    [ "$(tail -c 6 "$deck" | od -An -c | tr -s ' ')" = " s t o p \r \n" ] \
        || { echo "$deck does not end with stop and CR LF"; exit 1; }
done
grep -q '^8 -890/' "$tmp/run/425.nji" || { echo "425.nji lacks the beryllium lines"; exit 1; }
if grep -q '^8 -890/' "$tmp/run/9228.nji"; then
    echo "9228.nji has the beryllium lines"; exit 1
fi
# 2631 is 26-Fe-56 from JEFF-3.0: the source tag alone does not bring the beryllium lines.
grep -q "^6/$(printf '\r')\$" "$tmp/run/2631.nji" || { echo "2631.nji lacks the line 6/"; exit 1; }
if grep -q '^8 -890/' "$tmp/run/2631.nji"; then
    echo "2631.nji has the beryllium lines"; exit 1
fi
