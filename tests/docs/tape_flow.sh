#!/bin/sh
# The tape-flow picture is the rendering of its source: dot draws docs/tape-flow.dot into the
# same SVG as docs/tape-flow.svg, comments aside, and the picture has its legend.
# Usage: tape_flow.sh <tape-flow.dot> <tape-flow.svg>
set -eu
source=$1 picture=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

without_comments() {
    sed '/<!--/,/-->/d' "$1"
}

dot -Tsvg "$source" -o "$tmp/rendered.svg" || { echo "dot cannot render $source"; exit 1; }
without_comments "$tmp/rendered.svg" >"$tmp/want"
without_comments "$picture" >"$tmp/got"
diff -q "$tmp/want" "$tmp/got" >/dev/null \
    || { echo "$picture is not the rendering of $source: dot -Tsvg $source -o $picture"; exit 1; }
grep -q '>Legend<' "$picture" || { echo "$picture has no legend"; exit 1; }
