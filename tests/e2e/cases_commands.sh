# cases_commands.sh -- end-to-end cases of the command words and their
# replies: usage, q, open and close, refusals, tx, the listing, and a daemon
# that is silent or absent.
# Sourced by e2e.sh; the case_* functions use the helpers of lib.sh.
# shellcheck shell=bash
# STATUS, WORK, DATA and the rest are set by lib.sh.
# shellcheck disable=SC2153

# ctest: valgrind
case_usage() {
    std_conf
    run
    { banner "$BOX" 0; usage_text; done_line; } >"$WORK/exp"
    check "no command word" 0

    # s with no records: the banner and nothing else, no DONE.
    run s
    banner "$BOX" 0 >"$WORK/exp"
    check "s without records" 0
}

# ctest: valgrind
case_invalid_word() {
    setup_sim
    run Open 102DF22A22
    {
        banner "$BOX" 0
        invalid_argument
        usage_text
        done_line
    } >"$WORK/exp"
    check "command word Open" 1

    # Nothing was sent for Open: the first request the simulator sees is the
    # q that follows.
    run q
    local first
    first=$(sim_request 1)
    [[ $first == q ]] || fail "the simulator's first request was '$first', expected 'q'"
    stop_sim
}

# ctest: valgrind
case_missing_config() {
    run
    {
        no_config "$DATA"
        banner COMMS 0
        usage_text
        done_line
    } >"$WORK/exp"
    check "no keyd.conf" 0
}

# ctest: valgrind
case_q() {
    setup_sim --preload --once
    run q 0x22
    {
        banner "$BOX" 6
        announce q
        key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 6 102DF22A22 0000000022
        done_line
    } >"$WORK/exp"
    check "q" 0
    # --once: the simulator ends by itself after the one request.
    wait_sim_exit "keyd-sim --once after one request"
}

# ctest: valgrind
case_open_close() {
    setup_sim --preload
    # arguments | announcement | colour | result
    local rows=(
        "open|open|green|Lock 102DF22A22 opened"
        "open 0x22|open|green|Lock 0000000022 opened"
        "o 102df22a22|open|green|Lock 102DF22A22 opened"
        "open 0x22 1000000004|open|green|Lock 0000000022 opened"
        "close|close|green|Lock 102DF22A22 closed"
        "c 1000000003|close|green|Lock 1000000003 closed"
        "close zz|close|red|Lock 0000000000 refused: no record"
    )
    local row args word colour text
    for row in "${rows[@]}"; do
        IFS='|' read -r args word colour text <<<"$row"
        # shellcheck disable=SC2086
        run $args
        { banner "$BOX" 6; announce "$word"; lock_bars; result "$colour" "$text"; done_line; } >"$WORK/exp"
        check "keycmd $args" 0
    done
    stop_sim
}

case_refusals() {
    setup_sim --preload
    # lock | result
    local rows=(
        "1000000004|Lock 1000000004 refused: expired"
        "1000000005|Lock 1000000005 refused: outside the area"
        "1000000006|Lock 1000000006 refused: outside the validity window"
        "1000000007|Lock 1000000007 refused: no record"
    )
    local row lock text
    for row in "${rows[@]}"; do
        IFS='|' read -r lock text <<<"$row"
        run open "$lock"
        { banner "$BOX" 6; announce open; lock_bars; result red "$text"; done_line; } >"$WORK/exp"
        check "open $lock" 0
    done

    # Without a configured key position a fenced grant is refused; one
    # without a window is granted all the same.
    conf "vornkey.box=$BOX"
    conf_port "$SIM_PORT"
    run open
    { banner "$BOX" 6; announce open; lock_bars; result red "Lock 102DF22A22 refused: no position"; done_line; } >"$WORK/exp"
    check "open without a key position" 0
    run open 1000000003
    { banner "$BOX" 6; announce open; lock_bars; result green "Lock 1000000003 opened"; done_line; } >"$WORK/exp"
    check "open an unlimited grant without a key position" 0
    stop_sim
}

