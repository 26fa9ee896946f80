# Shell functions for the set-up tests; source it.

# Copies the source tree without its build/, out/ and .git into a new folder, as a fresh
# clone would have it (files not yet committed included).
fresh_copy() {
    source=$1 copy=$2
    mkdir -p "$copy"
    tar -C "$source" --exclude=./build --exclude=./out --exclude=./.git -cf - . \
        | tar -C "$copy" -xf -
}

# Makes a folder of stand-ins for the commands the set-up step calls, to go first on PATH:
# - dpkg-query asks the real one and drops the packages named in $HIDE from its answer;
# - id -u answers $FAKE_UID, so that a run can be root or not whoever runs the test;
# - sudo -n true succeeds when $SUDO_N is yes; sudo CMD runs CMD;
# - apt-get succeeds for update and exits with $APT_STATUS for anything else;
# - cmake, when $STOP_AT_CMAKE is yes, exits 3, so that make stops where the build begins.
# Each of sudo, apt-get and cmake appends its command line to $LOG.
stand_ins() {
    bin=$1
    real_dpkg_query=$(command -v dpkg-query)
    real_id=$(command -v id)
    real_cmake=$(command -v cmake)
    mkdir -p "$bin"
    cat >"$bin/dpkg-query" <<END
#!/bin/sh
"$real_dpkg_query" "\$@" | awk -v hide=" \$HIDE " 'index(hide, " " \$NF " ") == 0'
END
    cat >"$bin/id" <<END
#!/bin/sh
if [ "\$1" = -u ]; then echo "\$FAKE_UID"; exit 0; fi
exec "$real_id" "\$@"
END
    cat >"$bin/sudo" <<'END'
#!/bin/sh
echo "sudo $*" >>"$LOG"
if [ "$1" = -n ]; then [ "$SUDO_N" = yes ]; exit; fi
exec "$@"
END
    cat >"$bin/apt-get" <<'END'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
if [ "$1" = update ]; then exit 0; fi
exit "$APT_STATUS"
END
    cat >"$bin/cmake" <<END
#!/bin/sh
if [ "\$STOP_AT_CMAKE" = yes ]; then echo "cmake \$*" >>"\$LOG"; exit 3; fi
exec "$real_cmake" "\$@"
END
    chmod +x "$bin"/*
}
