# cases_tools.sh -- end-to-end cases of the simulator itself: its transfer,
# its start-up failures and its log. Sourced by e2e.sh, whose helpers the
# case_* functions use.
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

# A port that is taken: status 3, and the reason.
case_sim_bind_fails() {
    need_sim
    "${SIM[@]}" --port "$SIM_PORT" --data-dir "$DATA" >"$WORK/out" 2>"$WORK/err"
    local status=$?
    [[ $status -eq 3 ]] || fail "keyd-sim on a taken port: status $status, expected 3"
    printf 'keyd-sim: cannot bind UDP port %s: Address already in use\n' "$SIM_PORT" >"$WORK/exp"
    cmp -s "$WORK/exp" "$WORK/err" || fail "keyd-sim on a taken port said: $(cat "$WORK/err")"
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
