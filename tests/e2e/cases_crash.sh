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
# Of keyd-sim's fsync calls, 5 come before the transfer (the preload's
# commit's 3, the port file's 2; records are stored unsynced), the 6th is
# the intent file's own: the 7th syncs the directory after the intent
# file's rename.
case_tx_dir_sync_eio() {
    need_strace
    start_traced_sim -e trace=fsync -e inject=fsync:error=EIO:when=7+ -- --preload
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

# A committed record that cannot be removed (EIO from its unlink; the
# preload's commit made the first unlink): the commit stops before any
# rename with its intent file, and the transfer fails. keyd-sim says what
# holds the commit back, every lock stays shut and names it, keycmd warns
# on stderr and lists the set that the intent names; the next start
# finishes the commit.
case_tx_commit_pending() {
    need_strace
    start_traced_sim -e trace=unlink,unlinkat -e inject=unlink,unlinkat:error=EIO:when=2 -- --preload
    cp "$DATA/$(sample_lock 1).s" "$DATA/AAAAAAAAAA.s"
    run tx
    { banner "$BOX" 7; announce tx; tx6_bars; result red "Transfer failed: the commit did not finish"; done_line; } \
        >"$WORK/exp"
    check "tx whose removal fails" 0
    wait_sim_log "^keyd-sim: a commit is pending because of $DATA/AAAAAAAAAA.s: Input/output error$" ||
        fail "the simulator did not say what holds the commit back: $(cat "$WORK/sim.err")"
    [[ -e $DATA/commit.intent && -e $DATA/AAAAAAAAAA.s ]] || fail "the commit did not stop with its intent file"
    local word
    for word in open close; do
        run "$word"
        { banner "$BOX" 6; announce "$word"; lock_bars
          result red "Lock 102DF22A22 refused: a transfer is not finished (AAAAAAAAAA.s)"; done_line; } >"$WORK/exp"
        check "$word while a commit is pending" 0
    done
    # keyd-sim holds the store and reports the commit itself: keycmd does
    # not call it cut short.
    : >"$WORK/exp"
    check_stderr "keycmd beside the writer that holds the store"
    # The listing shows the set of the intent: the 6 records of the transfer.
    run s
    [[ $(grep -c '========== Transaction ' "$WORK/out") == 6 ]] ||
        fail "keycmd s listed [$(grep -o '========== Transaction [0-9]*' "$WORK/out" | tr '\n' ' ')]"
    head -n 2 "$WORK/out" | grep -q 'Key has .*6 transactions' || fail "keycmd s counted [$(head -n 2 "$WORK/out")]"
    stop_traced_sim
    # With no writer left the commit was cut short: keycmd warns, and in JSON
    # the same set comes with the warning among the document's messages.
    run s
    [[ $(grep -c '========== Transaction ' "$WORK/out") == 6 ]] || fail "keycmd s without the writer: not 6 listed"
    printf 'WARN cTransaction: A commit of the records in %s/ did not finish: the key daemon finishes it\n' \
        "$DATA" >"$WORK/exp"
    check_stderr "keycmd's warning of a commit cut short"
    if command -v jq >/dev/null 2>&1; then
        KEYCMD_OUTPUT=json run s
        jq -e --arg w "A commit of the records in $DATA/ did not finish: the key daemon finishes it" \
            '.transactions == 6 and (.records | length) == 6 and .exit_status == 0
            and .messages == [{"severity": "warning", "text": $w}]' "$WORK/out" >/dev/null ||
            fail "keycmd s in JSON while a commit is pending: $(head -c 400 "$WORK/out")"
        ! python3 -c 'import jsonschema' 2>/dev/null ||
            python3 "$E2E_DIR/json_check.py" "$E2E_DIR/../../app/schema" "$WORK/out" ||
            fail "keycmd s in JSON while a commit is pending: not valid"
    fi
    : >"$WORK/sim.err"
    setup_sim
    wait_sim_log "^keyd-sim: finished an interrupted commit of 6 records in $DATA/$" ||
        fail "the simulator did not say that it finished the commit"
    [[ $(record_files) == "$(sample_files 6)" ]] || fail "record files after the finished commit: [$(record_files | tr '\n' ' ')]"
    lock_answer "open after the commit was finished" open 6 green "Lock 102DF22A22 opened"
    stop_sim
}

# An intent file of a newer program (version 2, its CRC right): kept,
# never taken for damage, whatever this keyd-sim does; the commit stays
# pending, keyd-sim says why at each start and refuses every lock.
case_tx_intent_of_a_newer_version() {
    printf 'keycmd commit intent 2\nrecords 1\n3 6BE34445 10 AAAAAAAAAA\nend 457A3201\n' >"$DATA/commit.intent"
    printf 'new' >"$DATA/AAAAAAAAAA.a"
    cp -a "$DATA" "$WORK/before"
    local start
    for start in 1 2; do
        : >"$WORK/sim.err"
        setup_sim
        wait_sim_log "^keyd-sim: a commit is pending because of $DATA/commit.intent: its format \(version 2\) is newer than this program knows: locks stay shut$" ||
            fail "start $start: the simulator did not say why the commit is pending: $(cat "$WORK/sim.err")"
        run open
        grep -qF "Lock 102DF22A22 refused: a transfer is not finished (commit.intent)" "$WORK/out" ||
            fail "start $start: open beside an intent of a newer version: $(cat "$WORK/out")"
        stop_sim
        diff -r -x keyd.conf "$WORK/before" "$DATA" >"$WORK/diff" || fail "start $start changed the store: $(cat "$WORK/diff")"
    done
    # keycmd cannot tell the committed set either: its look is an error
    # (status 7 where a script asks), never the .s files that may be a mix.
    printf 'ours' >"$DATA/BBBBBBBBBB.s"
    KEYCMD_EXIT_STATUS=result run s
    { banner "$BOX" 0; } >"$WORK/exp"
    check "s beside an intent of a newer version" 7
    printf 'ERROR cTransaction: The intent file %s/commit.intent is of a newer format than this program knows: the committed set cannot be told\n' \
        "$DATA" >"$WORK/exp"
    check_stderr "s beside an intent of a newer version"
}

# scan_openat TRACE: the number of keyd-sim's openat call that opens the
# data directory to read the arrived set of its commit (the open of the
# directory right before the first read of an arrived record), counted
# among keyd-sim's own openat calls (strace counts them per process).
scan_openat() {
    local pid
    pid=$(grep -m 1 -F "\"$DATA/commit.intent\"" "$1" | cut -d ' ' -f 1)
    awk -v dir="\"$DATA/\"" -v pid="$pid" '
        $1 != pid || $2 !~ /^openat\(/ { next }
        { n++ }
        index($0, dir ", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY") { last = n }
        $0 ~ /\.a", O_RDONLY\|O_NOCTTY\|O_NONBLOCK/ && last == n - 1 { print last; exit }' "$1"
}

# One EMFILE where the commit opens the data directory to read its arrived
# set: the transfer fails in red, and the committed set stays the old one.
# A traced run without the fault finds which openat that is.
case_tx_commit_scan_emfile() {
    need_strace
    setup_sim --preload
    stop_sim
    start_traced_sim -o "$WORK/trace" -e trace=openat -- --once
    run tx
    wait "$SIM_PID"
    SIM_PID=
    local n before
    n=$(scan_openat "$WORK/trace")
    [[ -n $n ]] || fail "the trace shows no scan of the arrived set"
    rm -f "$DATA"/*.s
    setup_sim --preload
    stop_sim
    before=$(committed_sums)
    start_traced_sim -e trace=openat -e inject=openat:error=EMFILE:when="$n" -- --once
    run tx
    { banner "$BOX" 6; announce tx; tx6_bars; result red "Transfer failed: the commit did not finish"; done_line; } \
        >"$WORK/exp"
    check "tx whose commit scan gets EMFILE" 0
    wait "$SIM_PID"
    SIM_PID=
    grep -q "^ERROR cTransaction: Cannot open the data directory $DATA/: Too many open files$" "$WORK/sim.err" ||
        fail "the failed scan is not logged: $(cat "$WORK/sim.err")"
    [[ $(committed_sums) == "$before" ]] || fail "the committed records changed"
    [[ ! -e $DATA/commit.intent ]] || fail "the failed commit left an intent file"
}

# A commit that sends nothing for longer than keycmd's four 3-second
# receives: from the 8th rename on (the port file and the 6 stored records
# come before it), each takes 2 s: the intent file and the 6 renames of the
# set, 14 s. keyd-sim's keep-alives carry the exchange through: the bytes
# of a quick transfer, no receive timed out, and the run took longer than
# the 12 s that would have ended it.
# ctest: timeout=60 cost=16
case_tx_long_commit() {
    need_strace
    start_traced_sim -e trace=rename,renameat,renameat2 \
        -e inject=rename,renameat,renameat2:delay_enter=2000000:when=8+ --
    run_logged tx
    { banner "$BOX" 0; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    check "tx whose commit takes 14 s" 0
    expect_timeouts "tx whose commit takes 14 s" 0
    ((ELAPSED_MS >= 12000)) || fail "keycmd tx took $ELAPSED_MS ms: the slowed commit takes 14 s"
    stop_traced_sim
}

# Every sync of the simulator slowed to 300 ms, as on a busy disk: the
# records are stored without one, and the commit's syncfs and 3 fsyncs
# (the new set, commit.intent, the renames) hold the last reply 1.2 s, well
# within keycmd's 3-second receive: no receive times out, and keycmd tx
# takes at least those 1.2 s (the delays did apply).
case_tx_slow_disk() {
    need_strace
    start_traced_sim -e trace=fsync,fdatasync,syncfs -e inject=fsync,fdatasync,syncfs:delay_enter=300000 --
    local t0=${EPOCHREALTIME//[!0-9]/}
    run_logged tx
    local took=$(((${EPOCHREALTIME//[!0-9]/} - t0) / 1000))
    { banner "$BOX" 0; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    check "tx while every sync takes 300 ms" 0
    expect_timeouts "tx while every sync takes 300 ms" 0
    ((took >= 1200)) || fail "keycmd tx took $took ms: the commit's 4 slowed syncs take 1200"
    stop_traced_sim
}
