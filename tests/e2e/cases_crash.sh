# cases_crash.sh -- a transfer's commit that fails or is interrupted: an
# injected I/O error, a signal in the middle of the commit. keyd-sim runs
# under strace, which injects the error or slows the commit down.
# shellcheck shell=bash

# need_strace: ends the case as skipped when strace cannot be used here.
need_strace() {
    if ! command -v strace >/dev/null 2>&1; then
        echo "SKIP: strace is not installed"
        exit 77
    fi
    if ! strace -f -qq -o /dev/null true 2>/dev/null; then
        echo "SKIP: strace cannot trace here (ptrace is not permitted)"
        exit 77
    fi
    if ((${#EMU[@]} > 0)); then
        echo "SKIP: the system calls of an emulated keyd-sim are the emulator's"
        exit 77
    fi
}

# start_traced_sim STRACE_OPTION... -- SIM_OPTION...: keyd-sim under strace.
start_traced_sim() {
    local trace=()
    while [[ $1 != -- ]]; do
        trace+=("$1")
        shift
    done
    shift
    local saved=("${SIM[@]}")
    # strace that gets a signal detaches and leaves its tracee running: the
    # time limit sits below it, and signals go to keyd-sim itself. A
    # sanitizer's leak check cannot run under ptrace.
    SIM=(strace -f -qq -o /dev/null "${trace[@]}" env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
        timeout --foreground 120 "$bindir/keyd-sim")
    std_conf
    need_sim "$@"
    conf_port "$SIM_PORT"
    SIM=("${saved[@]}")
}

# The pid of keyd-sim itself under strace and timeout.
traced_sim_pid() {
    local limit
    limit=$(ps -o pid= --ppid "$SIM_PID" | head -n 1)
    ps -o pid= --ppid "${limit// /}" | head -n 1 | tr -d ' '
}

# Ends the traced keyd-sim with SIGTERM; it must exit cleanly.
stop_traced_sim() {
    kill -TERM "$(traced_sim_pid)"
    wait "$SIM_PID"
    local status=$?
    SIM_PID=
    [[ $status -eq 0 ]] || fail "keyd-sim under strace ended with status $status after SIGTERM"
}

# commit_begun PID: the commit's intent file is there, or PID has ended.
commit_begun() { [[ -e $DATA/commit.intent ]] || ! kill -0 "$1" 2>/dev/null; }

committed_sums() { (cd "$DATA" && md5sum -- *.s 2>/dev/null); }

# EIO from the data directory's sync once the commit's intent file is in
# place: the transfer fails in red, and the committed set stays the old one.
# Of keyd-sim's fsync calls, 19 come before the transfer (the preload's 6
# records with 2 each, its commit's 5, the port file's 2), 12 from the
# transfer's records, the 13th is the intent file's own: the 14th syncs the
# directory after the intent file's rename.
case_tx_dir_sync_eio() {
    need_strace
    start_traced_sim -e trace=fsync -e inject=fsync:error=EIO:when=33+ -- --preload
    local before
    before=$(committed_sums)
    run tx
    { banner "$BOX" 6; announce tx; tx6_bars; result red "Transfer failed: the commit did not finish"; done_line; } \
        >"$WORK/exp"
    check "tx whose directory sync fails" 0
    wait_sim_log "^keyd-sim: tx from 127\..*: Transfer failed: the commit did not finish$" ||
        fail "the simulator did not log the failed commit"
    grep -q "^ERROR cTransaction: Cannot sync the directory $DATA/: Input/output error$" "$WORK/sim.err" ||
        fail "the failed sync is not logged"
    [[ $(committed_sums) == "$before" ]] || fail "the committed records changed"
    [[ ! -e $DATA/commit.intent ]] || fail "the failed commit left its intent file"
    stop_traced_sim
}

# SIGHUP or SIGTERM while the commit renames (each rename slowed to 150 ms):
# the transfer finishes, its final reply goes out, keyd-sim exits 0, and the
# committed set is exactly the new one; a restart finds nothing to finish.
# ctest: timeout=60
case_tx_signal_mid_commit() {
    need_strace
    local signal
    for signal in HUP TERM; do
        rm -f "$DATA"/*.s "$DATA"/*.a
        start_traced_sim -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:delay_enter=150000 --
        KEYCMD_DATA_DIR=$DATA TZ=UTC "${KEYCMD[@]}" tx >"$WORK/out" 2>"$WORK/err" &
        local pid=$!
        wait_until 60 commit_begun "$pid"
        [[ -e $DATA/commit.intent ]] || fail "SIG$signal: the commit did not begin"
        kill "-$signal" "$(traced_sim_pid)"
        wait "$pid"
        # shellcheck disable=SC2034 # check reads it
        STATUS=$?
        { banner "$BOX" 0; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
        check "tx with SIG$signal in the commit" 0
        wait "$SIM_PID"
        local status=$?
        SIM_PID=
        [[ $status -eq 0 ]] || fail "keyd-sim ended with status $status after SIG$signal"
        [[ $(record_files) == "$(sample_files 6)" ]] ||
            fail "SIG$signal: record files after the commit: [$(record_files | tr '\n' ' ')]"
        : >"$WORK/sim.err"
        setup_sim
        grep -q 'interrupted commit' "$WORK/sim.err" && fail "SIG$signal: the restart found a commit to finish"
        stop_sim
    done
}

# Every sync of the simulator slowed to 250 ms, as on a busy disk: the
# transfer's 17 syncs take over 4 s, longer than keycmd's 3-second receive,
# but each progress reply goes out once its record is stored, so that no
# receive times out.
# ctest: timeout=60
case_tx_slow_disk() {
    need_strace
    start_traced_sim -e trace=fsync -e inject=fsync:delay_enter=250000 --
    run_logged tx
    { banner "$BOX" 0; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    check "tx while every sync takes 250 ms" 0
    expect_timeouts "tx while every sync takes 250 ms" 0
    stop_traced_sim
}
