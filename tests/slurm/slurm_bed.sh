#!/usr/bin/env bash
# A one-node Slurm for the slurm tests, all of it in a temporary folder of its own: a munge
# key and munged on a socket of its own, a slurm.conf with ports no one listens on, slurmctld
# and slurmd in the foreground on this machine, and an unprivileged user made for it who
# submits the jobs. The daemons' process ids are kept, and "stop" ends exactly those, removes
# the user and the folder, and leaves nothing behind. The system's own munge and Slurm
# services are never started or touched.
#
# Usage: slurm_bed.sh start POINTER   start a bed; POINTER is a file that will name its folder
#        slurm_bed.sh stop POINTER    stop the bed POINTER names and remove it and POINTER
#        slurm_bed.sh env POINTER     print the bed's variables (BED, SLURM_CONF, BED_USER)
# "start" exits 77 with one line when this machine cannot run a bed (not root, no Slurm).
set -euo pipefail

say() { echo "slurm bed: $*"; }

action=${1:-} pointer=${2:-}
[ -n "$pointer" ] || { echo "usage: slurm_bed.sh start|stop|env POINTER" >&2; exit 2; }

# A TCP port at random in 30000-59999 that no socket of this machine uses, listening or
# not, and none of the ports given.
used_ports() {
    local f
    for f in /proc/net/tcp /proc/net/tcp6; do
        [ -r "$f" ] && awk 'NR > 1 { split($2, a, ":"); print a[2] }' "$f"
    done
    printf '%04X\n' "$@"
}
free_port() {
    local used port
    used=$(used_ports "$@")
    while :; do
        port=$((30000 + RANDOM % 30000))
        grep -qxF "$(printf '%04X' "$port")" <<<"$used" || { echo "$port"; return; }
    done
}

# Starts a daemon in the foreground of its own session, its output in a log file, and
# records its process id.
start_daemon() {
    local name=$1
    shift
    setsid "$@" </dev/null >"$BED/log/$name.out" 2>&1 &
    echo "$!" >"$BED/pids/$name"
}

alive() { [ -e "/proc/$1" ] && [ "$(cat "/proc/$1/stat" 2>/dev/null | awk '{print $22}')" = "$2" ]; }

# Ends recorded daemons together: each by its pid and its start time as recorded, so that a
# pid reused by another process is left alone.
stop_daemons() {
    local name pid start i
    local -a pids=() starts=()
    for name in "$@"; do
        [ -f "$BED/pids/$name" ] || continue
        read -r pid start <"$BED/pids/$name" || continue
        [ -n "${start:-}" ] || start=$(awk '{print $22}' "/proc/$pid/stat" 2>/dev/null || true)
        alive "$pid" "$start" || continue
        kill -TERM "$pid" 2>/dev/null || true
        pids+=("$pid") starts+=("$start")
    done
    for i in "${!pids[@]}"; do
        for _ in $(seq 50); do
            alive "${pids[i]}" "${starts[i]}" || continue 2
            sleep 0.1
        done
        say "process ${pids[i]} did not end on SIGTERM; ending it with SIGKILL"
        kill -KILL "${pids[i]}" 2>/dev/null || true
    done
}

