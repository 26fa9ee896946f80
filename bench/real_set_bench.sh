#!/usr/bin/env bash
# The real-set benchmark: njdeck --njoy over the 55 ENDF/B-VIII.1 materials beside the project
# (../shared/endf-b-viii.1/: its materials.txt, neutrons/ and photoat/), at the processors this
# process may use (njdeck's default --jobs), through NJOY2016. Reports the makespan of the NJOY
# runs against the bound max(sum t / P, max t) from each run's own time t; njdeck's own time per
# material (the jobs' work beside NJOY: linking, hashing, checking and moving the outputs, and
# the decks, plan, ninja and summary); NJOY's peak memory; and the rank correlation (Spearman)
# between the plan's order (longest expected first, as build.ninja lists the runs) and the
# measured times. Takes about 13 minutes on 15 processors, far longer on few: `make bench
# REAL_SET=1` runs it after the other benchmarks, or run it alone: bash bench/real_set_bench.sh
#
# Settings (environment): NJOY the NJOY program (default: NJOY2016 built from
# ../shared/njoy2016/), REAL_SET_FOLDER the evaluations' folder, BENCH_WORK the folder under
# which the run's folder is made (default TMPDIR or /tmp), JOBS the parallel build jobs.
set -euo pipefail
trap 'echo "real_set_bench.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=${REAL_SET_FOLDER:-$root/../shared/endf-b-viii.1}
bench_start=$EPOCHSECONDS
step() {
    local t=$((EPOCHSECONDS - bench_start))
    printf 'bench-real %d:%02d  %s\n' $((t / 60)) $((t % 60)) "$*" >&2
}
[ -f "$data/materials.txt" ] || { echo "real_set_bench.sh: no $data/materials.txt; give REAL_SET_FOLDER" >&2; exit 1; }

step "the release build and NJOY2016, then the NJOY runs of $data/materials.txt (for the 55: about 13 minutes on 15 processors)"
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-8}" --target njdeck >/dev/null
njdeck=$root/build/release/src/njdeck
if [ -z "${NJOY:-}" ]; then
    archive=$(ls "$root"/../shared/njoy2016/njoy2016-*.tar.xz 2>/dev/null | sort | tail -n 1)
    [ -n "$archive" ] || { echo "real_set_bench.sh: give NJOY, or put NJOY2016 in ../shared/njoy2016/" >&2; exit 1; }
    step "NJOY2016 from $(basename "$archive") (kept in build/njoy/ while the archive is unchanged)"
    OMP_NUM_THREADS=${JOBS:-8} bash "$root/tests/njoy/build_njoy.sh" "$archive" "$root/build/njoy" program >&2
fi
export NJOY=${NJOY:-$root/build/njoy/build/njoy}

# The run's folder is the user's alone, whatever the umask.
work=$(mktemp -d "${BENCH_WORK:-${TMPDIR:-/tmp}}/njdeck-real-bench.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
processors=$(nproc)

now() { date +%s.%N; }
step "the NJOY runs at njdeck's default --jobs ($processors processors usable)"
start=$(now)
status=0
(cd "$work" && "$njdeck" --njoy --tapes "$data/neutrons" --tapes "$data/photoat" "$data/materials.txt" \
    >table.txt 2>stderr.txt) || status=$?
total=$(awk -v a="$start" -v b="$(now)" 'BEGIN {print b - a}')
[ "$status" = 0 ] || { cat "$work/stderr.txt" "$work/table.txt" >&2; echo "real_set_bench.sh: exit status $status" >&2; exit 1; }

# The plan's order: the keys of the job statements in build.ninja, longest expected first
# (the real set's keys are MAT numbers, which ninja needs no escape for).
sed -n 's/^  key = //p' "$work/build.ninja" >"$work/order.txt"
for key in $(cat "$work/order.txt"); do
    printf '%s' "$key"
    awk -F'\t' '$1 == "njoy_seconds" || $1 == "job_seconds" || $1 == "started" || $1 == "ended" ||
                $1 == "peak_memory" {printf "\t%s", $2} END {print ""}' "$work/log/$key.status"
done >"$work/runs.tsv"

python3 - "$work/runs.tsv" "$total" "$processors" <<'PY'
import sys
rows = [line.split("\t") for line in open(sys.argv[1]).read().splitlines()]
total, processors = float(sys.argv[2]), int(sys.argv[3])
# key, njoy_seconds, job_seconds, started, ended, peak_memory: in the plan's order
t = [float(r[1]) for r in rows]
job = [float(r[2]) for r in rows]
first, last = min(float(r[3]) for r in rows), max(float(r[4]) for r in rows)
memory = [int(r[5]) for r in rows if len(r) > 5 and r[5] != "0"]
n, makespan = len(rows), last - first
bound = max(sum(t) / processors, max(t))

def ranks(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    out = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            out[order[k]] = (i + j) / 2
        i = j + 1
    return out

def spearman(a, b):
    ra, rb = ranks(a), ranks(b)
    ma, mb = sum(ra) / len(ra), sum(rb) / len(rb)
    cov = sum((x - ma) * (y - mb) for x, y in zip(ra, rb))
    return cov / (sum((x - ma) ** 2 for x in ra) * sum((y - mb) ** 2 for y in rb)) ** 0.5

expected = [float(n - i) for i in range(n)]  # the plan lists the longest expected first
print(f"NJOY runs: {n}; sum of their times {sum(t):.1f} s, the longest {max(t):.1f} s")
print(f"makespan {makespan:.1f} s; bound max(sum/{processors}, max) {bound:.1f} s; "
      f"makespan / bound {makespan / bound:.3f}")
print(f"njdeck --njoy wall time {total:.1f} s; njdeck's own time per material "
      f"{(total - makespan + sum(job) - sum(t)) / n * 1000:.1f} ms")
print(f"  of which the jobs beside NJOY (link, hash, check, move, manifest) "
      f"{(sum(job) - sum(t)) / n * 1000:.1f} ms, the rest (decks, plan, ninja, summary) "
      f"{(total - makespan) / n * 1000:.1f} ms")
if memory:
    print(f"NJOY's peak memory: {min(memory) / 2**20:.0f} to {max(memory) / 2**20:.0f} MiB")
print(f"rank correlation (Spearman) of the plan's order with the measured times: "
      f"{spearman(expected, t):.3f} (target at least 0.7)")
PY
