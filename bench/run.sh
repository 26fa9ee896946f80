#!/usr/bin/env bash
# Whole-process benchmarks of njdeck against the floor program: time for N decks into new and
# into existing files, system calls per deck, instructions per deck, peak memory, and start-up. Builds the bench
# preset (build/bench) first, says up front how long the whole takes, prints a line on
# standard error for each step as it goes and one table at the end. Run from anywhere:
# bash bench/run.sh
#
# Settings (environment): BENCH_REPS runs of each program per N (default 5), BENCH_REPS_LARGE
# for N = 100,000 (default 3), BENCH_STARTUP_REPS start-up runs of each (default 200),
# BENCH_WORK the folder under which the deck folders are made (default TMPDIR or /tmp),
# BENCH_SIZES the block counts (default "1000 20000 100000"), BENCH_MICRO=0 to leave out the
# micro-benchmarks at the end, JOBS the parallel build jobs (default: ninja's),
# BENCH_SWITCH_BLOCKS the blocks of the --check and --dry-run measurements (default 20000),
# BENCH_SWITCHES_ONLY=1 to build and measure only --check and --dry-run.
set -euo pipefail
trap 'echo "run.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
reps=${BENCH_REPS:-5}
reps_large=${BENCH_REPS_LARGE:-3}
startup_reps=${BENCH_STARTUP_REPS:-200}
read -r -a sizes <<<"${BENCH_SIZES:-1000 20000 100000}"
switch_blocks=${BENCH_SWITCH_BLOCKS:-20000}
switches_only=${BENCH_SWITCHES_ONLY:-0}

bench_start=$EPOCHSECONDS
# One progress line: the time since the start, then what is being done or was measured.
step() {
    local t=$((EPOCHSECONDS - bench_start))
    printf 'bench %d:%02d  %s\n' $((t / 60)) $((t % 60)) "$*" >&2
}

# Seconds the whole takes, from a run on 15 cores that took 14 min 40 s with the defaults: per
# deck of a strace run and of a timed run (sync and clean-up included), and the fixed steps
# (build, peak-memory runs with their 1 GiB inputs, start-up, micro-benchmarks). A slower
# machine or disk takes longer.
estimate_seconds() {
    local decks_strace=0 decks_timed=0 n r
    for n in "${sizes[@]}"; do
        r=$reps
        if ((n >= 100000)); then r=$reps_large; fi
        decks_strace=$((decks_strace + 3 * n))
        decks_timed=$((decks_timed + 6 * r * n))
    done
    # The switch measurements: 4 timed runs per repetition, two of them writing decks.
    local decks_switches=$((4 * reps * switch_blocks))
    if ((switches_only)); then
        awk -v w="$decks_switches" 'BEGIN {printf "%d", 30 + w * 0.00006}'
        return
    fi
    awk -v s="$decks_strace" -v t="$decks_timed" -v u="$startup_reps" -v m="${BENCH_MICRO:-1}" \
        -v w="$decks_switches" \
        'BEGIN {printf "%d", 30 + s * 0.0014 + t * 0.0001 + w * 0.00006 + 15 + u * 0.005 + (m != 0) * 5 + 5}'
}

