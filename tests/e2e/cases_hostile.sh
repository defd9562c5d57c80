# shellcheck shell=bash
# The case functions are called indirectly, and the variables they set
# (RUN_PREFIX) are read by e2e.sh's helpers.
# shellcheck disable=SC2317,SC2034
# cases_hostile.sh -- end-to-end cases of odd data directories, closed
# standard descriptors and unwritable output. Sourced by e2e.sh, whose
# helpers and variables these cases use.


# Runs that would block on a FIFO or a device end after this many seconds,
# so that such a regression fails the case instead of hanging it (stretched
# on a slow machine, lib.sh).
HANG_LIMIT=$(limit 10)

# make_device PATH: a character device with the numbers of /dev/null; false
# where mknod is not permitted (not root, or a container that forbids it).
make_device() {
    mknod "$1" c 1 3 2>/dev/null
}

skip_without_devices() {
    echo "SKIP: mknod is not permitted here; device nodes cannot be checked"
    exit 77
}

# good_record FILE LOCK TAG: a record file with the lock number LOCK and the
# lock tag TAG (10 hex digits).
good_record() {
    "${KMSGTOOL[@]}" encode 4 "LOCK:u32=$2" "LOCKTAG:bytes=$3" >"$DATA/$1" || fail "kmsgtool could not encode $1"
}

# The printout of a good_record: every other field has its default.
good_block() {
    printf 'Lock   : 0x%08X\nRef    : \nTAG    : 0x%s\nLockLat: 0x00000000\nLockLon: 0x00000000\n' "$1" "$2"
    printf 'Type   : 0\nDesc   : \nLat    : 0x00000000\nLon    : 0x00000000\nRad    : 0\n'
    printf 'Start  : Thu Jan  1 00:00:00 1970\nEnd    : Thu Jan  1 00:00:00 1970\n'
}

# A FIFO and a device named like records, between two good ones: the listing
# skips both at once, and the banner counts all four entries.
# ctest: valgrind
case_hostile_listing() {
    std_conf
    good_record 00000000A1.s 0xA1 00000000A1
    mkfifo "$DATA/00000000A2.s"
    make_device "$DATA/00000000A3.s" || skip_without_devices
    good_record 00000000A4.s 0xA4 00000000A4
    RUN_PREFIX=(timeout "$HANG_LIMIT")
    run s
    # The listing follows the directory's order.
    local locks=() lock n=0
    while read -r lock; do locks+=("$lock"); done < <(sed -n 's/^TAG    : 0x//p' "$WORK/out")
    {
        banner "$BOX" 4
        for lock in "${locks[@]}"; do
            ((n++))
            printf '========== Transaction %d ==========\n' "$n"
            good_block "0x${lock:8:2}" "$lock"
            printf '\n'
        done
    } >"$WORK/exp"
    [[ $(printf '%s\n' "${locks[@]}" | sort | tr '\n' ' ') == "00000000A1 00000000A4 " ]] ||
        fail "listed the locks [${locks[*]}], expected 00000000A1 and 00000000A4"
    check "s with a FIFO and a device among the records" 0
}

# keyd.conf as a FIFO or a device: it opens at once and gives no lines, as a
# directory does. The defaults hold, and nothing is printed about it.
# ctest: valgrind
case_hostile_config() {
    RUN_PREFIX=(timeout "$HANG_LIMIT")
    mkfifo "$DATA/keyd.conf"
    expect_defaults "keyd.conf is a FIFO"
    rm -f "$DATA/keyd.conf"
    if ! make_device "$DATA/keyd.conf"; then
        ((FAILED)) && return
        skip_without_devices
    fi
    expect_defaults "keyd.conf is a device"
}

