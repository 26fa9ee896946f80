#!/bin/sh
# --list on the ENDF/B-VIII.1 evaluations beside the project: the list written is the one
# that materials.txt keeps there (each block's MAT, label, photo-atomic MAT and source tag
# from the tapes' heads), a checked dry run of it against the same tapes gives no warning,
# and the pipeline into a second njdeck's standard input reads it whole.
# Usage: material_list.sh <njdeck> <endf-b-viii.1 folder>
set -eu
njdeck=$1 real=$2
if [ ! -d "$real/neutrons" ] || [ ! -d "$real/photoat" ]; then
    echo "no ENDF/B-VIII.1 evaluations in $real: skipped"
    exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

fail() {
    echo "$*"
    exit 1
}

status=0
"$njdeck" --list --tapes "$real/neutrons" --tapes "$real/photoat" >list.txt 2>list.err \
    || status=$?
[ "$status" -eq 0 ] || fail "--list ended with status $status: $(cat list.err)"
[ ! -s list.err ] || fail "--list warned: $(cat list.err)"
diff list.txt "$real/materials.txt" >list.diff || fail "the list is not materials.txt: $(cat list.diff)"

tally="Checked 55 material blocks: 0 decks written, 0 warnings."
status=0
"$njdeck" --check --dry-run --tapes "$real/neutrons" --tapes "$real/photoat" list.txt \
    2>check.err || status=$?
[ "$status" -eq 0 ] && [ "$(cat check.err)" = "$tally" ] \
    || fail "the checked list ended with status $status: $(cat check.err)"

status=0
"$njdeck" --list --tapes "$real/neutrons" --tapes "$real/photoat" \
    | "$njdeck" --check --dry-run --tapes "$real/neutrons" --tapes "$real/photoat" - \
    2>pipe.err || status=$?
[ "$status" -eq 0 ] && [ "$(cat pipe.err)" = "$tally" ] \
    || fail "the pipeline ended with status $status: $(cat pipe.err)"
[ -z "$(ls -A | grep -v -e '^list' -e '\.err$')" ] || fail "the runs left files: $(ls -A)"
