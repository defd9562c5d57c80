# shellcheck shell=bash
# The case functions are called indirectly, and the variables they set
# (RUN_PREFIX) are read by e2e.sh's helpers.
# shellcheck disable=SC2317,SC2034
# cases_logging.sh -- end-to-end cases of where the log goes: the system log
# through the recipe that docs/operating.md gives. Sourced by e2e.sh, whose
# helpers and variables these cases use.

# operator_recipe: the logging configuration of the operator's syslog recipe
# (docs/operating.md).
operator_recipe() {
    sed -n '/^    cat >\/etc\/keycmd\/log4cpp.properties <<.EOF.$/,/^    EOF$/p' "$E2E_DIR/../../docs/operating.md" |
        sed '1d;$d;s/^    //'
}

# in_syslog_namespace SINK_OUT CMD...: runs CMD in a private mount namespace
# whose /dev is a fresh tmpfs, with syslog_sink.py bound at /dev/log and its
# datagrams in SINK_OUT; CMD's process number goes to SINK_OUT.pid.
in_syslog_namespace() {
    local out=$1
    shift
    # shellcheck disable=SC2016 # the inner shell expands them
    unshare -m --propagation private bash -c '
        out=$1 sink=$2
        shift 2
        # The devices a run may open, bound from the old /dev before the
        # tmpfs hides it.
        mkdir "$out.dev" || exit 90
        for d in null zero urandom random; do
            touch "$out.dev/$d" && mount --bind "/dev/$d" "$out.dev/$d" || exit 90
        done
        mount -t tmpfs -o mode=755 keycmd-dev /dev || exit 90
        for d in null zero urandom random; do
            touch "/dev/$d" && mount --bind "$out.dev/$d" "/dev/$d" || exit 90
        done
        python3 "$sink" /dev/log "$out" </dev/null &
        sink_pid=$!
        until [[ -e $out.ready ]]; do
            kill -0 "$sink_pid" 2>/dev/null || exit 91
            sleep 0.05
        done
        "$@" &
        cmd=$!
        printf "%s\n" "$cmd" >"$out.pid"
        wait "$cmd"
        status=$?
        # Every line is in the socket by now: the sink reads them all
        # before it ends.
        : >"$out.stop"
        wait
        exit $status
    ' keycmd-syslog "$out" "$E2E_DIR/syslog_sink.py" "$@"
}

# syslog_lines FILE PID: the datagrams without syslog(3)'s time stamp and
# without the process number PID after the ident. A line whose ident has
# another process number, or none, keeps both, and so differs.
syslog_lines() {
    sed -E "s/^(<[0-9]+>)[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} ([a-z-]+)\\[$2\\]: /\\1\\2: /" "$1"
}

# audit_apart FILE: moves the audit lines of FILE (keycmd's own, at the
# authpriv facility: <80> to <87>) to FILE.audit; the rest stay.
audit_apart() {
    grep -E '^<8[0-7]>' "$1" >"$1.audit"
    grep -vE '^<8[0-7]>' "$1" >"$1.rest"
    mv "$1.rest" "$1"
}

# as_syslog STDERR: the log lines of a run on standard error ("PRIORITY
# category: message") as the recipe sends them: "<PRI>ident: category:
# message", the user facility (8) plus the priority's severity.
as_syslog() {
    sed -e 's/^INFO /<14>keycmd: /' -e 's/^ERROR /<11>keycmd: /' "$1"
}

# The operator's recipe sends keycmd's lines to /dev/log with the ident
# keycmd, its process number and their priorities: the listing's info lines
# and a reply's error line arrive as they appear on standard error without
# the recipe. keyd-sim's lines arrive under its own name and number.
# need_syslog_namespace: ends the case as skipped where in_syslog_namespace
# cannot run.
need_syslog_namespace() {
    [[ $(id -u) -eq 0 ]] || { echo "SKIP: a private mount namespace over /dev needs root"; exit 77; }
    if ! command -v unshare >/dev/null 2>&1 || ! command -v python3 >/dev/null 2>&1; then
        echo "SKIP: unshare or python3 is not installed"
        exit 77
    fi
    # Two steps, each with its own reason: the namespace itself (unshare's
    # default would also change the propagation), then the change to
    # private propagation, which fails where the root is no mount point.
    unshare -m --propagation unchanged true 2>/dev/null ||
        { echo "SKIP: unshare -m is not allowed here (a container without CAP_SYS_ADMIN?)"; exit 77; }
    unshare -m --propagation private true 2>/dev/null || {
        echo "SKIP: unshare -m works, but its mounts cannot be made private (--propagation private:" \
            "the root is no mount point, as in a chroot?)"
        exit 77
    }
}

