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

# ctest: valgrind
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

case_status_no_daemon() {
    setup_sim
    stop_sim
    { banner "$BOX" 0; announce q; timed_out; done_line; } >"$WORK/exp"
    unset KEYCMD_EXIT_STATUS
    run q
    check "q with no daemon" 0
    export KEYCMD_EXIT_STATUS=result
    run q
    check "q with no daemon (KEYCMD_EXIT_STATUS=result)" 4
    unset KEYCMD_EXIT_STATUS
    printf 'ERROR cIPinterface: ERROR111 reading from socket\n' >"$WORK/exp"
    check_stderr "q with no daemon (KEYCMD_EXIT_STATUS=result)"
}
