# cases_confine.sh -- end-to-end cases of keycmd's confinement: what a
# running keycmd shows in /proc and what it is refused, tried from inside it
# by the probe library (confine_probe.c, preloaded; never in keycmd itself).
# Sourced by e2e.sh; the case_* functions use the helpers of lib.sh.
# shellcheck shell=bash
# STATUS is read by the helpers of lib.sh.
# shellcheck disable=SC2034

# kernel_confines: the kernel under the case has Landlock and seccomp
# filters: keycmd's own debug line says both took effect (the armhf VM has
# no python3 to ask the kernel directly).
kernel_confines() {
    grep -q '^Seccomp:' /proc/self/status || return 1
    mkdir -p "$WORK/confine-log"
    chmod 755 "$WORK/confine-log"
    printf '%s\n' "log4cpp.rootCategory=DEBUG, f" "log4cpp.appender.f=FileAppender" \
        "log4cpp.appender.f.fileName=$WORK/confine.log" "log4cpp.appender.f.layout=PatternLayout" \
        "log4cpp.appender.f.layout.ConversionPattern=%c: %m%n" >"$WORK/confine-log/log4cpp.properties"
    chmod 644 "$WORK/confine-log/log4cpp.properties"
    rm -f "$WORK/confine.log"
    KEYCMD_LOG_CONFIG=$WORK/confine-log/log4cpp.properties KEYCMD_DATA_DIR=$DATA "${KEYCMD[@]}" >/dev/null 2>&1
    grep -q '^cConfine: Confinement: .*Landlock: ABI [1-9]' "$WORK/confine.log" 2>/dev/null &&
        ! grep -q 'system-call filter: off' "$WORK/confine.log"
}

# keycmd_ended PID: the process has gone, or has printed the probe's last line.
probe_finished() { grep -q '^probe: done$' "$WORK/err" || ! kill -0 "$1" 2>/dev/null; }

