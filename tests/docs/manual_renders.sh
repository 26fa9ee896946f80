#!/bin/sh
# The manual page gives no groff warning at all, and man renders it with its sections and
# no line longer than 80 columns on an 80-column terminal.
# Usage: manual_renders.sh <njdeck.1>
set -eu
page=$1

warnings=$(groff -ww -man -z "$page" 2>&1) || { echo "groff failed: $warnings"; exit 1; }
if [ -n "$warnings" ]; then
    echo "groff -ww -man -z $page warns:"
    echo "$warnings"
    exit 1
fi

rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>&1 </dev/null) \
    || { echo "man -l $page failed:"; echo "$rendered"; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION "INPUT FORMAT" DIAGNOSTICS "EXIT STATUS" EXAMPLES; do
    if ! printf '%s\n' "$rendered" | grep -qx "$section"; then
        echo "man -l $page shows no $section section"
        exit 1
    fi
done

# Columns are characters: the rendering holds UTF-8 bullets and hyphens.
too_long=$(printf '%s\n' "$rendered" | perl -CS -ne 'chomp; print "$.: $_\n" if length > 80')
if [ -n "$too_long" ]; then
    echo "MANWIDTH=80 man -l $page has lines longer than 80 columns:"
    echo "$too_long"
    exit 1
fi
