# cases_status.sh -- end-to-end cases of the exit status that tells a
# request's outcome (KEYCMD_EXIT_STATUS=result): each outcome with the
# variable, without it, and with another value, over the same output.
# Sourced by e2e.sh; the case_* functions use the helpers of lib.sh.
# shellcheck shell=bash
# STATUS, WORK, DATA and the rest are set by lib.sh.
# shellcheck disable=SC2153

# status_runs NAME RESULT_STATUS ARG...: runs keycmd ARG... without the
# variable, with another value and with KEYCMD_EXIT_STATUS=result; the
# output must be $WORK/exp each time, the status 0 but for the last run.
status_runs() {
    local name=$1 want=$2
    shift 2
    local value
    for value in unset RESULT ""; do
        if [[ $value == unset ]]; then
            unset KEYCMD_EXIT_STATUS
        else
            export KEYCMD_EXIT_STATUS=$value
        fi
        run "$@"
        check "$name (KEYCMD_EXIT_STATUS $value)" 0
    done
    export KEYCMD_EXIT_STATUS=result
    run "$@"
    check "$name (KEYCMD_EXIT_STATUS=result)" "$want"
    unset KEYCMD_EXIT_STATUS
}

# ctest: valgrind cost=4
case_status_replies() {
    setup_sim --preload
    { banner "$BOX" 6; announce open; lock_bars; result green "Lock 1000000003 opened"; done_line; } >"$WORK/exp"
    status_runs "open granted" 0 open 1000000003
    { banner "$BOX" 6; announce open; lock_bars; result red "Lock 1000000004 refused: expired"; done_line; } >"$WORK/exp"
    status_runs "open refused" 3 open 1000000004
    { banner "$BOX" 6; announce close; lock_bars; result red "Lock 0000000000 refused: no record"; done_line; } >"$WORK/exp"
    status_runs "close refused" 3 close zz
    {
        banner "$BOX" 6
        announce q
        key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 6 102DF22A22 0000000022
        done_line
    } >"$WORK/exp"
    status_runs "q" 0 q
    { banner "$BOX" 6; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    status_runs "tx" 0 tx

    # The status for a wrong command word stays 1, and no request is sent.
    export KEYCMD_EXIT_STATUS=result
    run Open
    { banner "$BOX" 6; invalid_argument; usage_text; done_line; } >"$WORK/exp"
    check "command word Open (KEYCMD_EXIT_STATUS=result)" 1
    run
    { banner "$BOX" 6; usage_text; done_line; } >"$WORK/exp"
    check "no command word (KEYCMD_EXIT_STATUS=result)" 0
    unset KEYCMD_EXIT_STATUS
    stop_sim
}

# ctest: valgrind
case_status_unreadable() {
    local mode
    for mode in garbage wrong-type; do
        setup_sim --fault "$mode" --preload
        { banner "$BOX" 6; announce open; done_line; } >"$WORK/exp"
        status_runs "open with --fault $mode" 5 open
        stop_sim
    done
}

# ctest: cost=25
case_status_silent() {
    setup_sim --fault silent
    { banner "$BOX" 0; announce open; timed_out; done_line; } >"$WORK/exp"
    unset KEYCMD_EXIT_STATUS
    run open
    check "open against a silent daemon" 0
    export KEYCMD_EXIT_STATUS=result
    run open
    check "open against a silent daemon (KEYCMD_EXIT_STATUS=result)" 4
    unset KEYCMD_EXIT_STATUS
    stop_sim

    # Empty datagrams use up the receives before the final reply: a time-out.
    setup_sim --fault empty --preload
    { banner "$BOX" 6; announce open; bar 25 0; bar 50 1; bar 75 1; timed_out; done_line; } >"$WORK/exp"
    status_runs "open with empty datagrams" 4 open
    stop_sim
}

# With nothing on the port the kernel refuses at once (ECONNREFUSED): by
# default that is one failed receive of four, as before; where a script asks
# for statuses the exchange ends there, with its own status and the port on
# standard error. Counted by the receives made, never by the clock.
# ctest: timeout=60 cost=10
case_status_no_daemon() {
    setup_sim
    stop_sim
    { banner "$BOX" 0; announce q; timed_out; done_line; } >"$WORK/exp"
    unset KEYCMD_EXIT_STATUS
    run_logged q
    check "q with no daemon" 0
    expect_timeouts "q with no daemon" 3
    export KEYCMD_EXIT_STATUS=result
    local command
    for command in q open close tx; do
        run_logged $command
        { banner "$BOX" 0; announce $command; done_line; } >"$WORK/exp"
        check "$command with no daemon (KEYCMD_EXIT_STATUS=result)" 6
        expect_timeouts "$command with no daemon (KEYCMD_EXIT_STATUS=result)" 0
        [[ $(grep -cE '^cIPinterface: 0x[0-9a-f]+RX -1$' "$WORK/debug.log") == 1 &&
            $(grep -cE '^cIPinterface: 0x[0-9a-f]+TX [0-9]+$' "$WORK/debug.log") == 1 ]] ||
            fail "$command with no daemon: not one send and one receive: [$(cat "$WORK/debug.log")]"
        printf 'keycmd: no daemon listens on port %s\n' "$SIM_PORT" >"$WORK/exp"
        check_stderr "$command with no daemon (KEYCMD_EXIT_STATUS=result)"
    done
    unset KEYCMD_EXIT_STATUS
}

# A store that cannot be read whole is never status 0 where a script asks
# for statuses: 7 when the data directory cannot be read, 8 when the
# listing skipped records (each named once in a log line). By default the
# output and the status stay as they were.
case_status_store() {
    std_conf
    "${KMSGTOOL[@]}" encode 4 "LOCK:u32=161" "LOCKTAG:bytes=00000000A1" >"$DATA/00000000A1.s" || fail "kmsgtool encode"
    "${KMSGTOOL[@]}" encode 4 "LOCK:u32=162" "LOCKTAG:bytes=00000000A2" >"$DATA/00000000A2.s" || fail "kmsgtool encode"
    printf 'no message' >"$DATA/00000000D1.s"
    printf '\377\377' >"$DATA/00000000D2.s"
    mkdir "$DATA/00000000D3.s"
    local skipped
    skipped=$(printf 'WARN cTransaction: Skipped %s: %s\n' \
        "$DATA/00000000D1.s" "it holds no message that can be read (damaged)" \
        "$DATA/00000000D2.s" "it holds no message that can be read (damaged)" \
        "$DATA/00000000D3.s" "it is not a regular file" | sort)
    unset KEYCMD_EXIT_STATUS
    run s
    [[ $STATUS == 0 ]] || fail "s beside damaged records: status $STATUS, expected 0"
    [[ $(grep -c '========== Transaction' "$WORK/out") == 2 ]] || fail "s beside damaged records: not 2 listed"
    banner "$BOX" 5 >"$WORK/exp"
    head -c "$(wc -c <"$WORK/exp")" "$WORK/out" | cmp -s - "$WORK/exp" || fail "s beside damaged records: no banner of 5"
    [[ $(sort "$WORK/err") == "$skipped" ]] || fail "s beside damaged records logged [$(cat "$WORK/err")]"
    cp "$WORK/out" "$WORK/exp"
    export KEYCMD_EXIT_STATUS=result
    run s
    check "s beside damaged records (KEYCMD_EXIT_STATUS=result)" 8
    # The banner's count has nothing to skip: the other commands are 0.
    run
    { banner "$BOX" 5; usage_text; done_line; } >"$WORK/exp"
    check "no command word beside damaged records (KEYCMD_EXIT_STATUS=result)" 0

    local missing=$WORK/no-such-directory value
    for value in unset result; do
        if [[ $value == unset ]]; then unset KEYCMD_EXIT_STATUS; else export KEYCMD_EXIT_STATUS=$value; fi
        KEYCMD_DATA_DIR=$missing TZ=UTC "${KEYCMD[@]}" s >"$WORK/out" 2>"$WORK/err"
        STATUS=$?
        { no_config "$missing"; banner COMMS 0; } >"$WORK/exp"
        check "s in a missing data directory (KEYCMD_EXIT_STATUS $value)" "$([[ $value == unset ]] && echo 0 || echo 7)"
        grep -q "^ERROR cTransaction: Cannot open the data directory $missing/: No such file or directory$" \
            "$WORK/err" || fail "s in a missing data directory logged [$(cat "$WORK/err")]"
        KEYCMD_DATA_DIR=$missing TZ=UTC "${KEYCMD[@]}" >"$WORK/out" 2>"$WORK/err"
        STATUS=$?
        { no_config "$missing"; banner COMMS 0; usage_text; done_line; } >"$WORK/exp"
        check "usage in a missing data directory (KEYCMD_EXIT_STATUS $value)" \
            "$([[ $value == unset ]] && echo 0 || echo 7)"
    done
    unset KEYCMD_EXIT_STATUS
}