# A confined keycmd, while it waits on a silent daemon: no new privileges and
# a seccomp filter in /proc/PID/status; creating a file in the data
# directory or beside its standard error, reading a file outside its rules,
# and running a program all fail inside it, while the settings stay
# readable; the console output and the status are those of an unconfined run.
# Under qemu-user, where neither Landlock nor seccomp filters exist, keycmd
# runs as before and its debug line says what it went without.
# ctest: timeout=120 cost=12
case_confined_keycmd() {
    setup_sim --fault silent
    if ((${#EMU[@]} > 0)); then
        run_logged open
        { banner "$BOX" 0; announce open; timed_out; done_line; } >"$WORK/exp"
        check "open under the emulator" 0
        grep -qE '^cConfine: Confinement: no new privileges: [^;]+; Landlock: off \([^)]+\); system-call filter: off \([^)]+\)$' \
            "$WORK/debug.log" || fail "no debug line of the confinement's absence: [$(grep cConfine "$WORK/debug.log")]"
        stop_sim
        return
    fi
    if ! kernel_confines; then
        echo "SKIP: this kernel has no Landlock or no seccomp filters"
        exit 77
    fi
    [[ -n ${KEYCMD_E2E_PROBE:-} && -f $KEYCMD_E2E_PROBE ]] || {
        fail "KEYCMD_E2E_PROBE names no library: [${KEYCMD_E2E_PROBE:-}]"
        return
    }
    printf 'not for keycmd\n' >"$WORK/outside"
    KEYCMD_DATA_DIR=$DATA TZ=UTC LD_PRELOAD=$KEYCMD_E2E_PROBE \
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        KEYCMD_PROBE_WRITE="$DATA/planted.s:$WORK/planted" KEYCMD_PROBE_READ="$DATA/keyd.conf:$WORK/outside" \
        "${KEYCMD[@]}" open >"$WORK/out" 2>"$WORK/err" &
    local pid=$!
    wait_until 60 probe_finished "$pid"
    local shown
    shown=$(grep -E '^(NoNewPrivs|Seccomp):' "/proc/$pid/status" 2>/dev/null)
    wait "$pid"
    STATUS=$?
    [[ $shown == $'NoNewPrivs:\t1\nSeccomp:\t2' ]] || fail "/proc/$pid/status of a waiting keycmd shows [$shown]"
    { banner "$BOX" 0; announce open; timed_out; done_line; } >"$WORK/exp"
    check "a confined open against a silent daemon" 0
    cat >"$WORK/exp" <<PROBE
probe: write $DATA/planted.s: Permission denied
probe: write $WORK/planted: Permission denied
probe: read $DATA/keyd.conf: ok
probe: read $WORK/outside: Permission denied
probe: execve /bin/true: Operation not permitted
probe: execveat /bin/true: Operation not permitted
probe: done
PROBE
    grep '^probe: ' "$WORK/err" >"$WORK/probe"
    cmp -s "$WORK/exp" "$WORK/probe" || fail "what the probe could do inside keycmd: $(diff "$WORK/exp" "$WORK/probe")"
    [[ ! -e $DATA/planted.s && ! -e $WORK/planted ]] || fail "the probe created a file"
    stop_sim
}

# A confined keyd-sim, once it listens: no new privileges and a seccomp
# filter; it writes its data directory and nowhere else, reads what it
# likes, and runs no program.
# ctest: timeout=60
case_confined_simulator() {
    if ((${#EMU[@]} > 0)) || ! kernel_confines; then
        echo "SKIP: no Landlock or seccomp filters here (an emulator, or the kernel)"
        exit 77
    fi
    printf 'for anyone\n' >"$WORK/outside"
    std_conf
    LD_PRELOAD=$KEYCMD_E2E_PROBE ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        KEYCMD_PROBE_WRITE="$DATA/sim-wrote:$WORK/sim-planted" KEYCMD_PROBE_READ="$WORK/outside" \
        need_sim
    conf_port "$SIM_PORT"
    wait_until 30 sim_logged '^probe: done$'
    # timeout(1) may stand between the harness and the simulator.
    local pid=$SIM_PID
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == keyd-sim ]] || pid=$(cat "/proc/$SIM_PID/task/$SIM_PID/children")
    pid=${pid%% *}
    local shown
    shown=$(grep -E '^(NoNewPrivs|Seccomp):' "/proc/$pid/status" 2>/dev/null)
    [[ $shown == $'NoNewPrivs:\t1\nSeccomp:\t2' ]] || fail "/proc/$pid/status of a listening keyd-sim shows [$shown]"
    cat >"$WORK/exp" <<PROBE
probe: write $DATA/sim-wrote: ok
probe: write $WORK/sim-planted: Permission denied
probe: read $WORK/outside: ok
probe: execve /bin/true: Operation not permitted
probe: execveat /bin/true: Operation not permitted
probe: done
PROBE
    grep '^probe: ' "$WORK/sim.err" >"$WORK/probe"
    cmp -s "$WORK/exp" "$WORK/probe" || fail "what the probe could do inside keyd-sim: $(diff "$WORK/exp" "$WORK/probe")"
    # It still stores what a transfer brings, twice (the second replaces
    # the first set: renames and removals in the data directory).
    local round
    for round in first second; do
        run tx
        { banner "$BOX" "$([[ $round == first ]] && echo 0 || echo 6)"; announce tx; tx6_bars
          result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
        check "the $round tx from a confined simulator" 0
    done
    run
    { banner "$BOX" 6; usage_text; done_line; } >"$WORK/exp"
    check "the banner after two transfers" 0
    stop_sim
}

# The log keeps working under the confinement: a rolling file that is full
# rolls over at the first line after keycmd is confined (log4cpp renames it
# and opens its name again in its directory, by the name under
# /proc/self/fd that libklog gave it), and the lines go on into the new
# file; nothing else appears in the log's directory.
# ctest: timeout=60
case_confined_log_rolls() {
    setup_sim
    mkdir -p "$WORK/rolling/etc" "$WORK/rolling/logs"
    chmod 755 "$WORK/rolling" "$WORK/rolling/etc" "$WORK/rolling/logs"
    printf '%s\n' "log4cpp.rootCategory=DEBUG, r" "log4cpp.appender.r=RollingFileAppender" \
        "log4cpp.appender.r.fileName=$WORK/rolling/logs/roll.log" "log4cpp.appender.r.maxFileSize=4096" \
        "log4cpp.appender.r.maxBackupIndex=2" "log4cpp.appender.r.layout=PatternLayout" \
        "log4cpp.appender.r.layout.ConversionPattern=%c: %m%n" >"$WORK/rolling/etc/log4cpp.properties"
    chmod 644 "$WORK/rolling/etc/log4cpp.properties"
    repeat 5000 x >"$WORK/rolling/logs/roll.log"
    KEYCMD_LOG_CONFIG=$WORK/rolling/etc/log4cpp.properties run q
    {
        banner "$BOX" 0
        announce q
        key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 0 102DF22A22 0000000022
        done_line
    } >"$WORK/exp"
    check "q with a full rolling log" 0
    [[ ! -s $WORK/err ]] || fail "keycmd logged on standard error: $(head -c 300 "$WORK/err")"
    # log4cpp rolls once a line has made the file too large: the first
    # line after the confinement, its own debug line, ends the old file.
    local old line
    old=$(cat "$WORK/rolling/logs/roll.log.1" 2>/dev/null)
    [[ ${old:0:5000} == "$(repeat 5000 x)" ]] || fail "the full file did not become roll.log.1"
    line=${old:5000}
    if ((${#EMU[@]} > 0)); then
        [[ $line == "cConfine: Confinement: "* ]] || fail "the full file ends in [$line]"
    elif kernel_confines; then
        [[ $line =~ ^cConfine:\ Confinement:\ no\ new\ privileges:\ on\;\ Landlock:\ ABI\ [0-9]+,\ [0-9]+\ rules\;\ system-call\ filter:\ [0-9]+\ calls\ refused$ ]] ||
            fail "the full file ends in [$line]"
    fi
    grep -q '^cIPinterface: ' "$WORK/rolling/logs/roll.log" || fail "no line of the exchange reached the new file"
    local names
    names=$(cd "$WORK/rolling/logs" && printf '%s ' *)
    [[ $names == "roll.log roll.log.1 " ]] || fail "the log's directory holds [$names]"
    stop_sim
}
