#!/bin/sh
# Runs njdeck on every documented example of how a run ends (in an empty folder, or one that
# holds the folders a case's folders.txt names) and checks that it still gives
# exactly the documented standard error, exit status and deck files, with nothing on
# standard output; and that the README and the manual quote every message line it prints,
# as printed or in the general form the manual gives (record=R; call, N and "text" for the
# system call, its error number and the system's message).
# The line number in a location line is matched as any number, so moving code in the
# program does not break the examples.
# Usage: run_ends.sh <njdeck> <examples/run-ends> <README.md> <njdeck.1>
set -eu
njdeck=$1 cases=$2 readme=$3 manual=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}

any_line_number() {
    sed 's/^\( Error occurs at or near line \)[0-9][0-9]*\( of \)/\1<n>\2/' "$1"
}

general_form() {
    printf '%s\n' "$1" | sed -e 's/record=[0-9][0-9]*/record=R/' \
        -e 's/system call=[a-z]*, errno=[0-9]*, system message="[^"]*"/system call=call, errno=N, system message="text"/'
}

# Blanks and line ends in runs count as one blank, so that a message the manual wraps over
# two lines still counts as quoted.
one_line() {
    tr -s ' \n' '  ' <"$1"
}

quotes() {
    grep -qF -- "$1" "$2" || grep -qF -- "$(general_form "$1")" "$2"
}

one_line "$readme" >"$tmp/readme.txt"
groff -man -Tascii -P-cbou "$manual" 2>/dev/null >"$tmp/manual.rendered"
one_line "$tmp/manual.rendered" >"$tmp/manual.txt"

for case_dir in "$cases"/*/; do
    case_dir=${case_dir%/}
    name=$(basename "$case_dir")
    work="$tmp/$name"
    mkdir "$work"
    if [ -f "$case_dir/folders.txt" ]; then
        (cd "$work" && xargs mkdir <"$case_dir/folders.txt")
    fi
    status=0
    (cd "$work" && "$njdeck" <"$case_dir/input.txt" >"$tmp/$name.stdout" 2>"$tmp/$name.stderr") \
        || status=$?

    expected_status=$(cat "$case_dir/status.txt")
    [ "$status" = "$expected_status" ] \
        || fail "$name" "exit status $status, documented $expected_status"
    [ ! -s "$tmp/$name.stdout" ] || fail "$name" "standard output is not empty"

    any_line_number "$case_dir/stderr.txt" >"$tmp/$name.want"
    any_line_number "$tmp/$name.stderr" >"$tmp/$name.got"
    if ! diff -u "$tmp/$name.want" "$tmp/$name.got" >"$tmp/$name.diff"; then
        fail "$name" "standard error differs from $case_dir/stderr.txt"
        cat "$tmp/$name.diff"
    fi

    (cd "$work" && LC_ALL=C ls -A) >"$tmp/$name.files"
    if ! diff -u "$case_dir/decks.txt" "$tmp/$name.files" >"$tmp/$name.files.diff"; then
        fail "$name" "deck files differ from $case_dir/decks.txt"
        cat "$tmp/$name.files.diff"
    fi

    grep -v '^ ' "$case_dir/stderr.txt" | while IFS= read -r message; do
        quotes "$message" "$tmp/readme.txt" || echo "$message" >>"$tmp/missing.readme"
        quotes "$message" "$tmp/manual.txt" || echo "$message" >>"$tmp/missing.manual"
    done
done

for doc in readme manual; do
    if [ -s "$tmp/missing.$doc" ]; then
        fail "$doc" "does not quote these message lines:"
        cat "$tmp/missing.$doc"
    fi
done

[ "$failures" -eq 0 ]