# The simulator loads a lock's committed record when it decides an open; a
# FIFO under that name must not block it. It answers at once, and so it does
# the next request. Whether it grants a lock whose record it cannot read is
# the simulator's own policy: either answer is accepted.
case_hostile_sim_fifo() {
    setup_sim
    mkfifo "$DATA/102DF22A22.s"
    RUN_PREFIX=(timeout "$(limit 20)")
    run_logged open
    expect_timeouts "open of a lock whose record is a FIFO" 0
    { banner "$BOX" 1; announce open; lock_bars; result red "Lock 102DF22A22 refused: no record"; done_line; } >"$WORK/exp"
    check "open of a lock whose record is a FIFO" 0
    run q
    { banner "$BOX" 1; announce q; key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 1 102DF22A22 0000000022; done_line; } >"$WORK/exp"
    check "q after that open" 0
    stop_sim
}

# run_closed REDIRECTIONS ARG...: keycmd with some standard descriptors
# closed (REDIRECTIONS is a combination of "<&-", ">&-" and "2>&-"); what
# stays open goes to $WORK/out and $WORK/err. Sets STATUS.
run_closed() {
    local closed=$1
    shift
    local env=(env "KEYCMD_DATA_DIR=$DATA" TZ=UTC timeout "$(limit 20)" "${KEYCMD[@]}" "$@")
    case $closed in
    "<&-") "${env[@]}" <&- >"$WORK/out" 2>"$WORK/err" ;;
    ">&- 2>&-") "${env[@]}" >&- 2>&- ;;
    "<&- >&- 2>&-") "${env[@]}" <&- >&- 2>&- ;;
    esac
    STATUS=$?
}

# With descriptors closed, the socket would take the lowest free one: with
# stdout closed the console text would go to the daemon as datagrams (10000
# progress bars fill the output buffer while the socket is open), and with
# all three closed the socket would be stdin, which counts as a failure.
# /dev/null fills them first, so the simulator sees exactly the requests made.
case_closed_descriptors() {
    setup_sim --fault flood
    run_closed ">&- 2>&-" open
    [[ $STATUS == 0 ]] || fail "open with stdout and stderr closed: exit status $STATUS"
    stop_sim
    setup_sim
    run_closed "<&-" q
    { banner "$BOX" 0; announce q; key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 0 102DF22A22 0000000022; done_line; } >"$WORK/exp"
    check "q with stdin closed" 0
    run_closed "<&- >&- 2>&-" tx
    [[ $STATUS == 0 ]] || fail "tx with all three closed: exit status $STATUS"
    stop_sim
    local requests
    requests=$(sim_requests | tr '\n' ',')
    [[ $requests == "open 102DF22A22,q,tx," ]] || fail "the simulators saw [$requests], expected one open, one q and one tx"
    [[ $(find "$DATA" -name '*.s' | wc -l) == 6 ]] || fail "tx with all three closed did not store the 6 records"
}

# Standard output that cannot be written: one line on stderr, status 2.
# ctest: valgrind
case_output_errors() {
    [[ -c /dev/full ]] || {
        echo "SKIP: no /dev/full here"
        exit 77
    }
    setup_sim --preload
    local args
    for args in "" s q Open; do
        # run writes standard output to $WORK/out: a link there sends it to
        # /dev/full instead.
        ln -sf /dev/full "$WORK/out"
        # shellcheck disable=SC2086
        run $args
        rm -f "$WORK/out"
        [[ $STATUS == 2 ]] || fail "keycmd $args > /dev/full: exit status $STATUS, expected 2"
        printf 'keycmd: cannot write standard output: No space left on device\n' >"$WORK/exp"
        cmp -s "$WORK/exp" "$WORK/err" || fail "keycmd $args > /dev/full: standard error is [$(cat -v "$WORK/err")]"
    done
    stop_sim
    # A closed pipe: SIGPIPE ends the run, as it always did (valgrind would
    # report the signal itself).
    ((VALGRIND)) && return
    perl -e 'pipe(R, W) or die; close R; open(STDOUT, ">&W") or die; close W; exec @ARGV or die' \
        env "KEYCMD_DATA_DIR=$DATA" "${KEYCMD[@]}" s 2>"$WORK/err"
    STATUS=$?
    [[ $STATUS == 141 ]] || fail "keycmd s into a closed pipe: exit status $STATUS, expected 141 (SIGPIPE)"
    [[ -s $WORK/err ]] && fail "keycmd s into a closed pipe wrote to stderr: $(cat -v "$WORK/err")"
}