# ctest: valgrind
case_tx() {
    setup_sim
    run tx 0x22
    { banner "$BOX" 0; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    check "tx" 0

    run
    { banner "$BOX" 6; usage_text; done_line; } >"$WORK/exp"
    check "banner after tx" 0

    local want got i
    want=$(for i in 1 2 3 4 5 6; do printf '%s.s\n' "$(sample_lock "$i")"; done | sort)
    got=$(cd "$DATA" && for f in *.s *.a; do [[ -e $f ]] && printf '%s\n' "$f"; done | sort)
    [[ $got == "$want" ]] || fail "record files after tx: got [$got], expected [$want]"

    # A second transfer replaces the set.
    run tx
    { banner "$BOX" 6; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    check "second tx" 0
    stop_sim

    # An empty transfer removes every committed record. No progress came
    # before the final bar, so it is not a redraw.
    setup_sim --records 0
    run tx
    { banner "$BOX" 6; announce tx; bar 100 0; result green "Transferred 0 transactions"; done_line; } >"$WORK/exp"
    check "tx of no records" 0
    run
    { banner "$BOX" 0; usage_text; done_line; } >"$WORK/exp"
    check "banner after an empty tx" 0
    stop_sim
}

# ctest: valgrind
case_listing() {
    setup_sim
    local t0 t1
    t0=$(date +%s)
    run tx
    t1=$(date +%s)
    [[ $STATUS -eq 0 ]] || fail "tx before the listing: status $STATUS"
    stop_sim

    run s 0x22
    # The listing follows the directory's order: take the order from the
    # output, and check that it holds each sample record once.
    local order=() tag idx
    while read -r tag; do
        case $tag in
        102DF22A22) idx=1 ;;
        0000000022) idx=2 ;;
        10*) idx=$((16#${tag:2})) ;;
        *) idx=0 ;;
        esac
        order+=("$idx")
    done < <(sed -n 's/^TAG    : 0x//p' "$WORK/out")
    local sorted
    sorted=$(printf '%s\n' "${order[@]}" | sort -n | tr '\n' ' ')
    [[ $sorted == "1 2 3 4 5 6 " ]] || fail "listed records ${order[*]}, expected 1 to 6 once each"

    # The scheme and host of the map address are the program's own choice.
    local host
    host=$(sed -n 's|^Maps   : \(.*\)/maps?q=.*|\1|p' "$WORK/out" | head -n 1)
    [[ $host =~ ^https?://[A-Za-z0-9.-]+$ ]] || fail "map line address '$host' has no scheme and host"

    # The records were made at some second between t0 and t1.
    local now k matched=0
    for ((now = t0; now <= t1; now++)); do
        {
            banner "$BOX" 6
            for ((k = 0; k < ${#order[@]}; k++)); do
                printf '========== Transaction %d ==========\n' $((k + 1))
                record_block "${order[k]}" "$now" "$host"
                printf '\n'
            done
        } >"$WORK/exp"
        if cmp -s "$WORK/exp" "$WORK/out"; then
            matched=1
            break
        fi
    done
    if ((matched == 0)); then
        check "s after tx (records made at $t1)" 0
    elif [[ $STATUS != 0 ]]; then
        fail "s: exit status $STATUS"
    fi
}

# ctest: lock=keycmd-udp-4464
case_port_wrap() {
    conf "vornkey.box=$BOX" "server.port=70000"
    if ! start_sim --port 4464 --preload; then
        if [[ $SIM_STATUS -eq 3 ]]; then
            echo "SKIP: UDP port 4464 is in use here; server.port=70000 cannot be checked"
            exit 77
        fi
        echo "FAIL: keyd-sim did not start (status $SIM_STATUS)"
        cat "$WORK/sim.err"
        exit 1
    fi
    run q
    {
        banner "$BOX" 6
        announce q
        key_details SIM-KEY 127.0.0.1 4464 6 102DF22A22 0000000022
        done_line
    } >"$WORK/exp"
    check "q with server.port=70000" 0
    stop_sim
}

# ctest: cost=12
case_timeout_silent() {
    setup_sim --fault silent
    run_logged open
    { banner "$BOX" 0; announce open; timed_out; done_line; } >"$WORK/exp"
    check "open against a silent daemon" 0
    # Four failed receives of 3 s each; the request went out exactly once.
    expect_timeouts "open against a silent daemon" 4
    local requests
    requests=$(sim_requests | tr '\n' ',')
    [[ $requests == "open 102DF22A22," ]] || fail "the simulator saw [$requests], expected one open"
    stop_sim
}

# ctest: cost=10
case_no_daemon() {
    # A port on which nothing listens: take one from the simulator, then end it.
    setup_sim
    stop_sim
    run_logged q
    { banner "$BOX" 0; announce q; timed_out; done_line; } >"$WORK/exp"
    check "q with no daemon" 0
    # The port-unreachable answer fails the first receive at once; the
    # remaining three receives each wait for the 3-second time-out.
    [[ $(grep -c '^cIPinterface: ERROR111 reading from socket$' "$WORK/debug.log") == 1 ]] ||
        fail "q with no daemon: the first receive did not fail at once: [$(cat "$WORK/debug.log")]"
    expect_timeouts "q with no daemon" 3
}
