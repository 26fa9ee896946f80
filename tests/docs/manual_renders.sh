#!/bin/sh
# The manual page gives no groff warning at all, and man renders it.
# Usage: manual_renders.sh <njdeck.1>
set -eu
page=$1

warnings=$(groff -ww -man -z "$page" 2>&1) || { echo "groff failed: $warnings"; exit 1; }
if [ -n "$warnings" ]; then
    echo "groff -ww -man -z $page warns:"
    echo "$warnings"
    exit 1
fi

rendered=$(MANWIDTH=80 man -l "$page" 2>&1 </dev/null) \
    || { echo "man -l $page failed:"; echo "$rendered"; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION "INPUT FORMAT" DIAGNOSTICS "EXIT STATUS" EXAMPLES; do
    if ! printf '%s\n' "$rendered" | grep -qx "$section"; then
        echo "man -l $page shows no $section section"
        exit 1
    fi
done
