#!/usr/bin/env bash
# The --njoy benchmark: 24 H-1 decks, 8 keys each with 1, 2 and 7 sigma-zero values, run
# through NJOY2016 by njdeck --njoy --jobs 4. Reports the makespan of the NJOY runs against
# the lower bound max(sum t / 4, max t) from each run's own time t, and njdeck's own time per
# material beyond NJOY's: writing and planning the decks, ninja and the per-deck jobs'
# linking, classifying and moving, and the summary. Then a rerun with nothing changed.
# Builds the release njdeck and, unless NJOY names one, NJOY2016 from ../shared/njoy2016/
# (about 30 s on 8 cores). Prints a line on standard error for each step and the figures at
# the end. Run from anywhere: bash bench/njoy_bench.sh
#
# Settings (environment): NJOY the NJOY program, NJOY_TAPES the folder of the two hydrogen
# tapes (default: those of the NJOY2016 archive), BENCH_WORK the folder under which the run's
# folder is made (default TMPDIR or /tmp), JOBS the parallel build jobs.
set -euo pipefail
trap 'echo "njoy_bench.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_start=$EPOCHSECONDS
step() {
    local t=$((EPOCHSECONDS - bench_start))
    printf 'bench-njoy %d:%02d  %s\n' $((t / 60)) $((t % 60)) "$*" >&2
}

step "about 2 minutes: the release build, NJOY2016, then 24 NJOY runs 4 at a time (about 75 s)"
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-8}" --target njdeck >/dev/null
njdeck=$root/build/release/src/njdeck

if [ -z "${NJOY:-}" ] || [ -z "${NJOY_TAPES:-}" ]; then
    archive=$(ls "$root"/../shared/njoy2016/njoy2016-*.tar.xz 2>/dev/null | sort | tail -n 1)
    [ -n "$archive" ] || { echo "njoy_bench.sh: give NJOY and NJOY_TAPES, or put NJOY2016 in ../shared/njoy2016/" >&2; exit 1; }
    step "NJOY2016 from $(basename "$archive") (kept in build/njoy/ while the archive is unchanged)"
    OMP_NUM_THREADS=${JOBS:-8} bash "$root/tests/njoy/build_njoy.sh" "$archive" "$root/build/njoy" program >&2
fi
export NJOY=${NJOY:-$root/build/njoy/build/njoy}
tapes=${NJOY_TAPES:-$root/build/njoy/tapes}

work=$(mktemp -d "${BENCH_WORK:-${TMPDIR:-/tmp}}/njdeck-njoy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
sigz_of() {
    case $1 in
        1) echo "1.0e10" ;;
        2) echo "1.0e10 1000" ;;
        7) echo "1.0e10 1.0e5 1.0e4 1000 100 10 1" ;;
    esac
}
{
    for n in 1 2 7; do
        for k in a b c d e f g h; do
            printf 'h%s%s\n1-H-1\n125 100\nENDF/B-VI\n%s\n%s\nh1\n\n' "$n" "$k" "$n" "$(sigz_of "$n")"
        done
    done
    echo EOF
} >"$work/materials.txt"

now() { date +%s.%N; }
step "24 NJOY runs with --jobs 4"
start=$(now)
status=0
(cd "$work" && "$njdeck" --njoy --jobs 4 --tapes "$tapes" materials.txt >table.txt 2>stderr.txt) || status=$?
total=$(awk -v a="$start" -v b="$(now)" 'BEGIN {print b - a}')
# Every block shares the ZAID 1001.21c, so the run warns (4); anything else is a failure.
[ "$status" = 4 ] || { cat "$work/stderr.txt" "$work/table.txt" >&2; echo "njoy_bench.sh: exit status $status" >&2; exit 1; }
ok=$(awk 'NR > 1 && $4 == "ok"' "$work/table.txt" | wc -l)
[ "$ok" = 24 ] || { cat "$work/table.txt" >&2; echo "njoy_bench.sh: $ok of 24 runs ok" >&2; exit 1; }

step "a rerun with nothing changed"
start=$(now)
(cd "$work" && "$njdeck" --njoy --jobs 4 --tapes "$tapes" materials.txt >/dev/null 2>&1) || true
rerun=$(awk -v a="$start" -v b="$(now)" 'BEGIN {print b - a}')

cat "$work"/log/*.status | awk -F'\t' -v total="$total" -v rerun="$rerun" '
    $1 == "njoy_seconds" {t[++n] = $2; sum += $2; if ($2 > most) most = $2}
    $1 == "job_seconds" {job += $2}
    $1 == "started" {if (first == "" || $2 < first) first = $2}
    $1 == "ended" {if ($2 > last) last = $2}
    END {
        makespan = last - first
        bound = sum / 4 > most ? sum / 4 : most
        own = (total - makespan + job - sum) / n
        printf "NJOY runs: %d; sum of their times %.1f s, the longest %.1f s\n", n, sum, most
        printf "makespan %.1f s; bound max(sum/4, max) %.1f s; makespan / bound %.3f (target 1.10)\n", makespan, bound, makespan / bound
        printf "njdeck --njoy wall time %.1f s; njdeck own time per material %.1f ms (target 20 ms)\n", total, own * 1000
        printf "  of which the jobs (link, classify, move) %.1f ms, the rest (decks, plan, ninja, summary) %.1f ms\n", (job - sum) / n * 1000, (total - makespan) / n * 1000
        printf "rerun with nothing changed: %.3f s, %.1f ms per material\n", rerun, rerun / n * 1000
    }'
