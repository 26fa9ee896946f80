#!/usr/bin/env bash
# The bed runs a job array of two tasks submitted by its unprivileged user with
# --export=NONE, each task with its own index and none of the submitter's variables, and
# refuses an array of three (MaxArraySize=2, which the split of the job arrays relies on).
# Usage: trivial_array.sh POINTER
set -euo pipefail
. "$(dirname "$0")/bed_lib.sh" "$1"
cd "$(user_folder trivial)"
cat >task.sh <<'TASK'
#!/bin/bash
echo "task $SLURM_ARRAY_TASK_ID user $(id -un) marker ${SUBMITTER_MARKER:-none}"
TASK
chmod 755 task.sh
job=$(as_user SUBMITTER_MARKER=set sbatch --parsable --export=NONE --array=0-1 --mem=64M \
      --output="$PWD/task-%a.out" ./task.sh)
wait_jobs 60 "$job"
failures=0
for i in 0 1; do
    want="task $i user $BED_USER marker none"
    got=$(cat "task-$i.out" 2>/dev/null || echo "(no output)")
    [ "$got" = "$want" ] || { echo "FAIL: task $i wrote '$got', not '$want'"; failures=1; }
done
if as_user sbatch --parsable --export=NONE --array=0-2 ./task.sh >refused.out 2>&1; then
    echo "FAIL: an array of three tasks was accepted: $(cat refused.out)"
    failures=1
fi
[ "$failures" = 0 ] && echo "ok: two tasks ran as $BED_USER with --export=NONE; three refused"
exit "$failures"
