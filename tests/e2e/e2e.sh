#!/usr/bin/env bash
# The case and clean-up functions are called indirectly.
# shellcheck disable=SC2317
# shellcheck source-path=SCRIPTDIR
# e2e.sh -- end-to-end tests: the built keycmd against keyd-sim on loopback.
#
#   e2e.sh EMULATOR BINDIR CASE
#
# EMULATOR is the CMake list of the cross-compiling emulator and its
# arguments ("qemu-arm;-L;/usr/arm-linux-gnueabihf"), or empty; it prefixes
# every run of keycmd and keyd-sim. BINDIR holds both programs. CASE names a
# case_* function, without the prefix and with "-" for "_".
#
# Every case works in its own temporary data directory (KEYCMD_DATA_DIR),
# compares keycmd's whole standard output byte for byte and its exit status.
# The expected texts are in expect.sh. The cases are in this file and in the
# files cases_*.sh beside it. CMake finds them by their definition lines,
# which begin with "case_NAME()", and makes each the test e2e.NAME. A comment
# line "# ctest: PROPERTY..." above a definition line (after the one before)
# sets properties of that case:
#   valgrind      also the test e2e-valgrind.NAME: keycmd under valgrind
#   timeout=SEC   its time limit, when it waits for socket time-outs (else 30)
#   lock=NAME     a resource that no other test may use at the same time
#   no-sanitizer  not in a sanitizer build
#
# KEYCMD_E2E_WRAP, when set, is a command and its options, separated by
# spaces, that goes in front of keycmd only (never in front of keyd-sim). When
# that command is valgrind, each run also writes a valgrind log, and a run
# whose log does not end in "ERROR SUMMARY: 0 errors" fails the case.
#
# Exit status: 0 passed, 1 failed, 77 skipped, 2 bad command line.
set -u