for tool in strace /usr/bin/time valgrind; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed (apt-get install ${tool##*/})" >&2; exit 1; }
done

work=$(mktemp -d "${BENCH_WORK:-${TMPDIR:-/tmp}}/njdeck-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

estimate=$(estimate_seconds)
if ((estimate < 90)); then took="$estimate seconds"; else took="$(( (estimate + 30) / 60 )) minutes"; fi
if ((switches_only)); then
    step "njdeck benchmarks of --check and --dry-run: this takes about $took"
else
    step "njdeck benchmarks: this takes about $took for N = ${sizes[*]}" \
         "(runs per N: $reps, $reps_large from 100,000 on; BENCH_SIZES and BENCH_REPS change that)"
fi

cd "$root"
step "building the bench preset in build/bench"
if ! { cmake --preset bench &&
       cmake --build --preset bench ${JOBS:+-j "$JOBS"} --target njdeck_bench_programs; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi
# Copies, so that a rebuild of the tree during the run cannot swap a program under it.
mkdir "$work/bin"
cp build/bench/src/njdeck build/bench/bench/njdeck_{floor,gen_input,crafted_keys,reader_bench,deck_bench,sigz_exhaustive,tape_index_bench,sha256_bench} "$work/bin"
njdeck=$work/bin/njdeck
floor=$work/bin/njdeck_floor
gen_input=$work/bin/njdeck_gen_input
crafted_keys=$work/bin/njdeck_crafted_keys

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# Total number of system calls in an `strace -c` summary.
strace_total() { awk '$NF == "total" {print $4}' "$1"; }
peak_rss_kib() { awk '/Maximum resident set size/ {print $NF}' "$1"; }
fresh_folder() { mktemp -d "$work/decks.XXXXXX"; }

# Runs one command in a folder with standard input from a file and appends its wall-clock
# seconds to a list; its peak RSS (KiB) goes to the last line of another. Dirty pages of the
# run before are written out first, so no run pays for another's files.
timed_run() {
    local folder=$1 input=$2 times=$3 rss=$4
    shift 4
    sync
    local start=$EPOCHREALTIME
    # Status 4 is a checked run that met warnings.
    (cd "$folder" && /usr/bin/time -v -o "$work/time.txt" "$@" <"$input" 2>"$work/run-stderr.txt") ||
        (($? == 4))
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f\n", b - a}' >>"$times"
    peak_rss_kib "$work/time.txt" >>"$rss"
}

# The progress line of one pair of timed runs: the last time of each list.
report_pair() {
    local label=$1 tag=$2
    step "$label: njdeck $(printf '%.3f' "$(tail -n 1 "$work/$tag.nj")") s," \
         "floor $(printf '%.3f' "$(tail -n 1 "$work/$tag.fl")") s"
}

# njdeck and the floor alternately, the one first on odd runs and the other on even ones.
alternate_runs() {
    local run=$1 n=$2 size=$3 input=$4 nj_folder=$5 fl_folder=$6 tag=$7
    local nj=(timed_run "$nj_folder" "$input" "$work/$tag.nj" "$work/$tag.nj.rss" "$njdeck")
    local fl=(timed_run "$fl_folder" "$input" "$work/$tag.fl" "$work/$tag.fl.rss" "$floor" "$n" "$size")
    if ((run % 2)); then "${nj[@]}"; "${fl[@]}"; else "${fl[@]}"; "${nj[@]}"; fi
}

syscalls_per_deck() {
    local folder=$1 input=$2 n=$3 out=$4
    (cd "$folder" && strace -c -f -o "$out" "$njdeck" <"$input")
    awk -v t="$(strace_total "$out")" -v n="$n" 'BEGIN {printf "%.2f", t / n}'
}

# --check against the same run without it, and --dry-run against a run that writes the decks,
# both on switch_blocks blocks into new decks, alternately. The generated input gives every
# block a warning (its 11-character source tag), so --check writes a line for each block.
# Prints one line for each: the medians and the cost in per cent of the run without it.
switch_rows=()
measure_switches() {
    local n=$switch_blocks input=$work/switches.txt i tag
    step "--check and --dry-run: writing the input of $n blocks"
    "$gen_input" "$n" >"$input"
    for tag in plain check dry; do : >"$work/sw.$tag"; : >"$work/sw.$tag.rss"; done
    local folder
    folder=$(fresh_folder)
    (cd "$folder" && "$njdeck" <"$input")  # warms the caches
    rm -rf "$folder"
    for ((i = 1; i <= reps; i++)); do
        local runs=(plain check dry)
        if ((i % 2 == 0)); then runs=(dry check plain); fi
        for tag in "${runs[@]}"; do
            folder=$(fresh_folder)
            case $tag in
            plain) timed_run "$folder" "$input" "$work/sw.plain" "$work/sw.plain.rss" "$njdeck" ;;
            check) timed_run "$folder" "$input" "$work/sw.check" "$work/sw.check.rss" "$njdeck" --check ;;
            dry) timed_run "$folder" "$input" "$work/sw.dry" "$work/sw.dry.rss" "$njdeck" --dry-run ;;
            esac
            rm -rf "$folder"
        done
        step "--check and --dry-run, run $i of $reps: without $(tail -n 1 "$work/sw.plain") s," \
             "--check $(tail -n 1 "$work/sw.check") s, --dry-run $(tail -n 1 "$work/sw.dry") s"
    done
    local plain check dry
    plain=$(median <"$work/sw.plain")
    check=$(median <"$work/sw.check")
    dry=$(median <"$work/sw.dry")
    switch_rows+=("$(awk -v n="$n" -v a="$check" -v b="$plain" -v r="$(median <"$work/sw.check.rss")" \
        'BEGIN {printf "  --check    %6d blocks: %8.4f s, without it %8.4f s: %+6.1f %% (limit +10 %%), RSS %d KiB", n, a, b, (a / b - 1) * 100, r}')")
    switch_rows+=("$(awk -v n="$n" -v a="$dry" -v b="$plain" -v r="$(median <"$work/sw.dry.rss")" \
        'BEGIN {printf "  --dry-run  %6d blocks: %8.4f s, writing the decks %8.4f s: %5.1f %% of it (limit 25 %%), RSS %d KiB", n, a, b, a / b * 100, r}')")
    step "${switch_rows[0]#  }"
    step "${switch_rows[1]#  }"
}
print_switch_rows() {
    echo
    echo "Switches (medians of $reps runs each, new decks):"
    printf '%s\n' "${switch_rows[@]}"
}

if ((switches_only)); then
    measure_switches
    print_switch_rows
    step "done"
    exit 0
fi

# Instructions per deck: valgrind's callgrind count of a run of 2,000 blocks less that of a
# run of 1 block, over 1,999, so that start-up and the end drop out; without --check on the
# generated blocks, and with --check on blocks that raise no warning (their source tag cut to
# its field, and keys that are no material numbers).
instruction_rows=()
instructions_of() {  # the input, then njdeck's arguments
    local input=$1 folder
    shift
    folder=$(fresh_folder)
    (cd "$folder" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
        "$njdeck" "$@" <"$input" 2>/dev/null) || (($? == 4))
    rm -rf "$folder"
    awk '$1 == "summary:" {print $2}' "$work/callgrind.out"
}
measure_instructions() {  # label, target, the generator's option or "", njdeck's switch or ""
    local label=$1 target=$2 option=$3 switch=$4 blocks one many per_deck
    local options=() switches=()
    if [[ -n $option ]]; then options=("$option"); fi
    if [[ -n $switch ]]; then switches=("$switch"); fi
    for blocks in 1 2000; do
        "$gen_input" "${options[@]}" "$blocks" >"$work/instructions-$blocks.txt"
    done
    one=$(instructions_of "$work/instructions-1.txt" "${switches[@]}")
    many=$(instructions_of "$work/instructions-2000.txt" "${switches[@]}")
    per_deck=$(( (many - one) / 1999 ))
    local verdict=""
    if ((per_deck > target)); then verdict=", over it"; fi
    instruction_rows+=("$(printf '  %-15s %6d (target at most %d%s)' "$label" "$per_deck" "$target" "$verdict")")
    step "instructions per deck, $label: $per_deck (target at most $target$verdict)"
}
step "instructions per deck: callgrind on runs of 1 and 2,000 blocks"
measure_instructions "without --check" 10000 "" ""
measure_instructions "--check" 14000 --no-warnings --check

rows=()
for n in "${sizes[@]}"; do
    r=$reps
    if ((n >= 100000)); then r=$reps_large; fi
    input=$work/in$n.txt
    step "N=$n: writing the input"
    "$gen_input" "$n" >"$input"
    shifted=$work/in$n-shifted.txt
    "$gen_input" "$n" 1 >"$shifted"
    for kind in new old changed; do
        for which in nj fl; do : >"$work/$kind.$which"; : >"$work/$kind.$which.rss"; done
    done

    # The strace runs also warm the caches; their decks give the floor its file size.
    warm=$(fresh_folder)
    sc_new=$(syscalls_per_deck "$warm" "$input" "$n" "$work/strace-new-$n.txt")
    step "N=$n: system calls per new deck (strace) $sc_new"
    sc_old=$(syscalls_per_deck "$warm" "$input" "$n" "$work/strace-old-$n.txt")
    step "N=$n: system calls per unchanged deck (strace) $sc_old"
    sc_changed=$(syscalls_per_deck "$warm" "$shifted" "$n" "$work/strace-changed-$n.txt")
    step "N=$n: system calls per changed deck (strace) $sc_changed"
    size=$(( $(du -sb --apparent-size "$warm" | cut -f1) / n ))
    rm -rf "$warm"

    for ((i = 1; i <= r; i++)); do
        nj_folder=$(fresh_folder)
        fl_folder=$(fresh_folder)
        alternate_runs "$i" "$n" "$size" "$input" "$nj_folder" "$fl_folder" new
        report_pair "N=$n new decks, run $i of $r" new
        if ((i < r)); then rm -rf "$nj_folder" "$fl_folder"; fi
    done
    for ((i = 1; i <= r; i++)); do
        alternate_runs "$i" "$n" "$size" "$input" "$nj_folder" "$fl_folder" old
        report_pair "N=$n unchanged decks, run $i of $r" old
    done
    # Each run gets the other input, so that every deck it writes differs from the one there.
    for ((i = 1; i <= r; i++)); do
        other=$shifted
        if ((i % 2 == 0)); then other=$input; fi
        alternate_runs "$i" "$n" "$size" "$other" "$nj_folder" "$fl_folder" changed
        report_pair "N=$n changed decks, run $i of $r" changed
    done
    rm -rf "$nj_folder" "$fl_folder"

    for kind in new old changed; do
        nj=$(median <"$work/$kind.nj")
        fl=$(median <"$work/$kind.fl")
        sc=$sc_new files=new
        if [[ $kind == old ]]; then sc=$sc_old files=same; fi
        if [[ $kind == changed ]]; then sc=$sc_changed files=changed; fi
        rows+=("$(printf '%7d  %-8s %4d %5d  %9.4f %9.4f %6s %9s %9d %9d' "$n" "$files" "$r" "$size" \
            "$nj" "$fl" "$(ratio "$nj" "$fl")" "$sc" \
            "$(median <"$work/$kind.nj.rss")" "$(median <"$work/$kind.fl.rss")")")
    done
    cp "$work/strace-new-$n.txt" "$work/keep-strace-new-$n.txt"
done

measure_switches

# --check's deck-name table on keys chosen to collide under FNV-1a against ordinary keys.
crafted_row=
measure_crafted_keys() {
    local n=84090 kind
    for kind in colliding ordinary; do
        "$crafted_keys" "$n" "$kind" >"$work/keys-$kind.txt"
        : >"$work/keys-$kind.t"; : >"$work/keys-$kind.t.rss"
    done
    local folder i
    folder=$(fresh_folder)
    for ((i = 1; i <= reps; i++)); do
        for kind in colliding ordinary; do
            timed_run "$folder" "$work/keys-$kind.txt" "$work/keys-$kind.t" "$work/keys-$kind.t.rss" \
                "$njdeck" --check --dry-run
        done
        step "crafted keys, run $i of $reps: colliding $(tail -n 1 "$work/keys-colliding.t") s," \
             "ordinary $(tail -n 1 "$work/keys-ordinary.t") s"
    done
    rm -rf "$folder"
    crafted_row=$(awk -v n="$n" -v a="$(median <"$work/keys-colliding.t")" -v b="$(median <"$work/keys-ordinary.t")" \
        'BEGIN {printf "  %d keys colliding under FNV-1a: %.4f s, ordinary keys %.4f s: ratio %.2f (limit 2)", n, a, b, a / b}')
    step "${crafted_row#  }"
}
measure_crafted_keys

# Peak memory for inputs of very different sizes; the 1 GiB inputs are made on the fly.
block_tail=$'9228 9200\nENDF/B-VI.8\n7\n1.0e10 1.0e5 1.0e4 1000 100 10 1\nu235\n\nEOF\n'
rss_of() {  # label, then the command that writes the input
    local label=$1 folder
    shift
    folder=$(fresh_folder)
    "$@" | (cd "$folder" && /usr/bin/time -v -o "$work/time.txt" "$njdeck")
    rm -rf "$folder"
    step "peak memory, $label: $(peak_rss_kib "$work/time.txt") KiB"
    printf '%s\t%s\n' "$label" "$(peak_rss_kib "$work/time.txt")"
}
long_blank_record() { printf '1\n'; head -c 1G /dev/zero | tr '\0' ' '; printf '92-U-235\n%s' "$block_tail"; }
long_label_value() { printf '1\n'; head -c 1G /dev/zero | tr '\0' 'x'; printf '\n%s' "$block_tail"; }
rss_rows=$(
    rss_of "1 block" "$gen_input" 1
    rss_of "100,000 blocks" "$gen_input" 100000
    rss_of "1 block, label record of 1 GiB (blanks, then the label)" long_blank_record
    rss_of "1 block, label value of 1 GiB" long_label_value
)

# Start-up: njdeck on an input holding only EOF against the floor on an empty input.
printf 'EOF\n' >"$work/eof.txt"
: >"$work/empty.txt"
: >"$work/start.nj"; : >"$work/start.fl"
startup=$(fresh_folder)
step "start-up: $startup_reps runs of each program"
for ((i = 1; i <= startup_reps; i++)); do
    for which in nj fl; do
        start=$EPOCHREALTIME
        if [[ $which == nj ]]; then
            (cd "$startup" && "$njdeck" <"$work/eof.txt")
        else
            (cd "$startup" && "$floor" 0 0 <"$work/empty.txt")
        fi
        end=$EPOCHREALTIME
        awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f\n", b - a}' >>"$work/start.$which"
    done
done
start_nj=$(median <"$work/start.nj")
start_fl=$(median <"$work/start.fl")
step "start-up: njdeck $(awk -v s="$start_nj" 'BEGIN {printf "%.2f", s * 1000}') ms," \
     "floor $(awk -v s="$start_fl" 'BEGIN {printf "%.2f", s * 1000}') ms"

echo
echo "njdeck benchmarks: $(nproc) cores, $(uname -sr), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Medians of the runs; ratio = median njdeck / median floor; the floor writes files of the"
echo "decks' mean size; the floor rewrites existing files with O_TRUNC. Files: new into an empty"
echo "folder, same over decks that already hold the same bytes, changed over decks of other bytes."
echo "Syscalls per deck: strace -c -f total over N (start-up and input reads included). Peak RSS"
echo "from GNU time -v, median of the timed runs."
echo
printf '%7s  %-8s %4s %5s  %9s %9s %6s %9s %9s %9s\n' N files runs bytes "njdeck s" "floor s" ratio \
    "sysc/deck" "RSS KiB" "floor KiB"
printf '%s\n' "${rows[@]}"
echo
echo "Peak RSS of njdeck (KiB):"
printf '%s\n' "$rss_rows" | awk -F'\t' '{printf "  %-58s %8d\n", $1, $2; v[NR] = $2}
    END {lo = hi = v[1]; for (i in v) {if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i]}
         printf "  %-58s %8d\n", "spread (largest - smallest)", hi - lo}'
