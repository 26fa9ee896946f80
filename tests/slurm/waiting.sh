#!/usr/bin/env bash
# The runner's submission and waiting on the bed, with stand-in jobs (slurm_probe): three
# rows make two arrays (MaxArraySize=2); with --jobs the second array waits for the first; a
# task cancelled by scancel ends as CANCELLED, reported "killed by SIGTERM"; a stop signal
# while njdeck waits cancels what has not finished.
# Usage: waiting.sh POINTER PROBE
set -euo pipefail
. "$(dirname "$0")/bed_lib.sh" "$1"
probe=$(for_bed_user "$2")
failures=0

# One case: the probe's arguments after the folder, then the lines it must print.
check() {
    local name=$1 args=$2 want=$3 folder
    folder=$(user_folder "$name")
    last_folder=$folder
    # shellcheck disable=SC2086
    (cd "$folder" && as_user SBATCH_EXPORT=NONE "$probe" "$folder" $args >probe.out 2>probe.err) &
    local pid=$!
    if [ "$name" = stop ]; then
        for _ in $(seq 100); do [ -e "$folder/done.k0" ] && [ -s "$folder/probe.pid" ] && break; sleep 0.2; done
        kill -TERM "$(cat "$folder/probe.pid")"
    fi
    wait "$pid" || true
    # How far the progress got in between depends on the timing; its last line does not.
    local got
    got=$(awk '/^progress/ {last = $0; next} last != "" {print last; last = ""} {print}' \
          "$folder/probe.out")
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: the probe printed"
        sed 's/^/  /' "$folder/probe.out" "$folder/probe.err"
        echo "  not"
        sed 's/^/  /' <<<"$want"
        failures=$((failures + 1))
    fi
}

check split "0 ok ok ok" "arrays 2
progress 3/3
stop 0"
# With --jobs, the second array starts only when every task of the first has ended.
after_the_first() {
    local first second ends start
    { read -r first; read -r second; } <"$1/probe.jobs"
    ends=$(squeue -h -r -t all -j "$first" -o %e | sort | tail -n 1)
    start=$(squeue -h -r -t all -j "$second" -o %S | sort | head -n 1)
    if [[ "$start" < "$ends" ]]; then
        echo "FAIL: the second array started at $start, before the first ended at $ends"
        failures=$((failures + 1))
    fi
}

check cancel "1 ok cancel ok" "arrays 2
progress 2/3
unfinished k1 CANCELLED killed by SIGTERM
stop 0"
after_the_first "$last_folder"
check stop "0 ok slow slow" "arrays 2
progress 1/3
unfinished k1 CANCELLED killed by SIGTERM
unfinished k2 CANCELLED killed by SIGTERM
stop 15"
[ "$failures" = 0 ] && echo "ok: split, --jobs, a cancelled task and a stop while waiting"
exit "$failures"
