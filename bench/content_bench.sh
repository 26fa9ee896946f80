#!/usr/bin/env bash
# The cost of telling what is current by content: njdeck --njoy over the 55 ENDF/B-VIII.1
# materials of ../shared/endf-b-viii.1/, rerun with nothing changed. NJOY is the runner
# tests' stand-in (outputs in a moment) with NJOY2016's libnjoy.so preloaded where one is at
# hand, so that NJOY's identity holds as many bytes as the real one's. Measured, each the
# median of BENCH_REPS runs: the rerun warm and cold (the cached pages of the tapes, the
# decks, NJOY, lib/ and log/ dropped with posix_fadvise DONTNEED after a sync; no root
# needed), each with the digests cached in log/hashes.tsv and without (every input read and
# hashed); and, for scale, --dry-run over the same list and tapes, which indexes the tapes
# and checks the blocks but compares nothing. Prints a line on standard error for each step
# and the figures at the end. Run from anywhere: bash bench/content_bench.sh
#
# Settings (environment): NJOY an NJOY2016 whose libnjoy.so to preload (default: the one
# built in build/njoy/ when it is there), BENCH_REPS (default 5), BENCH_WORK the folder under
# which the run's folder is made (default TMPDIR or /tmp), JOBS the parallel build jobs.
set -euo pipefail
trap 'echo "content_bench.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=$root/../shared/endf-b-viii.1
reps=${BENCH_REPS:-5}
bench_start=$EPOCHSECONDS
step() {
    local t=$((EPOCHSECONDS - bench_start))
    printf 'bench-content %d:%02d  %s\n' $((t / 60)) $((t % 60)) "$*" >&2
}

[ -f "$data/materials.txt" ] || { echo "content_bench.sh: no $data/materials.txt" >&2; exit 1; }
step "about a minute: the bench build, one run of the 55 materials, then $((reps * 6)) timed reruns"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-8}" --target njdeck njdeck_drop_cached njdeck_bench_stand_in >/dev/null
njdeck=$root/build/bench/src/njdeck
drop=$root/build/bench/bench/njdeck_drop_cached
stand_in=$root/build/bench/bench/njdeck_bench_stand_in

njoy=${NJOY:-$root/build/njoy/build/njoy}
library=$(ldd "$njoy" 2>/dev/null | awk '$1 ~ /^libnjoy/ && $3 ~ /^\// {print $3}')

work=$(mktemp -d "${BENCH_WORK:-${TMPDIR:-/tmp}}/njdeck-content-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0700 "$work"
mkdir -m 0700 "$work/run"
{
    echo '#!/bin/sh'
    [ -n "$library" ] && echo "LD_PRELOAD='$library'; export LD_PRELOAD"
    echo "exec '$stand_in' \"\$@\""
} >"$work/njoy"
chmod 0755 "$work/njoy"
export NJOY=$work/njoy
tapes=(--tapes "$data/neutrons" --tapes "$data/photoat")
run() { (cd "$work/run" && "$njdeck" "$@" "${tapes[@]}" "$data/materials.txt" >/dev/null 2>&1) || true; }

step "the first run: 55 materials through the stand-in NJOY${library:+ with $library}"
run --njoy
ok=$(awk -F'\t' 'NR > 1 && $4 == "ok"' "$work/run/log/summary.tsv" | wc -l)
[ "$ok" = 55 ] || { cat "$work/run/log/summary.tsv" >&2; echo "content_bench.sh: $ok of 55 ok" >&2; exit 1; }
(cd "$work/run/lib" && sha256sum --quiet -c SHA256SUMS) >&2
statuses=$(cat "$work"/run/log/*.status | sha256sum)

inputs() {
    find "$data/neutrons" "$data/photoat" "$work/run/lib" "$work/run/log" -type f
    find "$work/run" -maxdepth 1 -name '*.nji'
    printf '%s\n' "$stand_in" "$njdeck" ${library:+"$library"}
}
cold() { sync; inputs | xargs "$drop"; }
no_cache() { rm -f "$work/run/log/hashes.tsv"; }
nothing() { :; }
now() { date +%s.%N; }

# The median of reps runs of njdeck with the words given, each after the preparation named.
timed() {
    local prepare=$1 times=()
    shift
    for ((i = 0; i < reps; i++)); do
        "$prepare"
        local start
        start=$(now)
        run "$@"
        times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN {print b - a}')")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR] = $1} END {print t[int((NR + 1) / 2)]}'
}

warm_cached=$(timed nothing --njoy); step "rerun, warm, cached: $warm_cached s"
cold_cached=$(timed cold --njoy); step "rerun, cold, cached: $cold_cached s"
warm_uncached=$(timed no_cache --njoy); step "rerun, warm, no cache: $warm_uncached s"
both() { no_cache; cold; }
cold_uncached=$(timed both --njoy); step "rerun, cold, no cache: $cold_uncached s"
dry_warm=$(timed nothing --dry-run); step "--dry-run, warm: $dry_warm s"
dry_cold=$(timed cold --dry-run); step "--dry-run, cold: $dry_cold s"
[ "$(cat "$work"/run/log/*.status | sha256sum)" = "$statuses" ] ||
    { echo "content_bench.sh: a rerun ran NJOY" >&2; exit 1; }

bytes=$(inputs | xargs cat | wc -c)
awk -v wc="$warm_cached" -v cc="$cold_cached" -v wu="$warm_uncached" -v cu="$cold_uncached" \
    -v dw="$dry_warm" -v dc="$dry_cold" -v mib="$bytes" -v reps="$reps" 'BEGIN {
    mib /= 1048576
    printf "55 materials of ENDF/B-VIII.1, a rerun with nothing changed (median of %d):\n", reps
    printf "                         whole run   per material   beyond --dry-run per material\n"
    printf "  warm, cached           %7.3f s   %8.2f ms   %8.2f ms\n", wc, wc / 55 * 1000, (wc - dw) / 55 * 1000
    printf "  cold, cached           %7.3f s   %8.2f ms   %8.2f ms\n", cc, cc / 55 * 1000, (cc - dc) / 55 * 1000
    printf "  warm, no cache         %7.3f s   %8.2f ms   %8.2f ms\n", wu, wu / 55 * 1000, (wu - dw) / 55 * 1000
    printf "  cold, no cache         %7.3f s   %8.2f ms   %8.2f ms\n", cu, cu / 55 * 1000, (cu - dc) / 55 * 1000
    printf "  --dry-run warm / cold  %7.3f s / %.3f s\n", dw, dc
    printf "  inputs and outputs dropped for the cold runs: %.1f MiB\n", mib
}'
