# cases_faults.sh -- end-to-end cases of a daemon that misbehaves
# (keyd-sim --fault).
# Sourced by e2e.sh; the case_* functions use the helpers of lib.sh.
# shellcheck shell=bash

# quiet_fault MODE WHY: faults after which the exchange ends at once, with
# nothing rendered; the log on standard error says WHY.
quiet_fault() {
    setup_sim --fault "$1" --preload
    local word
    for word in open q; do
        run "$word"
        { banner "$BOX" 6; announce "$word"; done_line; } >"$WORK/exp"
        check "$word with --fault $1" 0
        unreadable_log "$2" >"$WORK/exp"
        check_stderr "$word with --fault $1"
        # Again with the debug log: the datagram ended the wait, no time-out.
        run_logged "$word"
        { banner "$BOX" 6; announce "$word"; done_line; } >"$WORK/exp"
        check "$word with --fault $1 (debug log)" 0
        expect_timeouts "$word with --fault $1" 0
    done
    stop_sim
}

# ctest: valgrind
case_fault_garbage() { quiet_fault garbage "not a message (16 bytes)"; }
# ctest: valgrind
case_fault_wrong_type() { quiet_fault wrong-type "message type 1, not a reply"; }
# A datagram larger than the receive buffer arrives cut and does not parse.
# ctest: valgrind
case_fault_oversize() { quiet_fault oversize "not a message (1024 bytes or more, perhaps cut)"; }

# ctest: valgrind
case_fault_empty() {
    setup_sim --fault empty --preload
    # Empty, 25, empty, 50, empty, 75, empty: the fourth empty datagram is
    # the fourth failed receive, before the final reply arrives.
    # None of the four failed receives is a time-out.
    run_logged open
    { banner "$BOX" 6; announce open; bar 25 0; bar 50 1; bar 75 1; timed_out; done_line; } >"$WORK/exp"
    check "open with empty datagrams" 0
    expect_timeouts "open with empty datagrams" 0
    # One empty datagram before the details uses up one retry only.
    run q
    {
        banner "$BOX" 6
        announce q
        key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 6 102DF22A22 0000000022
        done_line
    } >"$WORK/exp"
    check "q with an empty datagram" 0
    stop_sim
}

# ctest: valgrind
case_fault_long_text() {
    setup_sim --fault long-text --preload
    # Texts arrive cut to their fields: result 127, key name 31, server 127.
    run open
    {
        banner "$BOX" 6
        announce open
        lock_bars
        result green "$(long_text "Lock 102DF22A22 opened" 1000 | cut -c1-127)"
        done_line
    } >"$WORK/exp"
    check "open with a long result" 0
    run q
    {
        banner "$BOX" 6
        announce q
        key_details "$(long_text SIM-KEY 450 | cut -c1-31)" "$(long_text 127.0.0.1 450 | cut -c1-127)" \
            "$SIM_PORT" 6 102DF22A22 0000000022
        done_line
    } >"$WORK/exp"
    check "q with long texts" 0
    stop_sim
}

# ctest: valgrind
case_fault_many_locks() {
    setup_sim --fault many-locks --preload
    # 50 lock tags arrive; the key details keep the first 10.
    run q
    local locks=() i
    for ((i = 1; i <= 10; i++)); do locks+=("$(sample_lock "$i")"); done
    {
        banner "$BOX" 6
        announce q
        key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 6 "${locks[@]}"
        done_line
    } >"$WORK/exp"
    check "q with 50 locks" 0
    stop_sim
}

# The output of an open through the flood: 10000 bars of 50%, then 100%.
flood_output() {
    banner "$BOX" 6
    announce open
    bar 50 0
    local line i
    line=$(bar 50 1)
    for ((i = 1; i < 10000; i++)); do printf '%s\n' "$line"; done
    bar 100 1
    result green "Lock 102DF22A22 opened"
    done_line
}

# Also under valgrind: the simulator waits for a slow client to read the
# flood, so that none of the 10000 datagrams is lost.
# ctest: valgrind
case_fault_flood() {
    setup_sim --fault flood --preload
    run open
    flood_output >"$WORK/exp"
    check "open with 10000 progress replies" 0
    stop_sim
}

# A client that stops reading for half a second in the middle of the flood
# (SIGSTOP, then SIGCONT) still gets every datagram: the simulator waits
# for it, where a fixed pace would overrun its socket's queue.
case_fault_flood_paused() {
    setup_sim --fault flood --preload
    KEYCMD_DATA_DIR=$DATA TZ=UTC "${KEYCMD[@]}" open >"$WORK/out" 2>"$WORK/err" &
    local pid=$!
    wait_until 30 in_pipe_or_ended '50%' "$pid"
    kill -STOP "$pid"
    sleep 0.5
    kill -CONT "$pid"
    wait "$pid"
    # shellcheck disable=SC2034 # check reads it
    STATUS=$?
    flood_output >"$WORK/exp"
    check "open with 10000 progress replies, paused for 0.5 s" 0
    stop_sim
}

# The daemon sends one progress reply and exits. The bar stays on the screen;
# the request is not sent again, so nothing answers the four receives that
# follow and each waits out the 3-second time-out.
# ctest: cost=12
case_fault_die() {
    setup_sim --fault die
    run_logged open
    { banner "$BOX" 0; announce open; bar 25 0; timed_out; done_line; } >"$WORK/exp"
    check "open against a daemon that dies" 0
    expect_timeouts "open against a daemon that dies" 4
    [[ $(sim_request 1) == "open 102DF22A22" ]] || fail "the simulator saw [$(sim_requests)], expected one open"
    wait_sim_exit "keyd-sim --fault die"
}

# The daemon answers, but from another local port. keycmd's socket is
# connected to the daemon's port, so none of those datagrams is a reply.
# ctest: cost=12
case_fault_other_port() {
    setup_sim --fault other-port --preload
    run_logged open
    { banner "$BOX" 6; announce open; timed_out; done_line; } >"$WORK/exp"
    check "open with replies from another port" 0
    expect_timeouts "open with replies from another port" 4
    # The simulator did grant the request and send the replies.
    wait_sim_log ': open 102DF22A22 from 127\..*: Lock 102DF22A22 opened$' ||
        fail "the simulator did not answer the open from its other port"
    grep -q 'second socket' "$WORK/sim.err" && fail "the simulator's second socket failed"
    stop_sim
}