echo
echo "Instructions per deck (callgrind: a run of 2,000 blocks less a run of 1, over 1,999; --check"
echo "on blocks that raise no warning):"
printf '%s\n' "${instruction_rows[@]}"
echo
printf 'Start-up (%d runs each, fork and exec included): njdeck on "EOF" %.2f ms, floor on empty input %.2f ms, ratio %s\n' \
    "$startup_reps" "$(awk -v s="$start_nj" 'BEGIN {print s * 1000}')" \
    "$(awk -v s="$start_fl" 'BEGIN {print s * 1000}')" "$(ratio "$start_nj" "$start_fl")"
echo
print_switch_rows
echo
echo "The deck-name table of --check (--check --dry-run, medians of $reps runs):"
echo "$crafted_row"
echo
echo "System calls of njdeck for ${sizes[-1]} new decks (strace -c -f):"
awk '/^ *[0-9]/ || /total/' "$work/keep-strace-new-${sizes[-1]}.txt" | sed 's/^/  /'

step "the sigma-zero field of every float against the exact conversion (2^32 values)"
echo
"$work/bin/njdeck_sigz_exhaustive"

if [[ ${BENCH_MICRO:-1} != 0 ]]; then
    step "micro-benchmarks of the reader, the deck writer, the tape index and SHA-256"
    echo
    echo "Micro-benchmarks (Google Benchmark):"
    "$work/bin/njdeck_reader_bench" --benchmark_min_time=0.2 2>/dev/null | sed 's/^/  /'
    (cd "$work" && "$work/bin/njdeck_deck_bench" --benchmark_min_time=0.2 2>/dev/null) | sed 's/^/  /'
    "$work/bin/njdeck_tape_index_bench" --benchmark_min_time=0.2 2>/dev/null \
        | tee "$work/tape_index.txt" | sed 's/^/  /'
    # --list's own time: the list of 2,800 blocks beyond the index of their tapes.
    awk '$1 == "BM_index_2800_tapes" {index_ms = $2} $1 == "BM_list_2800_tapes" {list_ms = $2}
         END {if (index_ms && list_ms)
                  printf "  --list over 2,800 tapes: %.2f ms beyond the index'"'"'s %.2f ms, " \
                         "%.1f us a block (the bound: 1 ms a block)\n",
                         list_ms - index_ms, index_ms, (list_ms - index_ms) * 1000 / 2800}' \
        "$work/tape_index.txt"
    "$work/bin/njdeck_sha256_bench" --benchmark_min_time=0.2 2>/dev/null | sed 's/^/  /'
fi
step "done"