case_syslog_recipe() {
    need_syslog_namespace
    mkdir -p "$WORK/logconf/etc"
    chmod 755 "$WORK/logconf" "$WORK/logconf/etc"
    operator_recipe >"$WORK/logconf/etc/log4cpp.properties"
    chmod 644 "$WORK/logconf/etc/log4cpp.properties"
    grep -q '^log4cpp.appender.syslog=LocalSyslogAppender$' "$WORK/logconf/etc/log4cpp.properties" ||
        fail "docs/operating.md's recipe was not found: $(cat "$WORK/logconf/etc/log4cpp.properties")"
    "${KMSGTOOL[@]}" encode 4 "LOCK:u32=161" "LOCKTAG:bytes=00000000A1" >"$DATA/00000000A1.s" ||
        fail "kmsgtool could not encode the record"
    setup_sim --fault garbage

    # Without the recipe, for the lines and their order; then with it. The
    # open reads the record (an info line) and gets a reply that is no
    # message (an error line).
    run open 00000000A1
    cp "$WORK/out" "$WORK/out-plain" && cp "$WORK/err" "$WORK/err-plain"
    export KEYCMD_LOG_CONFIG=$WORK/logconf/etc/log4cpp.properties
    RUN_PREFIX=(in_syslog_namespace "$WORK/syslog")
    run open 00000000A1
    RUN_PREFIX=()
    export KEYCMD_LOG_CONFIG=$WORK/no-log-config
    cmp -s "$WORK/out-plain" "$WORK/out" || fail "keycmd printed otherwise with the recipe"
    [[ ! -s $WORK/err ]] || fail "keycmd with the recipe logged on standard error: $(head -c 300 "$WORK/err")"
    syslog_lines "$WORK/syslog" "$(cat "$WORK/syslog.pid")" >"$WORK/got"
    # The request's audit line comes whatever the recipe says (cases_audit.sh).
    audit_apart "$WORK/got"
    [[ $(grep -c '^<84>keycmd: request=open lock=00000000A1 outcome=unreadable_reply ' "$WORK/got.audit") == 1 ]] ||
        fail "not one audit line: [$(cat -v "$WORK/got.audit")]"
    as_syslog "$WORK/err-plain" >"$WORK/exp"
    cmp -s "$WORK/exp" "$WORK/got" ||
        fail "the system log got [$(cat -v "$WORK/syslog")], expected [$(cat -v "$WORK/exp")]"
    grep -q '^<11>keycmd: cKeyClient: Unreadable reply' "$WORK/exp" || fail "no error line: $(cat "$WORK/exp")"

    # At debug priority the client's debug lines come too, at the user
    # facility's debug priority (15), before the same error line.
    sed 's/^log4cpp.rootCategory=INFO,/log4cpp.rootCategory=DEBUG,/' "$WORK/logconf/etc/log4cpp.properties" \
        >"$WORK/logconf/etc/debug" && chmod 644 "$WORK/logconf/etc/debug"
    export KEYCMD_LOG_CONFIG=$WORK/logconf/etc/debug
    RUN_PREFIX=(in_syslog_namespace "$WORK/syslog-debug")
    run open 00000000A1
    RUN_PREFIX=()
    export KEYCMD_LOG_CONFIG=$WORK/no-log-config
    syslog_lines "$WORK/syslog-debug" "$(cat "$WORK/syslog-debug.pid")" >"$WORK/got"
    audit_apart "$WORK/got"
    grep -Fxq "<15>keycmd: cIPinterface: Initializing an IP interface CLIENT connecting to (127.0.0.1) 127.0.0.1:$SIM_PORT\\n" \
        "$WORK/got" || fail "no debug line at priority 15: [$(cat -v "$WORK/got")]"
    # The request's datagram and the reply's (16 bytes); a receive that a
    # busy machine let time out first would add its own two lines.
    [[ $(grep -cE '^<15>keycmd: cIPinterface: 0x[0-9a-f]+TX [0-9]+\\n$' "$WORK/got") -eq 1 &&
        $(grep -cE '^<15>keycmd: cIPinterface: 0x[0-9a-f]+RX 16\\n$' "$WORK/got") -eq 1 ]] ||
        fail "not one send and one receive at debug priority: [$(cat -v "$WORK/got")]"
    tail -n 1 "$WORK/got" | cmp -s - "$WORK/exp" || fail "the debug run did not end with the error line"
    stop_sim

    # keyd-sim reads the same file: for one request, in a namespace of its
    # own, it logs the record that it reads.
    local saved=("${SIM[@]}") sim_pid
    SIM=(in_syslog_namespace "$WORK/syslog-sim" "${SIM[@]}")
    export KEYCMD_LOG_CONFIG=$WORK/logconf/etc/log4cpp.properties
    setup_sim --once
    export KEYCMD_LOG_CONFIG=$WORK/no-log-config
    SIM=("${saved[@]}")
    # The pid file names the simulator's time limit; the simulator is its child.
    wait_until 30 test -s "$WORK/syslog-sim.pid"
    sim_pid=$(ps -o pid= --ppid "$(cat "$WORK/syslog-sim.pid")" | head -n 1 | tr -d ' ')
    run open 00000000A1
    [[ $STATUS == 0 ]] || fail "open against keyd-sim with the recipe: exit status $STATUS"
    wait_sim_exit "keyd-sim --once with the recipe"
    syslog_lines "$WORK/syslog-sim" "$sim_pid" >"$WORK/got"
    printf '<14>keyd-sim: cTransaction: Read - 0x00000000A1\n' >"$WORK/exp"
    cmp -s "$WORK/exp" "$WORK/got" ||
        fail "keyd-sim's system log got [$(cat -v "$WORK/syslog-sim")] (pid $sim_pid), expected [$(cat "$WORK/exp")]"
}
