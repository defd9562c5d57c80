# cases_tools.sh -- end-to-end cases of the simulator itself: its command
# line, its transfer, its start-up failures and its log. Sourced by e2e.sh,
# whose helpers the case_* functions use.
# shellcheck shell=bash

# The sample set of COUNT records, as committed record file names, sorted.
sample_files() {
    local i
    for ((i = 1; i <= $1; i++)); do printf '%s.s\n' "$(sample_lock "$i")"; done | sort
}

# The record files (*.s, *.a) in the data directory, sorted.
record_files() {
    (cd "$DATA" && for f in *.s *.a; do [[ -e $f ]] && printf '%s\n' "$f"; done | sort)
}

# Arrived records that an interrupted transfer left are not committed with
# the next set: a revoked grant must not come back.
case_tx_stale_records() {
    setup_sim
    printf 'stale' >"$DATA/AAAAAAAAAA.a"
    printf 'stale' >"$DATA/$(sample_lock 1).a"
    run tx
    { banner "$BOX" 0; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    check "tx after an interrupted transfer" 0
    [[ $(record_files) == "$(sample_files 6)" ]] || fail "record files after tx: [$(record_files | tr '\n' ' ')]"
    stop_sim
}

# A record that cannot be stored (a directory holds its arrived name): the
# transfer says so in red, with the count stored, and commits nothing.
case_tx_store_fails() {
    setup_sim --preload
    local before
    before=$(cd "$DATA" && md5sum -- *.s)
    mkdir -p "$DATA/$(sample_lock 3).a/keep"
    run tx
    {
        banner "$BOX" 6
        announce tx
        bar 15 0
        bar 30 1
        bar 100 1
        result red "Transfer failed: 2 of 6 transactions stored"
        done_line
    } >"$WORK/exp"
    check "tx with a record that cannot be stored" 0
    [[ $(cd "$DATA" && md5sum -- *.s) == "$before" ]] || fail "the committed records changed"
    [[ $(record_files) == "$(printf '%s\n' "$(sample_lock 3).a" | sort -m - <(sample_files 6))" ]] ||
        fail "record files after the failed tx: [$(record_files | tr '\n' ' ')]"
    [[ $(sim_request 1) == tx ]] || fail "the simulator saw [$(sim_requests)], expected one tx"
    wait_sim_log "^keyd-sim: tx from 127\..*: Transfer failed: 2 of 6 transactions stored$" ||
        fail "the simulator did not log the failed transfer"
    wait_sim_log "^keyd-sim: record 3 could not be stored" ||
        fail "the simulator did not name the record that failed"
    stop_sim
}

# keyd-sim's command line: --help, --version, bad options and the data
# directory it requires; what --help tells, and the man page.
case_sim_command_line() {
    : >"$DATA/file"
    local missing="keyd-sim: --data-dir DIR is required (the simulator never uses /etc/ram/)"
    local nan="keyd-sim: --port needs a number from 0 to 65535"
    # arguments | exit status | standard output | standard error
    local rows=(
        "--help|0|HELP|"
        "-h|0|HELP|"
        "--he|0|HELP|"
        "--version|0|keyd-sim $VERSION|"
        "-V|0|keyd-sim $VERSION|"
        "--frob|2||keyd-sim: unrecognized option '--frob'"
        "-x|2||keyd-sim: invalid option -- 'x'"
        "--once=1 --data-dir @DATA@|2||keyd-sim: option '--once' doesn't allow an argument"
        "--version=1|2||keyd-sim: option '--version' doesn't allow an argument"
        "--p 1 --data-dir @DATA@|2||keyd-sim: option '--p' is ambiguous; possibilities: '--port' '--port-file' '--preload'"
        "--data-dir @DATA@ stray|2||keyd-sim: extra operand 'stray'"
        "--data-dir @DATA@ -- --once|2||keyd-sim: extra operand '--once'"
        "--port -1 --data-dir @DATA@|2||$nan: -1"
        "--port=+1 --data-dir @DATA@|2||$nan: +1"
        "--port=65536 --data-dir=@DATA@|2||$nan: 65536"
        "--data-dir @DATA@ --port|2||keyd-sim: option '--port' requires an argument"
        "--fault nonsense|2||keyd-sim: unknown fault mode: nonsense"
        "|2||$missing"
        "--port=0 --preload --fault=silent|2||$missing"
        "--data-dir|2||keyd-sim: option '--data-dir' requires an argument"
        "--data-dir=|2||keyd-sim: --data-dir needs a directory"
        "--data-dir=@DATA@/none|1||keyd-sim: data directory $DATA/none: No such file or directory"
        "--data-dir=@DATA@/file|1||keyd-sim: data directory $DATA/file: Not a directory"
    )
    expect_command_line keyd-sim "${rows[@]}"

    grep -q 'SIMULATOR' "$WORK/help" || fail "keyd-sim --help does not say that it is a simulator"
    grep -q 'not the key daemon' "$WORK/help" || fail "keyd-sim --help does not say that it is not the daemon"
    local option
    for option in --port --port-file --data-dir --delay --records --preload --once --fault \
        silent garbage wrong-type many-locks oversize empty flood long-text die other-port controls; do
        grep -q -e "$option" "$WORK/help" || fail "keyd-sim --help does not document $option"
    done

    expect_man_page keyd-sim
}

# keyd-sim --help names the signals that end it, and each of them, sent to
# the simulator itself, ends it with status 0.
case_sim_stop_signals() {
    run_cmd "${SIM[@]}" --help
    grep -qx 'runs until SIGTERM, SIGINT or SIGHUP ends it.' "$WORK/out" ||
        fail "keyd-sim --help does not name the signals that end it: [$(grep SIG "$WORK/out")]"
    local signal sim status
    for signal in TERM INT HUP; do
        need_sim
        # SIM_PID is the time limit's; the simulator is its child.
        sim=$(ps -o pid= --ppid "$SIM_PID" | head -n 1 | tr -d ' ')
        [[ -n $sim ]] || fail "SIG$signal: no simulator process below $SIM_PID"
        kill "-$signal" "${sim:-$SIM_PID}"
        wait "$SIM_PID"
        status=$?
        SIM_PID=
        [[ $status -eq 0 ]] || fail "keyd-sim ended with status $status after SIG$signal, expected 0"
    done
}

# A preload that cannot store the set ends the start with status 1.
case_sim_preload_fails() {
    mkdir -p "$DATA/$(sample_lock 1).a/keep"
    if start_sim --preload; then
        fail "keyd-sim started although its preload failed"
        stop_sim
        return
    fi
    [[ $SIM_STATUS -eq 1 ]] || fail "keyd-sim with a failed preload: status $SIM_STATUS, expected 1"
    grep -qx "keyd-sim: preload failed: 0 of 6 records stored in $DATA/" "$WORK/sim.err" ||
        fail "keyd-sim did not say that the preload failed: $(cat "$WORK/sim.err")"
    [[ -z $(cd "$DATA" && compgen -G '*.s') ]] || fail "a failed preload committed records"
}

# A port that is taken: status 3, and the reason. Another data directory:
# a second keyd-sim on the same one is refused before it binds.
case_sim_bind_fails() {
    need_sim
    mkdir "$WORK/other"
    "${SIM[@]}" --port "$SIM_PORT" --data-dir "$WORK/other" >"$WORK/out" 2>"$WORK/err"
    local status=$?
    [[ $status -eq 3 ]] || fail "keyd-sim on a taken port: status $status, expected 3"
    printf 'keyd-sim: cannot bind UDP port %s: Address already in use\n' "$SIM_PORT" >"$WORK/exp"
    cmp -s "$WORK/exp" "$WORK/err" || fail "keyd-sim on a taken port said: $(cat "$WORK/err")"
    stop_sim
}

sim_gone() { ! kill -0 "$1" 2>/dev/null; }

# One writer at a time: a second keyd-sim on the same data directory is
# refused (status 1, the reason, nothing written), the first serves on; once
# the first is killed (SIGKILL: no code of its own runs) the kernel has
# released its lock, and a new one starts.
case_sim_second_writer_refused() {
    need_sim --preload
    local first=$SIM_PID
    cp -a "$DATA" "$WORK/before"
    "${SIM[@]}" --port 0 --preload --data-dir "$DATA" >"$WORK/sim2.out" 2>"$WORK/sim2.err"
    local second=$?
    [[ $second -eq 1 ]] || fail "a second keyd-sim on one data directory: status $second, expected 1"
    printf 'keyd-sim: the data directory %s/ is in use: another keyd-sim or key daemon writes to it\n' "$DATA" \
        >"$WORK/exp"
    cmp -s "$WORK/exp" "$WORK/sim2.err" || fail "the second keyd-sim said: $(cat "$WORK/sim2.err")"
    [[ ! -s $WORK/sim2.out ]] || fail "the second keyd-sim wrote on stdout: $(cat "$WORK/sim2.out")"
    diff -r "$WORK/before" "$DATA" >"$WORK/diff" || fail "the refused keyd-sim changed the store: $(cat "$WORK/diff")"
    run s
    # shellcheck disable=SC2153 # STATUS is run's
    [[ $STATUS -eq 0 && $(grep -c '========== Transaction [0-9]* ==========' "$WORK/out") -eq 6 ]] ||
        fail "the first keyd-sim's set (status $STATUS): $(cat "$WORK/out" "$WORK/err")"
    # The simulator runs under its time limit: the child of that process.
    local sim
    sim=$(pgrep -P "$first") || sim=$first
    kill -KILL "$sim"
    wait "$first" 2>/dev/null
    SIM_PID=
    wait_until 20 sim_gone "$sim"
    need_sim --preload
    stop_sim
}

# The open request of the lock 102DF22A22, as keycmd sends it.
OPEN_REQUEST='\x01\x00\x02\x15\x04\x00\x01\x00\x13\x05\x00\x05\x10\x2D\xF2\x2A\x22'

# Each fault mode's log line says what was really sent. One open request
# goes to a simulator started with --once; its replies go nowhere.
case_sim_fault_log() {
    std_conf
    local answer="Lock 102DF22A22 opened"
    # fault | what the log line says after "open 102DF22A22 from ADDRESS: "
    local rows=(
        "none|$answer"
        "silent|sent nothing (the answer was: $answer)"
        "garbage|sent 16 bytes that are not a message (the answer was: $answer)"
        "wrong-type|sent a message of the request type (the answer was: $answer)"
        "oversize|sent one datagram of 2000 bytes (the answer was: $answer)"
        "empty|an empty datagram before each of 4 replies: $answer"
        "flood|10000 progress replies of 50%, then the final reply: $answer"
        "long-text|$answer, with long texts"
        "many-locks|$answer"
        "other-port|sent from port N: $answer"
        "controls|$answer, with terminal controls"
        "die|sent one progress reply of 25%, exiting mid-exchange"
    )
    local row fault want got options
    for row in "${rows[@]}"; do
        IFS='|' read -r fault want <<<"$row"
        options=(--preload --once)
        [[ $fault != none ]] && options+=(--fault "$fault")
        : >"$WORK/sim.err"
        need_sim "${options[@]}"
        printf '%b' "$OPEN_REQUEST" >"/dev/udp/127.0.0.1/$SIM_PORT"
        wait_sim_exit "keyd-sim --fault $fault"
        got=$(sed -n -E 's/^keyd-sim: open 102DF22A22 from 127\.0\.0\.1:[0-9]+: //p' "$WORK/sim.err" |
            sed -E 's/^sent from port [0-9]+:/sent from port N:/')
        [[ $got == "$want" ]] || fail "--fault $fault: the log says [$got], expected [$want]"
    done
}
