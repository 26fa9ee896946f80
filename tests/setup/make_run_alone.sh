#!/bin/sh
# make run, as the README writes it, in a fresh copy of the sources inside a private mount
# namespace where GoogleTest, GoogleMock, Google Benchmark, clang-tidy and cppcheck are
# hidden: it installs nothing, builds the program and writes the example decks into out/.
# Needs root for the namespace; exits 77 (skipped) without it.
# Usage: make_run_alone.sh <source-dir>
set -eu
source=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fresh_copy.sh"
. "$here/../docs/decks.sh"

if [ "$(id -u)" != 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "skipped: a private mount namespace needs root"
    exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fresh_copy "$source" "$tmp/copy"
# Stand-ins that only log, so that any install attempt shows and fails.
stand_ins "$tmp/bin"
log="$tmp/setup.log"
: >"$log"

multiarch=$(gcc -dumpmachine)
status=0
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$tmp/bin:$PATH" LOG="$log" HIDE="" FAKE_UID=0 SUDO_N=no APT_STATUS=1 \
    STOP_AT_CMAKE=no COPY="$tmp/copy" MULTIARCH="$multiarch" \
    unshare --mount --propagation private sh -eu -c '
        for dir in /usr/include/gtest /usr/include/gmock /usr/include/benchmark \
                   /usr/lib/$MULTIARCH/cmake/GTest /usr/lib/$MULTIARCH/cmake/benchmark \
                   /usr/src/googletest; do
            if [ -d "$dir" ]; then mount -t tmpfs none "$dir"; fi
        done
        for tool in clang-tidy cppcheck; do
            if path=$(command -v "$tool"); then mount --bind /dev/null "$(readlink -f "$path")"; fi
        done
        cd "$COPY" && make run JOBS=4
    ' </dev/null >"$tmp/make.out" 2>&1 || status=$?

[ "$status" -eq 0 ] || { echo "make run exited $status:"; cat "$tmp/make.out"; exit 1; }
[ ! -s "$log" ] || { echo "make run tried to install:"; cat "$log"; exit 1; }
check_decks "$tmp/copy/out"
