#!/usr/bin/env bash
# Unpacks the NJOY2016 archive into a folder of the project's build tree and, with "program",
# builds the njoy program from it; with "tapes", only puts the two ENDF tapes there. What it
# has made is kept while the archive and this script are unchanged: a stamp holds their
# checksums, and a second call with the same checksums does nothing.
#
# Usage: build_njoy.sh <archive.tar.xz> <folder> program|tapes
# Leaves <folder>/tapes/ (the ENDF tapes) and, for program, <folder>/build/njoy.
set -euo pipefail
archive=$1 folder=$2 what=$3
case $what in
    program | tapes) ;;
    *) echo "njoy: build_njoy.sh: say program or tapes, not '$what'" >&2; exit 2 ;;
esac

mkdir -p "$folder"
# Two build trees (the presets) may get here at once; one does the work.
exec 9>"$folder/lock"
flock 9

# A program build has the tapes too.
key=$(sha256sum "$archive" "$0" | awk '{print $1}' | paste -sd' ')
for made in "$what" program; do
    if [ -f "$folder/$made.stamp" ] && [ "$(cat "$folder/$made.stamp")" = "$key" ]; then
        echo "$key" >"$folder/$what.stamp"
        exit 0
    fi
done
rm -f "$folder/program.stamp" "$folder/tapes.stamp"

start=$SECONDS
echo "njoy: unpacking $(basename "$archive") into $folder"
rm -rf "$folder/source" "$folder/tapes" "$folder/build"
mkdir -p "$folder/source"
tar -xJf "$archive" -C "$folder/source" --strip-components=1
mv "$folder/source/tapes" "$folder/tapes"
if [ "$what" = tapes ]; then
    echo "$key" >"$folder/tapes.stamp"
    exit 0
fi

jobs=$(nproc 2>/dev/null || echo 2)
log=$folder/build.log
echo "njoy: configuring NJOY2016 (cmake, Fortran); the whole output goes to $log"
if ! cmake -S "$folder/source" -B "$folder/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        >"$log" 2>&1; then
    cat "$log"
    echo "njoy: configuring NJOY2016 failed (it needs gfortran and python3: bash .ci/setup njoy)"
    exit 1
fi
echo "njoy: compiling NJOY2016 with $jobs jobs, about 1.5 CPU-minutes; one line per step:"
if ! cmake --build "$folder/build" -j "$jobs" 2>&1 | tee -a "$log" \
        | { grep --line-buffered '^\[' || true; }; then
    tail -n 40 "$log"
    echo "njoy: building NJOY2016 failed; the whole output is in $log"
    exit 1
fi
[ -x "$folder/build/njoy" ] || { echo "njoy: the build left no $folder/build/njoy"; exit 1; }
echo "njoy: built $folder/build/njoy in $((SECONDS - start)) s"
echo "$key" >"$folder/program.stamp"
