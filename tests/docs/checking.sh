#!/bin/sh
# The README's example of checking a material list holds as written: njdeck --dry-run with
# examples/checking/input.txt as its FILE, in an empty folder, gives exactly stderr.txt and
# status.txt, writes nothing to standard output and leaves the folder empty; the README shows
# the input and the standard error as code blocks; the manual's WARNINGS section has an entry
# for each warning; and each switch of the --help text is described in the manual's OPTIONS
# section in the same words.
# Usage: checking.sh <njdeck> <examples/checking> <README.md> <njdeck.1>
set -eu
njdeck=$1 example=$2 readme=$3 manual=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

mkdir "$tmp/work"
status=0
(cd "$tmp/work" && "$njdeck" --dry-run "$example/input.txt" >"$tmp/stdout" 2>"$tmp/stderr") \
    || status=$?
[ "$status" = "$(cat "$example/status.txt")" ] || fail "exit status $status, documented $(cat "$example/status.txt")"
[ ! -s "$tmp/stdout" ] || fail "standard output is not empty"
cmp -s "$example/stderr.txt" "$tmp/stderr" || { fail "standard error differs"; diff -u "$example/stderr.txt" "$tmp/stderr" || true; }
[ -z "$(ls -A "$tmp/work")" ] || fail "the dry run left files: $(ls -A "$tmp/work")"

# Every fenced block of the README, one file each.
awk -v dir="$tmp" '/^```/ {if (inside) {inside = 0; close(file)} else {inside = 1; file = sprintf("%s/block%03d", dir, ++n); printf "" >file}; next}
     inside {print >file}' "$readme"
for part in input.txt stderr.txt; do
    found=no
    for block in "$tmp"/block*; do
        if cmp -s "$block" "$example/$part"; then found=yes; fi
    done
    [ "$found" = yes ] || fail "README.md shows no code block equal to $example/$part"
done

groff -man -Tascii -P-cbou "$manual" 2>/dev/null >"$tmp/manual.txt"
section() {  # the rendered section $1, up to the next heading
    awk -v name="$1" '/^[A-Z]/ {inside = ($0 == name); next} inside' "$tmp/manual.txt" | tr -s ' \n' '  '
}
section WARNINGS >"$tmp/warnings"
for number in 43 44 45 46 47 48 49 50 51 52 53 54 55 57 58 59 60 61 62 63 64 65 66 68 73 74 75 \
              76 77 80 81 82 83 84 85 86 87 88 89 90 91 92 93 94 110 111 112 120 121 122 123 \
              124 125 126 127; do
    grep -q "(W$number)" "$tmp/warnings" || fail "the manual's WARNINGS section has no entry (W$number)"
done

# Each switch's lines of the --help text, joined, are in the manual's OPTIONS section; a
# short form before the switch ("-h, --help") and the name of its argument ("--tapes DIR")
# are not part of the description.
"$njdeck" --help >"$tmp/help"
section OPTIONS >"$tmp/options"
for switch in --check --dry-run --tapes --list --sigz --help --version --; do
    described=$(awk -v s="$switch" '$1 ~ /^-[a-z],$/ {$1 = ""; $0 = $0}
                                     $1 == s {inside = 1; $1 = ""; if ($2 ~ /^[A-Z]+$/) $2 = ""; print; next}
                                     inside && /^   *[a-z]/ {print; next} {inside = 0}' "$tmp/help" | tr -s ' \n' '  ' | sed 's/^ *//; s/ *$//')
    [ -n "$described" ] || fail "--help does not describe $switch"
    grep -qF -- "$described" "$tmp/options" || fail "the manual's OPTIONS section does not say of $switch: $described"
done

[ "$failures" -eq 0 ]
