#!/bin/sh
# The README's two commands, make run and make test, run in a fresh copy of the sources with
# stand-ins for dpkg-query, id, sudo, apt-get and cmake: with a package hidden from dpkg the
# set-up step installs exactly that package (with apt-get as root, sudo apt-get otherwise)
# and make goes on to the build; where it cannot install, it stops with one line naming the
# packages and the command; with everything present it installs and asks for nothing.
# Usage: setup_step.sh <source-dir>
set -eu
source=$1
. "$(dirname "$0")/fresh_copy.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fresh_copy "$source" "$tmp/copy"
stand_ins "$tmp/bin"
failures=0

# One row: name, make target, hidden packages, uid, sudo -n works, apt-get status, then the
# expected stand-in log (lines joined by |) and the expected last line of standard error
# before make's own error line ("" for none to check).
row() {
    name=$1 target=$2 hide=$3 uid=$4 sudo_n=$5 apt_status=$6 want_log=$7 want_last=$8
    log="$tmp/$name.log"
    : >"$log"
    status=0
    (cd "$tmp/copy" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$tmp/bin:$PATH" LOG="$log" HIDE="$hide" FAKE_UID="$uid" \
        SUDO_N="$sudo_n" APT_STATUS="$apt_status" STOP_AT_CMAKE=yes \
        make "$target" </dev/null >"$tmp/$name.out" 2>"$tmp/$name.err") || status=$?
    got_log=$(paste -sd'|' "$log")
    if [ "$got_log" != "$want_log" ]; then
        echo "FAIL $name: the set-up step called"
        echo "  got:  $got_log"
        echo "  want: $want_log"
        failures=$((failures + 1))
    fi
    # make always stops: at the stand-in cmake, or at the set-up step itself.
    [ "$status" -ne 0 ] || { echo "FAIL $name: make exited 0"; failures=$((failures + 1)); }
    if [ -n "$want_last" ] &&
       [ "$(grep -Ev '^make(\[[0-9]+\])?: \*\*\*' "$tmp/$name.err" | tail -n 1)" != "$want_last" ]; then
        echo "FAIL $name: the last line of standard error is not: $want_last"
        cat "$tmp/$name.err"
        failures=$((failures + 1))
    fi
}

# Everything present: nothing installed, nothing asked, the build begins.
row run_all_present run "" 0 no 1 "cmake --preset release" ""
row test_all_present test "" 1000 no 1 "cmake --preset debug" ""
# make run needs no test package, even when one is missing.
row run_without_gtest run "libgtest-dev" 1000 no 1 "cmake --preset release" ""
# Missing and installable: exactly the missing packages, then the build.
row run_root_installs run "ninja-build" 0 no 0 \
    "apt-get update -q|apt-get install -y -q ninja-build|cmake --preset release" ""
row test_sudo_installs test "libgtest-dev cppcheck" 1000 yes 0 \
    "sudo -n true|sudo apt-get update -q|apt-get update -q|sudo apt-get install -y -q libgtest-dev cppcheck|apt-get install -y -q libgtest-dev cppcheck|cmake --preset debug" ""
# Missing and not installable: one line, and make stops before the build.
missing_line="setup: missing packages: libgtest-dev clang-tidy; install them with: sudo apt-get install libgtest-dev clang-tidy"
row test_no_sudo test "libgtest-dev clang-tidy" 1000 no 1 "sudo -n true" "$missing_line"
row test_apt_fails test "libgtest-dev clang-tidy" 0 no 100 \
    "apt-get update -q|apt-get install -y -q libgtest-dev clang-tidy" "$missing_line"

[ "$failures" -eq 0 ]
