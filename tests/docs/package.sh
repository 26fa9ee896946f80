#!/bin/sh
# Builds the Debian package as `make package` does, from a release build of the sources made
# with the compilers of the build under test, and checks it as Debian's tools do: the release
# build is compiled and linked with every hardening flag of dpkg-buildflags (where dpkg-dev is
# installed); lintian's pedantic run reports no tag but the allowed ones below; the program
# is stripped and keeps its build id; the package holds the program, the manual compressed
# with gzip, the copyright file and the changelog; and the program unpacked from it with
# dpkg -x writes the example list's decks.
# Usage: package.sh <cmake> <cpack> <source-dir> <C compiler> <C++ compiler>
set -eu
cmake=$1 cpack=$2 source=$3 cc=$4 cxx=$5
. "$(dirname "$0")/decks.sh"

# The tags lintian may report, each with the reason it stays.
# - hardening-no-fortify-functions (information): the program is compiled with
#   _FORTIFY_SOURCE, but none of its calls needs a checked variant (__read_chk, ...): each
#   one is either proven within bounds at compile time or writes to a buffer whose size the
#   compiler cannot see (reading standard input into the caller's buffer). The unchecked
#   calls that lintian counts come from those and from the C++ runtime linked in statically
#   (sprintf and strncpy in its floating-point formatting), which Debian builds without it.
#   lintian's own description of the tag says it has false positives.
# - spelling-error-in-binary, only for a "word" that is not in the program's read-only data:
#   lintian reads the whole file as strings, so a few bytes of machine code can look like a
#   misspelt word (wtH for with); a misspelling in one of the program's own texts still fails.
allowed_tags="hardening-no-fortify-functions"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build="$tmp/build"

{ "$cmake" -S "$source" --preset release -B "$build" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" &&
  "$cmake" --build "$build"; } >"$tmp/build.log" 2>&1 \
    || { echo "the release build failed:"; cat "$tmp/build.log"; exit 1; }

# Every compile command of the program and its link command carry Debian's hardening flags.
# Left out of the comparison: debugging information, the optimisation level and the path
# maps (-g, -O2, -ffile-prefix-map), which are the build type's own, and -Wdate-time, a
# warning for reproducible builds.
if command -v dpkg-buildflags >/dev/null; then
    debian_flags() {
        DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | tr ' ' '\n' \
            | grep -Ev '^(-g|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*|-Wdate-time|)$'
    }
    ninja -C "$build" -t commands src/njdeck >"$tmp/commands"
    grep -e ' -c ' "$tmp/commands" >"$tmp/compiles"
    tail -n 1 "$tmp/commands" >"$tmp/link"
    # Prints each flag of the list (standard input) that some commands of the file lack: how
    # many of them, and the first.
    lacking() {
        while read -r flag; do
            count=0 first=
            while read -r line; do
                case " $line " in
                    *" $flag "*) ;;
                    *) count=$((count + 1)); [ -n "$first" ] || first=$line ;;
                esac
            done <"$1"
            [ "$count" -eq 0 ] || printf '%s: lacking in %d of %d commands, first in\n  %s\n' \
                "$flag" "$count" "$(wc -l <"$1")" "$first"
        done
    }
    { debian_flags CPPFLAGS; debian_flags CXXFLAGS; } | lacking "$tmp/compiles" >"$tmp/lacking"
    debian_flags LDFLAGS | lacking "$tmp/link" >>"$tmp/lacking"
    [ ! -s "$tmp/lacking" ] \
        || { echo "the release build lacks hardening flags of dpkg-buildflags:"; cat "$tmp/lacking"; exit 1; }
else
    echo "dpkg-buildflags is not installed (package dpkg-dev): the flags are not compared"
fi

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 \
    || { echo "cpack failed:"; cat "$tmp/cpack.log"; exit 1; }
set -- "$tmp"/package/*.deb
[ -f "$1" ] || { echo "cpack made no .deb:"; cat "$tmp/cpack.log"; exit 1; }
deb=$1

# lintian exits non-zero on an error; a tag of any level not allowed above fails too.
lintian -I --pedantic "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" \
    || { echo "lintian fails $deb:"; cat "$tmp/lintian.log" "$tmp/lintian.err"; exit 1; }
dpkg-deb -x "$deb" "$tmp/unpacked"
objcopy -O binary --only-section=.rodata "$tmp/unpacked/usr/bin/njdeck" "$tmp/rodata"
strings -a "$tmp/rodata" >"$tmp/texts"
# A spelling tag for bytes outside the program's texts is left out of the tags checked.
awk -F': ' '/^[A-Z]: / {split($3, tag, " "); print tag[1], tag[2]}' "$tmp/lintian.log" |
    while read -r tag word; do
        if [ "$tag" = spelling-error-in-binary ] && ! grep -qwF -- "$word" "$tmp/texts"; then
            continue
        fi
        echo "$tag"
    done | sort -u >"$tmp/tags"
unexpected=$(printf '%s\n' $allowed_tags | grep -vxF -f - "$tmp/tags" || true)
[ -z "$unexpected" ] \
    || { echo "lintian reports tags that are not allowed:" $unexpected; cat "$tmp/lintian.log"; exit 1; }
cat "$tmp/lintian.log"

dpkg-deb -c "$deb" >"$tmp/contents"
for file in ./usr/bin/njdeck ./usr/share/man/man1/njdeck.1.gz ./usr/share/doc/njdeck/copyright \
            ./usr/share/doc/njdeck/changelog.gz; do
    grep -q " $file\$" "$tmp/contents" || { echo "$deb lacks $file:"; cat "$tmp/contents"; exit 1; }
done

root="$tmp/root"
dpkg -x "$deb" "$root"
gzip -t "$root/usr/share/man/man1/njdeck.1.gz" || { echo "the manual is not gzip data"; exit 1; }
program=$(file -b "$root/usr/bin/njdeck")
case $program in
    *"BuildID["*", stripped"*) ;;
    *) echo "the packaged program is not stripped with its build id kept: $program"; exit 1 ;;
esac
run_materials "$root/usr/bin/njdeck" "$source/examples/materials.txt" "$tmp/run"
