#!/bin/sh
# The README's set-up and usage hold as written: its apt-get line installs the packages that
# .ci/setup lists for make test; and its first usage example, run as written from the top of
# a copy of the sources with the program installed under ~/.local as the README says
# (a temporary HOME here) and ~/.local/bin on the PATH, writes the example list's decks.
# Usage: readme.sh <cmake> <build-dir> <README.md> <source-dir>
set -eu
cmake=$1 build=$2 readme=$3 source=$4
. "$(dirname "$0")/decks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

want="sudo apt-get install $(bash "$source/.ci/setup" --list test)"
grep -qxF -- "$want" "$readme" \
    || { echo "README.md does not hold the package line of .ci/setup:"; echo "$want"; exit 1; }

# The command line as the README shows it is every form of --help's usage lines.
"$build/src/njdeck" --help | awk '/^Usage: / {sub(/^Usage: /, ""); print; inside = 1; next}
                                 inside && /^       njdeck/ {sub(/^ +/, ""); print; next}
                                 {inside = 0}' >"$tmp/usage.help"
awk '/^The command line, as `njdeck --help` shows it:$/ {found = 1; next}
     found && /^```text$/ {inside = 1; next}
     inside && /^```$/ {exit}
     inside {print}' "$readme" >"$tmp/usage.readme"
cmp -s "$tmp/usage.help" "$tmp/usage.readme" || {
    echo "README.md's command line is not the usage of njdeck --help:"
    diff "$tmp/usage.help" "$tmp/usage.readme"; exit 1; }

# make test hands CTEST_ARGS to both ctest runs, as the README says for leaving out slurm.
make -n -C "$source" test CTEST_ARGS='-LE slurm' 2>/dev/null | grep -c '^ctest --preset .* -LE slurm$' \
    | grep -qx 2 || { echo "make test does not hand CTEST_ARGS to both ctest runs"; exit 1; }
grep -qF "make test CTEST_ARGS='-LE slurm'" "$readme" \
    || { echo "README.md does not say how to leave the slurm label out"; exit 1; }

# The first sh block that runs njdeck on the example list.
awk '/^```sh$/ {block = ""; inside = 1; next}
     inside && /^```$/ {if (block ~ /njdeck < \.\.\/examples\/materials\.txt/) {printf "%s", block; exit}
                        inside = 0; next}
     inside {block = block $0 "\n"}' "$readme" >"$tmp/usage.sh"
[ -s "$tmp/usage.sh" ] || { echo "README.md has no usage example with njdeck < ../examples/materials.txt"; exit 1; }

export HOME="$tmp/home"
"$cmake" --install "$build" --prefix "$HOME/.local" >"$tmp/install.log" 2>&1 \
    || { echo "cmake --install failed:"; cat "$tmp/install.log"; exit 1; }
PATH="$HOME/.local/bin:$PATH"

top="$tmp/top"
mkdir -p "$top/examples"
cp "$source/examples/materials.txt" "$top/examples/"
status=0
(cd "$top" && sh -eu "$tmp/usage.sh" >"$tmp/usage.out" 2>&1) || status=$?
[ "$status" -eq 0 ] || { echo "the usage example exits with $status:"; cat "$tmp/usage.sh" "$tmp/usage.out"; exit 1; }
check_decks "$top/decks"