# Notes each daemon's start time beside its pid once it runs.
note_start_times() {
    local f pid start
    for f in "$BED"/pids/*; do
        read -r pid start <"$f"
        [ -z "${start:-}" ] || continue
        start=$(awk '{print $22}' "/proc/$pid/stat")
        echo "$pid $start" >"$f"
    done
}

wait_for() {
    local what=$1 seconds=$2 i
    shift 2
    for i in $(seq $((seconds * 5))); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.2
    done
    say "$what did not come up in $seconds s; its logs:"
    tail -n 20 "$BED"/log/* || true
    return 1
}

node_idle() { [ "$(sinfo -h -n "$BED_NODE" -o %T)" = idle ]; }

start() {
    if [ "$(id -u)" != 0 ]; then
        echo "slurm tests skipped: the one-node Slurm they start needs root"
        exit 77
    fi
    local p
    for p in munged slurmctld slurmd sbatch squeue scontrol sinfo scancel; do
        if ! command -v "$p" >/dev/null; then
            echo "slurm tests skipped: no $p; bash .ci/setup test installs slurm-wlm and munge"
            exit 77
        fi
    done
    # A bed that an interrupted test run left is stopped first.
    if [ -f "$pointer" ]; then
        say "stopping the bed that an earlier run left, $(cat "$pointer")"
        stop
        BED=
    fi
    BED=$(mktemp -d /tmp/njdeck-slurm.XXXXXX)
    chmod 755 "$BED"
    printf '%s\n' "$BED" >"$pointer"
    trap 'say "starting failed; stopping what started"; stop' ERR
    mkdir -p "$BED"/{munge,etc,state,spool,log,pids,work}
    chmod 700 "$BED"/{state,pids}
    chmod 755 "$BED/munge"

    BED_USER=njds${BED##*.}
    BED_USER=${BED_USER,,}
    say "making the user $BED_USER who submits the jobs"
    useradd --system --no-create-home --home-dir "$BED/work" --shell /bin/sh --user-group \
        "$BED_USER"
    echo "$BED_USER" >"$BED/user"
    chown "$BED_USER:" "$BED/work"

    say "starting munged with a key of its own in $BED/munge"
    head -c 1024 /dev/urandom >"$BED/munge/munge.key"
    chmod 400 "$BED/munge/munge.key"
    start_daemon munged munged --foreground --force --key-file="$BED/munge/munge.key" \
        --socket="$BED/munge/socket" --pid-file="$BED/munge/munged.pid" \
        --log-file="$BED/log/munged.log" --seed-file="$BED/munge/seed"
    wait_for munged 20 test -S "$BED/munge/socket"

    local ctld_port slurmd_port cpus memory
    ctld_port=$(free_port)
    slurmd_port=$(free_port "$ctld_port")
    cpus=$(nproc)
    [ "$cpus" -le 4 ] || cpus=4
    memory=2048
    BED_NODE=njdeck1
    SLURM_CONF=$BED/etc/slurm.conf
    cat >"$SLURM_CONF" <<CONF
ClusterName=njdeckbed
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$BED/munge/socket
StateSaveLocation=$BED/state
SlurmdSpoolDir=$BED/spool/slurmd-%n
SlurmctldPidFile=$BED/state/slurmctld.pid
SlurmdPidFile=$BED/spool/slurmd-%n.pid
SlurmctldLogFile=$BED/log/slurmctld.log
SlurmdLogFile=$BED/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
SlurmdParameters=config_overrides
MpiDefault=none
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
MaxArraySize=2
MinJobAge=600
KillWait=5
SchedulerParameters=sched_interval=1
NodeName=$BED_NODE NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=bed Nodes=$BED_NODE Default=YES MaxTime=INFINITE State=UP
CONF
    chmod 644 "$SLURM_CONF"
    export SLURM_CONF
    say "starting slurmctld on port $ctld_port and slurmd on port $slurmd_port"
    start_daemon slurmctld slurmctld -D -f "$SLURM_CONF"
    wait_for slurmctld 30 scontrol ping
    start_daemon slurmd slurmd -D -f "$SLURM_CONF" -N "$BED_NODE"
    wait_for "the node $BED_NODE" 30 node_idle
    note_start_times
    trap - ERR
    cat >"$BED/env" <<VARS
BED=$BED
SLURM_CONF=$SLURM_CONF
BED_USER=$BED_USER
BED_NODE=$BED_NODE
VARS
    say "up in $SECONDS s: one node of $cpus CPUs and $memory MB, arrays of at most 2 tasks"
}

# Ends every job of the bed, waits until the node has none, then ends the daemons.
stop() {
    [ -n "${BED:-}" ] || { [ -f "$pointer" ] && BED=$(cat "$pointer"); } || true
    if [ -z "${BED:-}" ] || [ ! -d "$BED" ]; then rm -f "$pointer"; return 0; fi
    case $BED in /tmp/njdeck-slurm.*) ;; *) say "refusing to stop '$BED'"; return 1 ;; esac
    export SLURM_CONF=$BED/etc/slurm.conf
    local user=""
    [ -f "$BED/user" ] && user=$(cat "$BED/user")
    if [ -f "$BED/pids/slurmctld" ]; then
        [ -z "$user" ] || scancel --user="$user" >/dev/null 2>&1 || true
        local i
        for i in $(seq 50); do
            [ -n "$(squeue -h -o %i 2>/dev/null)" ] || break
            sleep 0.2
        done
    fi
    stop_daemons slurmd slurmctld
    stop_daemons munged
    if [ -n "$user" ] && id "$user" >/dev/null 2>&1; then
        local pids
        pids=$(ps -o pid= -u "$user" || true)
        if [ -n "$pids" ]; then
            say "ending the processes the bed's user left: $(echo $pids)"
            kill -KILL $pids 2>/dev/null || true
        fi
        userdel "$user" >/dev/null 2>&1 || say "could not remove the user $user"
    fi
    rm -rf "$BED"
    rm -f "$pointer"
    say "stopped; $BED removed"
}

case $action in
    start) start ;;
    stop) stop ;;
    env) cat "$(cat "$pointer")/env" ;;
    *) echo "usage: slurm_bed.sh start|stop|env POINTER" >&2; exit 2 ;;
esac