if [[ $# -ne 3 ]]; then
    echo "usage: e2e.sh EMULATOR BINDIR CASE" >&2
    exit 2
fi
emulator_list=$1
bindir=$2
case_name=$3

EMU=()
if [[ -n $emulator_list ]]; then
    IFS=';' read -r -a EMU <<<"$emulator_list"
fi
KEYCMD=("${EMU[@]}" "$bindir/keycmd")
WRAP=()
if [[ -n ${KEYCMD_E2E_WRAP:-} ]]; then
    read -r -a WRAP <<<"$KEYCMD_E2E_WRAP"
fi
VALGRIND=0
if ((${#WRAP[@]} > 0)); then
    if ! command -v "${WRAP[0]}" >/dev/null 2>&1; then
        echo "SKIP: ${WRAP[0]} is not installed"
        exit 77
    fi
    [[ ${WRAP[0]##*/} == valgrind* ]] && VALGRIND=1
fi
# Time bounds of "at once" stretch by this much for a wrapped keycmd.
SLACK_MS=0
((${#WRAP[@]} > 0)) && SLACK_MS=5000
# Put in front of the wrapped keycmd by a case that needs it (setpriv).
RUN_PREFIX=()
# The simulator runs under a time limit, so that it cannot outlive a test that
# is killed from outside. --foreground: otherwise timeout passes our SIGTERM
# on to its whole process group and then sends SIGCONT. A SIGCONT discards a
# pending SIGSTOP, and LeakSanitizer's exit-time check stops the process with
# PTRACE_ATTACH's SIGSTOP: when the SIGCONT lands in between, the check waits
# for a stop that never comes and a sanitizer build of keyd-sim never exits.
SIM=("${EMU[@]}" "$bindir/keyd-sim")
if command -v timeout >/dev/null 2>&1; then
    SIM=(timeout --foreground 120 "${SIM[@]}")
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/keycmd-e2e.XXXXXX") || exit 1
DATA=$WORK/data
mkdir "$DATA" || exit 1
SIM_PID=
SIM_PORT=
SIM_STATUS=
FAILED=0

cleanup() {
    if [[ -n $SIM_PID ]]; then
        kill "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

export LC_ALL=C
# No logging configuration of the machine's reaches the cases.
export KEYCMD_LOG_CONFIG=$WORK/no-log-config
# The expected texts carry the colours; case_no_color sets NO_COLOR itself.
unset NO_COLOR
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=expect.sh
. "$E2E_DIR/expect.sh"

# The key position of the standard configuration. Their Angles are the worked
# values of the degrees-to-Angle conversion: 10.0 -> 119304647, 1.5 -> 17895696.
KEY_LAT_DEG=10.0
KEY_LON_DEG=1.5
KEY_LAT=119304647
KEY_LON=17895696
BOX=E2E-BOX

fail() {
    echo "FAIL: $*"
    FAILED=1
}

# --- configuration and the simulator -------------------------------------

# Writes keyd.conf with the given lines.
conf() {
    printf '%s\n' "$@" >"$DATA/keyd.conf"
}

# The standard configuration: box name and key position; the port follows
# once the simulator has one.
std_conf() {
    conf "vornkey.box=$BOX" "vornkey.lat=$KEY_LAT_DEG" "vornkey.lon=$KEY_LON_DEG"
}

conf_port() {
    printf 'server.port=%s\n' "$1" >>"$DATA/keyd.conf"
}

# start_sim [OPTION...]: starts keyd-sim on a port of the system's choice
# (an explicit --port among the options wins) and waits up to 10 s for its
# port file. Sets SIM_PID and SIM_PORT; on failure returns 1 with SIM_STATUS.
start_sim() {
    rm -f "$WORK/port"
    "${SIM[@]}" --port 0 --port-file "$WORK/port" --data-dir "$DATA" "$@" \
        >>"$WORK/sim.out" 2>>"$WORK/sim.err" &
    SIM_PID=$!
    local i
    for ((i = 0; i < 200; i++)); do
        if [[ -s $WORK/port ]]; then
            SIM_PORT=$(<"$WORK/port")
            return 0
        fi
        kill -0 "$SIM_PID" 2>/dev/null || break
        sleep 0.05
    done
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID"
    SIM_STATUS=$?
    SIM_PID=
    return 1
}

# Starts the simulator or ends the case as failed.
need_sim() {
    if ! start_sim "$@"; then
        echo "FAIL: keyd-sim did not start (status $SIM_STATUS)"
        cat "$WORK/sim.err"
        exit 1
    fi
}

# Ends the simulator with SIGTERM; it must exit cleanly.
stop_sim() {
    [[ -n $SIM_PID ]] || return 0
    kill -TERM "$SIM_PID" 2>/dev/null
    wait "$SIM_PID"
    local status=$?
    SIM_PID=
    [[ $status -eq 0 ]] || fail "keyd-sim ended with status $status after SIGTERM"
}

# The request lines that the simulator logged, in order.
sim_requests() {
    grep -E '^keyd-sim: .* from 127\.[0-9.]+:[0-9]+: ' "$WORK/sim.err" | sed -E 's/^keyd-sim: (.*) from 127\..*/\1/'
}

# sim_request N: the simulator's Nth request line, once it has logged it. It
# logs a request after its last reply, so it may lag behind keycmd a little.
sim_request() {
    local i
    for ((i = 0; i < 100; i++)); do
        (($(sim_requests | wc -l) >= $1)) && break
        sleep 0.05
    done
    sim_requests | sed -n "$1p"
}

# setup_sim [OPTION...]: the standard configuration with the port of a
# simulator started with the options (--fault MODE and so on).
setup_sim() {
    std_conf
    need_sim "$@"
    conf_port "$SIM_PORT"
}

# wait_sim_exit NAME: the simulator ends by itself within 5 s, with status 0.
wait_sim_exit() {
    local i
    for ((i = 0; i < 100; i++)); do
        kill -0 "$SIM_PID" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$SIM_PID" 2>/dev/null; then
        fail "$1 still runs"
        return
    fi
    wait "$SIM_PID"
    local status=$?
    SIM_PID=
    [[ $status -eq 0 ]] || fail "$1 ended with status $status"
}

# --- running keycmd and checking it --------------------------------------

# run ARG...: runs keycmd (wrapped, see KEYCMD_E2E_WRAP); sets STATUS and
# ELAPSED_MS. Under valgrind it also fails the case on any valgrind error.
run() {
    local cmd=("${WRAP[@]}" "${KEYCMD[@]}")
    if ((VALGRIND)); then
        rm -f "$WORK/valgrind.log"
        cmd=("${WRAP[0]}" "--log-file=$WORK/valgrind.log" "${WRAP[@]:1}" "${KEYCMD[@]}")
    fi
    local t0 t1
    t0=$(date +%s%N)
    KEYCMD_DATA_DIR=$DATA TZ=UTC "${RUN_PREFIX[@]}" "${cmd[@]}" "$@" >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    t1=$(date +%s%N)
    ELAPSED_MS=$(((t1 - t0) / 1000000))
    if ((VALGRIND)) && ! grep -q 'ERROR SUMMARY: 0 errors' "$WORK/valgrind.log" 2>/dev/null; then
        fail "valgrind reported errors for keycmd $(printf '%q ' "$@" | cut -c1-80)"
        grep -v '^==[0-9]*== *$' "$WORK/valgrind.log" 2>/dev/null | head -n 60
    fi
}

# check NAME STATUS: compares the last run with the expected output in
# $WORK/exp and the exit status.
check() {
    local name=$1 want=$2
    if [[ $STATUS != "$want" ]]; then
        fail "$name: exit status $STATUS, expected $want"
    fi
    if ! cmp -s "$WORK/exp" "$WORK/out"; then
        fail "$name: standard output differs (expected <, actual >)"
        if ! diff <(cat -v "$WORK/exp") <(cat -v "$WORK/out") | head -n 40; then
            diff <(od -c "$WORK/exp") <(od -c "$WORK/out") | head -n 40
        fi
        echo "--- standard error of keycmd:"
        head -n 20 "$WORK/err"
    fi
}

# expect_time NAME MIN_MS MAX_MS: the last run's wall time lies in the range
# (the maximum stretched by SLACK_MS for a wrapped keycmd).
expect_time() {
    local max=$(($3 + SLACK_MS))
    if ((ELAPSED_MS < $2 || ELAPSED_MS > max)); then
        fail "$1: took $ELAPSED_MS ms, expected $2..$max ms"
    fi
}

# check_stderr NAME: compares the last run's standard error with $WORK/exp.
check_stderr() {
    if ! cmp -s "$WORK/exp" "$WORK/err"; then
        fail "$1: standard error differs (expected <, actual >)"
        diff <(cat -v "$WORK/exp") <(cat -v "$WORK/err") | head -n 20
    fi
}

# --- cases ----------------------------------------------------------------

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

case_sim_help() {
    "${SIM[@]}" --help >"$WORK/out" 2>"$WORK/err"
    local status=$?
    [[ $status -eq 0 ]] || fail "keyd-sim --help: status $status"
    grep -q 'SIMULATOR' "$WORK/out" || fail "keyd-sim --help does not say that it is a simulator"
    grep -q 'not the key daemon' "$WORK/out" || fail "keyd-sim --help does not say that it is not the daemon"
    local option
    for option in --port --port-file --data-dir --delay --records --preload --once --fault \
        silent garbage wrong-type many-locks oversize empty flood long-text die other-port controls; do
        grep -q -e "$option" "$WORK/out" || fail "keyd-sim --help does not document $option"
    done
    "${SIM[@]}" --fault nonsense >"$WORK/out" 2>"$WORK/err"
    status=$?
    [[ $status -eq 2 ]] || fail "keyd-sim --fault nonsense: status $status, expected 2"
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

# ctest: timeout=45
case_timeout_silent() {
    setup_sim --fault silent
    run open
    { banner "$BOX" 0; announce open; timed_out; done_line; } >"$WORK/exp"
    check "open against a silent daemon" 0
    # Four failed receives of 3 s each; the request went out exactly once.
    expect_time "open against a silent daemon" 11000 14000
    local requests
    requests=$(sim_requests | tr '\n' ',')
    [[ $requests == "open 102DF22A22," ]] || fail "the simulator saw [$requests], expected one open"
    stop_sim
}

# ctest: timeout=45
case_no_daemon() {
    # A port on which nothing listens: take one from the simulator, then end it.
    setup_sim
    stop_sim
    run q
    { banner "$BOX" 0; announce q; timed_out; done_line; } >"$WORK/exp"
    check "q with no daemon" 0
    # The port-unreachable answer fails the first receive at once; the
    # remaining three receives each wait for the 3-second time-out.
    expect_time "q with no daemon" 8000 11000
}

# quiet_fault MODE WHY: faults after which the exchange ends at once, with
# nothing rendered; the log on standard error says WHY.
quiet_fault() {
    setup_sim --fault "$1" --preload
    local word
    for word in open q; do
        run "$word"
        { banner "$BOX" 6; announce "$word"; done_line; } >"$WORK/exp"
        check "$word with --fault $1" 0
        expect_time "$word with --fault $1" 0 2500
        unreadable_log "$2" >"$WORK/exp"
        check_stderr "$word with --fault $1"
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
    run open
    { banner "$BOX" 6; announce open; bar 25 0; bar 50 1; bar 75 1; timed_out; done_line; } >"$WORK/exp"
    check "open with empty datagrams" 0
    expect_time "open with empty datagrams" 0 2500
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

# Not under valgrind: a client slowed down that much cannot keep up with
# 10000 datagrams.
case_fault_flood() {
    setup_sim --fault flood --preload
    run open
    {
        banner "$BOX" 6
        announce open
        bar 50 0
        local line i
        line=$(bar 50 1)
        for ((i = 1; i < 10000; i++)); do printf '%s\n' "$line"; done
        bar 100 1
        result green "Lock 102DF22A22 opened"
        done_line
    } >"$WORK/exp"
    check "open with 10000 progress replies" 0
    stop_sim
}

# The daemon sends one progress reply and exits. The bar stays on the screen;
# the request is not sent again, so nothing answers the four receives that
# follow and each waits out the 3-second time-out.
# ctest: timeout=45
case_fault_die() {
    setup_sim --fault die
    run open
    { banner "$BOX" 0; announce open; bar 25 0; timed_out; done_line; } >"$WORK/exp"
    check "open against a daemon that dies" 0
    expect_time "open against a daemon that dies" 11000 14000
    [[ $(sim_request 1) == "open 102DF22A22" ]] || fail "the simulator saw [$(sim_requests)], expected one open"
    wait_sim_exit "keyd-sim --fault die"
}

# The daemon answers, but from another local port. keycmd's socket is
# connected to the daemon's port, so none of those datagrams is a reply.
# ctest: timeout=45
case_fault_other_port() {
    setup_sim --fault other-port --preload
    run open
    { banner "$BOX" 6; announce open; timed_out; done_line; } >"$WORK/exp"
    check "open with replies from another port" 0
    expect_time "open with replies from another port" 11000 14000
    # The simulator did grant the request and send the replies.
    grep -q ': open 102DF22A22 from 127\..*: Lock 102DF22A22 opened$' "$WORK/sim.err" ||
        fail "the simulator did not answer the open from its other port"
    grep -q 'second socket' "$WORK/sim.err" && fail "the simulator's second socket failed"
    stop_sim
}

# --- NO_COLOR --------------------------------------------------------------

# same_but_colours NAME ARG...: keycmd ARG... with NO_COLOR set prints what it
# prints without, less the colour sequences and not one byte else; with
# NO_COLOR set but empty it prints the same as without.
same_but_colours() {
    local name=$1
    shift
    run "$@"
    cp "$WORK/out" "$WORK/coloured"
    local coloured_status=$STATUS
    grep -q $'\e\\[[0-9;]*m' "$WORK/coloured" || fail "$name: no colour sequence to begin with"
    strip_colours <"$WORK/coloured" >"$WORK/exp"
    NO_COLOR=1 run "$@"
    check "$name with NO_COLOR=1" "$coloured_status"
    cp "$WORK/coloured" "$WORK/exp"
    NO_COLOR='' run "$@"
    check "$name with NO_COLOR empty" "$coloured_status"
}

case_no_color() {
    setup_sim --preload
    same_but_colours "q" q
    same_but_colours "open" open
    # The cursor-up of the redrawn bars is no colour: it stays.
    grep -q $'\e\\[1F' "$WORK/exp" || fail "open: no bar was redrawn"
    same_but_colours "a refused open" open 1000000004
    same_but_colours "an unknown command word" Open
    same_but_colours "the listing" s
    stop_sim
    # Empty datagrams use up the retries at once: bars, then the time-out line.
    setup_sim --fault empty --preload
    same_but_colours "a time-out" open
    stop_sim
}

# --- lock tag arguments ---------------------------------------------------

# repeat N TEXT: TEXT N times.
repeat() {
    local s="" i
    for ((i = 0; i < $1; i++)); do s+=$2; done
    printf '%s' "$s"
}

LOCK_RUNS=0

# lock_arg WORD ARGUMENT HEX: WORD with the one ARGUMENT addresses the lock
# HEX. No lock has a record, so the simulator refuses each one by its name,
# and it logs the lock that it received.
lock_arg() {
    local word=$1 arg=$2 hex=$3 action name
    case $word in
    o | open) action=open ;;
    c | close) action=close ;;
    esac
    name="$word $(printf '%q' "$arg" | cut -c1-40)"
    run "$word" "$arg"
    ((LOCK_RUNS++))
    { banner "$BOX" 0; announce "$action"; lock_bars; result red "Lock $hex refused: no record"; done_line; } >"$WORK/exp"
    check "$name" 0
    local seen
    seen=$(sim_request "$LOCK_RUNS")
    [[ $seen == "$action $hex" ]] || fail "$name: the simulator received '$seen', expected '$action $hex'"
}

# ctest: valgrind
case_lock_args() {
    setup_sim
    # Conversion as strtoll with base 16: white space, a sign, 0x, digits up
    # to the first other character; the value clamped to 64 bits, then its
    # low 40 bits.
    lock_arg open "-1" FFFFFFFFFF
    lock_arg open " +22" 0000000022
    lock_arg open "  -0x22" FFFFFFFFDE
    lock_arg open "1 2" 0000000001
    lock_arg open $'\t\n\v\f\r 0X1f' 000000001F
    lock_arg open "1234567890AB" 34567890AB
    lock_arg open "FFFFFFFFFF" FFFFFFFFFF
    lock_arg open "10000000000" 0000000000
    lock_arg open "-0" 0000000000
    lock_arg open "+-1" 0000000000
    lock_arg open "0x" 0000000000
    lock_arg open "0x-1" 0000000000
    lock_arg open "" 0000000000
    lock_arg open "22zz" 0000000022
    # The edges of the 64-bit range: a value beyond it is clamped, not wrapped.
    lock_arg open "7FFFFFFFFFFFFFFF" FFFFFFFFFF
    lock_arg open "8000000000000000" FFFFFFFFFF
    lock_arg open "-8000000000000000" 0000000000
    lock_arg open "-8000000000000001" 0000000000
    # 1000 digits.
    lock_arg open "$(repeat 1000 F)" FFFFFFFFFF
    lock_arg open "-$(repeat 1000 1)" 0000000000
    lock_arg open "$(repeat 998 0)22" 0000000022
    lock_arg o "$(repeat 1000 0)" 0000000000
    lock_arg c "-1" FFFFFFFFFF
    lock_arg close " +22 " 0000000022
    stop_sim
}

# --- bad configuration files ---------------------------------------------

# expect_defaults NAME [LOADER_MESSAGE]: keycmd without a command word shows
# the default box name, the usage text and DONE; with LOADER_MESSAGE set to 1
# the loader's message comes first.
expect_defaults() {
    run
    {
        [[ ${2:-0} == 1 ]] && no_config "$DATA"
        banner COMMS 0
        usage_text
        done_line
    } >"$WORK/exp"
    check "$1" 0
}

# expect_box NAME BOX: as expect_defaults, with the box name BOX.
expect_box() {
    run
    { banner "$2" 0; usage_text; done_line; } >"$WORK/exp"
    check "$1" 0
}

# expect_q NAME BOX: q reaches the simulator (so the configured port was
# read), under the box name BOX.
expect_q() {
    run q
    {
        banner "$2" 0
        announce q
        key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 0 102DF22A22 0000000022
        done_line
    } >"$WORK/exp"
    check "$1" 0
}

# The endpoint's construction fails when the process runs out of file
# descriptors: with a few too few, creating the socket fails ("ERROR opening
# socket", status -1); with one more, resolving the host name does. How many
# descriptors the loader, the logging and an emulator take differs, so the
# limit is searched upwards until both failures have shown, each with its
# exact output.
# ctest: no-sanitizer
case_endpoint_fails() {
    local n open=0 lookup=0
    for n in $(seq 3 40); do
        (
            ulimit -n "$n" 2>/dev/null || exit 99
            KEYCMD_DATA_DIR=$DATA "${KEYCMD[@]}" q >"$WORK/out" 2>"$WORK/err"
        )
        STATUS=$?
        case $STATUS in
            255)
                {
                    no_config "$DATA"
                    banner COMMS 0
                    socket_error
                } >"$WORK/exp"
                check "socket cannot be created (limit $n)" 255
                open=1
                ;;
            254)
                {
                    no_config "$DATA"
                    banner COMMS 0
                    lookup_error
                } >"$WORK/exp"
                check "host name cannot be resolved (limit $n)" 254
                lookup=1
                ;;
            0) break ;;
        esac
        ((open && lookup)) && break
    done
    ((open)) || fail "no descriptor limit made the socket fail"
    ((lookup)) || fail "no descriptor limit made the host look-up fail"
}

# fopen of a directory succeeds and the first read fails: the defaults
# hold, and the loader prints nothing.
# ctest: valgrind
case_config_directory() {
    mkdir "$DATA/keyd.conf"
    expect_defaults "keyd.conf is a directory"
}

# A symbolic link to itself cannot be opened (ELOOP), whoever runs keycmd.
case_config_unopenable() {
    ln -s keyd.conf "$DATA/keyd.conf"
    expect_defaults "keyd.conf is a link to itself" 1
}

# A file without read permission. root reads it all the same, so root runs
# keycmd without the capabilities that override file permissions.
case_config_unreadable() {
    std_conf
    chmod 000 "$DATA/keyd.conf"
    if [[ $(id -u) -eq 0 ]]; then
        RUN_PREFIX=(setpriv "--bounding-set=-dac_override,-dac_read_search")
        if ! command -v setpriv >/dev/null 2>&1 ||
            "${RUN_PREFIX[@]}" head -c 1 "$DATA/keyd.conf" >/dev/null 2>&1; then
            echo "SKIP: running as root, and dropping CAP_DAC_OVERRIDE with setpriv does not work here"
            exit 77
        fi
    fi
    expect_defaults "keyd.conf without read permission" 1
}

# Lines of 255 bytes before the line feed are read; a longer one ends the
# reading, and the settings before it stay.
case_config_long_lines() {
    local x255 x256 b243
    x255=$(repeat 254 x) x256=$(repeat 255 x) b243=$(repeat 243 B)
    printf '#%s\nvornkey.box=AFTER-255\n' "$x255" >"$DATA/keyd.conf"
    expect_box "a 255-byte comment line" AFTER-255
    printf 'vornkey.box=%s\n' "$b243" >"$DATA/keyd.conf"
    expect_box "a 255-byte setting" "$b243"
    printf 'vornkey.box=%s' "$b243" >"$DATA/keyd.conf"
    expect_box "a 255-byte last line without a line feed" "$b243"
    printf '#%s\nvornkey.box=AFTER-256\n' "$x256" >"$DATA/keyd.conf"
    expect_defaults "a 256-byte first line"
    printf 'vornkey.box=BEFORE\n#%s\n' "$x256" >"$DATA/keyd.conf"
    expect_box "a setting before a 256-byte line" BEFORE
    { head -c 10485760 /dev/zero | tr '\0' x; printf '\nvornkey.box=AFTER-10MB\n'; } >"$DATA/keyd.conf"
    expect_defaults "a first line of 10 MB"

    # 10 MB of short lines: the port from the first line, the box name from
    # the last, without a line feed.
    need_sim
    {
        printf 'server.port=%s\n' "$SIM_PORT"
        yes "# $(repeat 61 p)" | head -n 163840
        printf 'vornkey.box=END-OF-10MB'
    } >"$DATA/keyd.conf"
    local size
    size=$(stat -c %s "$DATA/keyd.conf")
    ((size > 10485760)) || fail "the file of short lines has only $size bytes"
    expect_q "10 MB of short lines" END-OF-10MB
    stop_sim
}

# pseudo_bytes COUNT SEED LINES: COUNT bytes of a fixed pseudo-random
# sequence, as \xHH escapes for printf %b. With LINES 1 no byte is a line
# feed, and a line feed follows every run of 1 to 200 bytes.
pseudo_bytes() {
    awk -v n="$1" -v s="$2" -v lines="$3" 'BEGIN {
        left = 0
        for (i = 0; i < n; i++) {
            s = (s * 75 + 74) % 65537
            b = s % 256
            if (lines) {
                if (left == 0) {
                    printf "\\x0a"
                    left = 1 + int(s / 256) % 200
                    continue
                }
                left--
                if (b == 10) b = 11
            }
            printf "\\x%02x", b
        }
    }'
}

# ctest: valgrind
case_config_binary() {
    # Bytes of every value with line feeds where they fall: the reading ends
    # at the first line over 255 bytes, and no setting of ours is in it.
    printf '%b' "$(pseudo_bytes 65536 1 0)" >"$DATA/keyd.conf"
    expect_defaults "64 KiB of binary bytes"

    # Binary lines of up to 200 bytes (NUL, CR, ESC, "#", "=" and bytes above
    # 127 among them) do not end the reading: the settings after them count.
    need_sim
    {
        printf '%b' "$(pseudo_bytes 65536 7 1)"
        printf '\nvornkey.box=AFTER-BINARY\nserver.port=%s\n' "$SIM_PORT"
    } >"$DATA/keyd.conf"
    expect_q "binary lines before the settings" AFTER-BINARY
    stop_sim
}

# A NUL byte ends a line's text, but the line runs on to its line feed and
# its bytes count towards the 255.
# ctest: valgrind
case_config_nul() {
    need_sim
    # The second line is 255 bytes long, its NUL byte included.
    local tail
    tail=$(repeat $((255 - 20)) t)
    {
        printf '\0vornkey.box=HIDDEN\n'
        printf 'vornkey.box=NUL-BOX\0%s\n' "$tail"
        printf 'server.po\0rt=1\n'
        printf 'server.port=%s\0 9\n' "$SIM_PORT"
    } >"$DATA/keyd.conf"
    expect_q "NUL bytes inside lines" NUL-BOX
    stop_sim

    printf 'N\0%s\nvornkey.box=AFTER\n' "$(repeat 300 C)" >"$DATA/keyd.conf"
    expect_defaults "a line of 302 bytes whose text ends at byte 2"
}

# The cases kept in files of their own.
for cases_file in "$E2E_DIR"/cases_*.sh; do
    # shellcheck source=/dev/null
    [[ -e $cases_file ]] && . "$cases_file"
done

fn=case_${case_name//-/_}
if ! declare -F "$fn" >/dev/null; then
    echo "e2e.sh: unknown case $case_name" >&2
    exit 2
fi
"$fn"
if ((FAILED)); then
    echo "--- keyd-sim log:"
    tail -n 30 "$WORK/sim.err" 2>/dev/null
    exit 1
fi
echo "PASS: $case_name"
exit 0
