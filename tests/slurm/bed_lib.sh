# Sourced by the slurm tests: the bed's variables from POINTER (the file slurm_bed.sh start
# wrote), a command run as the bed's unprivileged user, and a wait for jobs to end.
# shellcheck shell=bash
bed_pointer=$1
[ -f "$bed_pointer" ] || { echo "no slurm bed: $bed_pointer is missing"; exit 1; }
# shellcheck disable=SC1090
. "$(cat "$bed_pointer")/env"
export SLURM_CONF

# Runs a command as the bed's user with nothing of this environment but the bed's
# configuration, in the current folder.
as_user() {
    runuser -u "$BED_USER" -- env -i PATH=/usr/local/bin:/usr/bin:/bin SLURM_CONF="$SLURM_CONF" \
        "$@"
}

# A fresh folder of the bed's user for one test (the bed's stop removes it).
user_folder() {
    local folder
    folder=$(mktemp -d "$BED/work/$1.XXXXXX")
    chown "$BED_USER:" "$folder"
    chmod 755 "$folder"
    echo "$folder"
}

# The program, or when the bed's user cannot run it where it is (a build tree under a folder
# that only root may enter) a copy of it in the bed's bin/, a folder of mode 0755.
for_bed_user() {
    if runuser -u "$BED_USER" -- test -x "$1"; then
        echo "$1"
        return
    fi
    mkdir -p "$BED/bin"
    chmod 755 "$BED/bin"
    cp "$1" "$BED/bin/"
    chmod 755 "$BED/bin/$(basename "$1")"
    echo "$BED/bin/$(basename "$1")"
}

# Waits until squeue lists none of the jobs given, at most SECONDS.
wait_jobs() {
    local seconds=$1 jobs=$2 i
    for i in $(seq $((seconds * 5))); do
        [ -n "$(squeue -h -j "$jobs" -o %i 2>/dev/null)" ] || return 0
        sleep 0.2
    done
    echo "FAIL: the jobs $jobs did not end in $seconds s"
    squeue
    return 1
}
