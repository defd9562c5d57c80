# shellcheck shell=bash
# The case functions are called indirectly, and the variables they set
# (RUN_PREFIX) are read by e2e.sh's helpers.
# shellcheck disable=SC2317,SC2034
# cases_guard.sh -- end-to-end cases of what keycmd and keyd-sim must never
# take from the data directory or from the daemon: a logging configuration,
# a damaged or linked record, terminal controls; and what a commit or a
# signal must not lose. Sourced by e2e.sh, whose helpers and variables these
# cases use.

# A logging configuration planted in the data directory is never read: it
# can neither append to a file outside nor abort the run.
case_planted_log_config() {
    setup_sim
    printf 'untouched\n' >"$WORK/outside"
    printf '%s\n' "log4cpp.rootCategory=DEBUG, f" "log4cpp.appender.f=FileAppender" \
        "log4cpp.appender.f.fileName=$WORK/outside" "log4cpp.appender.f.layout=BasicLayout" \
        >"$DATA/log4cpp.properties"
    run q
    { banner "$BOX" 0; announce q; key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 0 102DF22A22 0000000022; done_line; } \
        >"$WORK/exp"
    check "q beside a planted FileAppender" 0
    [[ $(<"$WORK/outside") == untouched ]] || fail "the planted configuration wrote to a file outside"
    [[ ! -s $WORK/err ]] || fail "keycmd logged: $(head -c 300 "$WORK/err")"

    printf '%s\n' "log4cpp.rootCategory=DEBUG, a" "log4cpp.appender.a=AbortAppender" >"$DATA/log4cpp.properties"
    run q
    check "q beside a planted AbortAppender" 0
    stop_sim
}

# log_config_to NAME: a configuration that sends every line to $WORK/NAME.
log_config_to() {
    printf '%s\n' "log4cpp.rootCategory=DEBUG, f" "log4cpp.appender.f=FileAppender" \
        "log4cpp.appender.f.fileName=$WORK/$1" "log4cpp.appender.f.layout=PatternLayout" \
        "log4cpp.appender.f.layout.ConversionPattern=%c: %m%n"
}

# The configuration's directory is swapped for another while keycmd is
# between its checks and log4cpp's reading (held there by strace): log4cpp
# reads the checked text, never the path again, so the other file's
# appender writes nothing. Below a directory that others may write, the
# file is refused at once.
# ctest: no-sanitizer
case_log_config_swapped_in_the_gap() {
    [[ ${#EMU[@]} -eq 0 && ${#WRAP[@]} -eq 0 ]] || { echo "SKIP: strace holds the native keycmd only"; exit 77; }
    command -v strace >/dev/null 2>&1 || { echo "SKIP: strace is not installed"; exit 77; }
    setup_sim
    mkdir -p "$WORK/logconf/etc" "$WORK/logconf/swap"
    log_config_to checked.log >"$WORK/logconf/etc/log4cpp.properties"
    log_config_to swapped.log >"$WORK/logconf/swap/log4cpp.properties"
    chmod 644 "$WORK/logconf"/*/log4cpp.properties
    # Where others may write the directory above, the file is refused
    # before any gap: one line, and the log stays on standard error.
    chmod 777 "$WORK/logconf"
    chmod 755 "$WORK/logconf/etc" "$WORK/logconf/swap"
    KEYCMD_LOG_CONFIG=$WORK/logconf/etc/log4cpp.properties run q
    printf 'ERROR cKlog: Ignoring the logging configuration %s: the directory %s is writable by group or others\n' \
        "$WORK/logconf/etc/log4cpp.properties" "$WORK/logconf" >"$WORK/exp"
    check_stderr "a directory above that others may write"
    [[ ! -e $WORK/checked.log ]] || fail "the refused configuration wrote its log"
    chmod 755 "$WORK/logconf"
    # The first memory file holds the trial, the second the text itself:
    # the second is held for two seconds, and the swap comes once the
    # first is done.
    RUN_PREFIX=(strace -o "$WORK/strace" -e trace=memfd_create
        -e inject=memfd_create:delay_enter=2000000:when=2)
    (
        wait_until 30 grep -q '^memfd_create' "$WORK/strace"
        mv "$WORK/logconf/etc" "$WORK/logconf/held" && mv "$WORK/logconf/swap" "$WORK/logconf/etc"
    ) &
    local swapper=$!
    KEYCMD_LOG_CONFIG=$WORK/logconf/etc/log4cpp.properties run q
    wait "$swapper"
    RUN_PREFIX=()
    { banner "$BOX" 0; announce q; key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 0 102DF22A22 0000000022; done_line; } \
        >"$WORK/exp"
    check "q while the configuration is swapped" 0
    [[ -e $WORK/logconf/held ]] || fail "the directory was not swapped in the gap"
    [[ $(grep -c '^memfd_create' "$WORK/strace") == 2 ]] || fail "log4cpp did not read two memory files"
    [[ ! -e $WORK/swapped.log ]] || fail "log4cpp read the swapped file: $(head -c 300 "$WORK/swapped.log")"
    grep -q '^cIPinterface: ' "$WORK/checked.log" || fail "the checked configuration did not route the log"
    [[ ! -s $WORK/err ]] || fail "keycmd logged: $(head -c 300 "$WORK/err")"
    stop_sim
}

# Cut, emptied or grown by one byte, the expired record 1000000004 no longer
# parses: it is no record, and the lock stays shut.
case_damaged_record_refused() {
    setup_sim --preload
    local rec=$DATA/1000000004.s damage
    cp "$rec" "$WORK/whole"
    for damage in cut empty grown; do
        case $damage in
        cut) head -c 20 "$WORK/whole" >"$rec" ;;
        empty) : >"$rec" ;;
        grown) { cat "$WORK/whole"; printf 'x'; } >"$rec" ;;
        esac
        run open 1000000004
        { banner "$BOX" 6; announce open; lock_bars; result red "Lock 1000000004 refused: no record"; done_line; } \
            >"$WORK/exp"
        check "open of a $damage record" 0
    done
    stop_sim
}

# tx_failed_commit COUNT TEXT: the transfer (with COUNT entries named like
# committed records before it) after which the committed set is not the
# stored one is reported in red, and the simulator logs it.
tx_failed_commit() {
    run tx
    { banner "$BOX" "$1"; announce tx; tx6_bars; result red "Transfer failed: $2"; done_line; } >"$WORK/exp"
    check "tx whose commit fails: $2" 0
    wait_sim_log "^keyd-sim: tx from 127\..*: Transfer failed: $2$" ||
        fail "the simulator did not log the failed commit: $2"
}

# lock_answer NAME WORD COUNT COLOUR TEXT: keycmd WORD (open or close of the
# default lock) under a banner of COUNT transactions gets the result.
lock_answer() {
    run "$2"
    { banner "$BOX" "$3"; announce "$2"; lock_bars; result "$4" "$5"; done_line; } >"$WORK/exp"
    check "$1" 0
}

# A directory with entries under a committed name holds no grant: it stops
# no transfer, and stays as it is.
case_tx_directory_under_a_record_name() {
    setup_sim --preload
    mkdir -p "$DATA/ABCDEF0123.s/keep"
    run tx
    { banner "$BOX" 7; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    check "tx beside a directory named like a record" 0
    [[ -d $DATA/ABCDEF0123.s/keep && ! -e $DATA/commit.intent ]] || fail "the directory or an intent file changed"
    lock_answer "open after the transfer" open 7 green "Lock 102DF22A22 opened"
    stop_sim
}

# A data directory that is a file: no warning of an unfinished commit, and
# the count says why it is 0.
case_data_dir_is_a_file() {
    std_conf
    : >"$WORK/plain"
    KEYCMD_DATA_DIR=$WORK/plain TZ=UTC "${KEYCMD[@]}" s >"$WORK/out" 2>"$WORK/err"
    grep -q 'did not finish' "$WORK/err" && fail "keycmd warned of a commit: $(cat "$WORK/err")"
    grep -q "Cannot open the data directory $WORK/plain/: Not a directory" "$WORK/err" ||
        fail "keycmd did not say why it found no records: $(cat "$WORK/err")"
}

# in_pipe_or_ended PATTERN PID: PATTERN is in WORK/out, or PID has ended.
in_pipe_or_ended() { grep -q "$1" "$WORK/out" 2>/dev/null || ! kill -0 "$2" 2>/dev/null; }

# sigterm_into_pipe WORD PATTERN: keycmd WORD writes into a pipe (read into
# WORK/out) and gets SIGTERM once PATTERN is in it; it must end with status
# 143. When keycmd ends first, the status says so.
sigterm_into_pipe() {
    rm -f "$WORK/pipe"
    mkfifo "$WORK/pipe"
    cat "$WORK/pipe" >"$WORK/out" &
    local reader=$!
    KEYCMD_DATA_DIR=$DATA TZ=UTC "${KEYCMD[@]}" "$1" >"$WORK/pipe" 2>"$WORK/err" &
    local pid=$!
    wait_until 60 in_pipe_or_ended "$2" "$pid"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    local status=$?
    [[ $status -eq 143 ]] || fail "keycmd $1 ended with status $status after SIGTERM, expected 143"
    wait "$reader"  # the pipe's reader has written all it got
}

# SIGTERM in the middle of a transfer into a pipe: what keycmd rendered
# before it is in the pipe, whole lines of the normal output.
case_tx_sigterm_pipe() {
    # The third reply (45%) comes after about 4.5 s, the last after 10.5 s:
    # the signal comes once 45% is in the pipe.
    setup_sim --delay 1500
    { banner "$BOX" 0; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    sigterm_into_pipe tx '45%'
    if [[ ! -s $WORK/out ]] || ! cmp -s -n "$(stat -c %s "$WORK/out")" "$WORK/exp" "$WORK/out"; then
        fail "the pipe holds [$(cat -v "$WORK/out")], not the start of the output"
    fi
    grep -q '45%' "$WORK/out" || fail "the rendered progress lines are lost: [$(cat -v "$WORK/out")]"
    [[ -z $(tail -c 1 "$WORK/out") ]] || fail "the pipe ends inside a line"
    stop_sim
}

# SIGTERM into a pipe before the first reply: the banner and the
# announcement went out before keycmd began to wait, and are in the pipe.
case_open_sigterm_pipe_first_wait() {
    # The first reply comes after about 8 s (two of keycmd's receives time
    # out before it, silently); the signal comes once the announcement is
    # in the pipe.
    setup_sim --delay 8000
    { banner "$BOX" 0; announce open; } >"$WORK/exp"
    sigterm_into_pipe open Opening
    cmp -s "$WORK/exp" "$WORK/out" || fail "the pipe holds [$(cat -v "$WORK/out")], not [$(cat -v "$WORK/exp")]"
    stop_sim
}

# on_pty OUTFILE ARG...: runs keycmd on a pseudo-terminal (script) and
# writes what the terminal showed, with the terminal's line ends made line
# feeds again.
on_pty() {
    local out=$1
    shift
    local cmd
    cmd=$(printf '%q ' env "KEYCMD_DATA_DIR=$DATA" TZ=UTC "${KEYCMD[@]}" "$@")
    script -q -e -c "$cmd" /dev/null </dev/null | tr -d '\r' >"$out"
}

# The daemon's texts and the record texts carry terminal controls and bytes
# that are no UTF-8. On a terminal each control and each such byte is one
# '?', printable UTF-8 stays; into a pipe every byte stays.
case_controls_on_terminal() {
    command -v script >/dev/null || { echo "SKIP: script is not installed"; exit 77; }
    conf "vornkey.box=BOX$(printf '\e]0;T\a')" "vornkey.lat=$KEY_LAT_DEG" "vornkey.lon=$KEY_LON_DEG"
    need_sim --preload --fault controls
    conf_port "$SIM_PORT"
    local raw box_raw box_tty
    box_raw=$(printf 'BOX\e]0;T\a') box_tty='BOX?]0;T?'
    raw=$(printf 'Lock 1000000003 opened\e]0;T\a\e[2J\t\n\x7f\xc2\x9b|end')
    run open 1000000003
    { banner "$box_raw" 6; announce open; lock_bars; result green "$raw"; done_line; } >"$WORK/exp"
    check "open with controls into a pipe" 0
    on_pty "$WORK/tty" open 1000000003
    { banner "$box_tty" 6; announce open; lock_bars; result green 'Lock 1000000003 opened?]0;T??[2J????|end'
      done_line; } >"$WORK/exp"
    cmp -s "$WORK/exp" "$WORK/tty" ||
        fail "open on a terminal: expected [$(cat -v "$WORK/exp")], shown [$(cat -v "$WORK/tty")]"

    on_pty "$WORK/tty" q
    { banner "$box_tty" 6; announce q; key_details 'SIM-KEY?[2J?' '127.0.0.1?[2J?' "$SIM_PORT" 6 102DF22A22 0000000022
      done_line; } >"$WORK/exp"
    cmp -s "$WORK/exp" "$WORK/tty" ||
        fail "q on a terminal: expected [$(cat -v "$WORK/exp")], shown [$(cat -v "$WORK/tty")]"
    stop_sim

    # A record whose description and reference carry controls.
    rm -f "$DATA"/*.s
    "${KMSGTOOL[@]}" encode 4 "LOCKTAG:bytes=00000000B1" 'DESC:text=desc\x1b[2J\x07\xc3\xa9\xe2\x82\xac' \
        'REF:text=ref\t\xc2\x85\x9b\xe0\x82\x9b|\x80' >"$DATA/00000000B1.s" ||
        fail "kmsgtool could not encode the record"
    run s
    grep -q $'^Desc   : desc\e\\[2J\a\xc3\xa9\xe2\x82\xac$' "$WORK/out" || fail "s into a pipe changed the description"
    grep -q $'^Ref    : ref\t\xc2\x85\x9b\xe0\x82\x9b|\x80$' "$WORK/out" || fail "s into a pipe changed the reference"
    on_pty "$WORK/tty" s
    grep -q $'^Desc   : desc?\\[2J?\xc3\xa9\xe2\x82\xac$' "$WORK/tty" ||
        fail "s on a terminal: [$(grep Desc "$WORK/tty" | cat -v)]"
    grep -q '^Ref    : ref??????|?$' "$WORK/tty" || fail "s on a terminal: [$(grep Ref "$WORK/tty" | cat -v)]"

    # The longest description a record keeps (127 bytes) is shown whole.
    local long
    long=$(printf 'd%.0s' {1..126})Z
    "${KMSGTOOL[@]}" encode 4 "LOCKTAG:bytes=00000000B1" "DESC:text=$long" >"$DATA/00000000B1.s" ||
        fail "kmsgtool could not encode the record"
    on_pty "$WORK/tty" s
    grep -q "^Desc   : $long\$" "$WORK/tty" || fail "s on a terminal: [$(grep Desc "$WORK/tty")]"
}

# A link named like a record is no record, wherever it points: the listing
# skips it at once (a FIFO behind it included); the banner counts it.
case_symlinked_record() {
    std_conf
    good_record 00000000A1.s 0xA1 00000000A1
    cp "$DATA/00000000A1.s" "$WORK/outside.rec"
    ln -s "$WORK/outside.rec" "$DATA/AAAAAAAAAA.s"
    mkfifo "$WORK/fifo"
    ln -s "$WORK/fifo" "$DATA/BBBBBBBBBB.s"
    RUN_PREFIX=(timeout "$(limit 20)")
    run s
    {
        banner "$BOX" 3
        printf '========== Transaction 1 ==========\n'
        good_block 0xA1 00000000A1
        printf '\n'
    } >"$WORK/exp"
    check "s with linked records" 0
}

# A data directory whose path leaves no room for a record's name is refused
# at start; one of the longest usable length works.
case_long_data_dir() {
    local long=$WORK/d
    while ((${#long} < 250)); do long+=/dddddddddd; done
    long=${long:0:250}
    mkdir -p "$long"
    KEYCMD_DATA_DIR=$long "${KEYCMD[@]}" s >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    : >"$WORK/exp"
    check "s with a 250-character data directory" 2
    printf "keycmd: the data directory's path is too long: 251 characters, at most 243\n" >"$WORK/exp"
    check_stderr "s with a 250-character data directory"

    local fits=${long:0:242}
    mkdir -p "$fits"
    KEYCMD_DATA_DIR=$fits "${KEYCMD[@]}" s >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    { no_config "$fits"; banner COMMS 0; } >"$WORK/exp"
    check "s with a 243-character data directory" 0
}

# The simulator listens on the loopback address unless told otherwise.
case_sim_listen() {
    [[ -r /proc/net/udp ]] || { echo "SKIP: no /proc/net/udp"; exit 77; }
    local row
    need_sim
    row=$(printf '0100007F:%04X' "$SIM_PORT")
    grep -q " $row " /proc/net/udp || fail "keyd-sim does not listen on 127.0.0.1 alone"
    stop_sim
    need_sim --listen 0.0.0.0
    row=$(printf '00000000:%04X' "$SIM_PORT")
    grep -q " $row " /proc/net/udp || fail "keyd-sim --listen 0.0.0.0 does not listen on every address"
    stop_sim
    "${SIM[@]}" --listen nowhere --data-dir "$DATA" >"$WORK/out" 2>"$WORK/err"
    local status=$?
    [[ $status -eq 2 ]] || fail "keyd-sim --listen nowhere: status $status, expected 2"
}

# A link planted where the simulator once put its temporary port file (the
# port file's name, ".tmp" and its process id) is never written through.
case_sim_port_file_link() {
    printf 'untouched\n' >"$WORK/outside"
    # shellcheck disable=SC2016,SC2154 # single quotes for the inner shell; e2e.sh sets bindir
    bash -c 'ln -s "$1" "$2.tmp$$"; exec "${@:3}"' _ "$WORK/outside" "$WORK/pf" \
        "${EMU[@]}" "$bindir/keyd-sim" --port 0 --port-file "$WORK/pf" --data-dir "$DATA" --once \
        >>"$WORK/sim.out" 2>>"$WORK/sim.err" &
    SIM_PID=$!
    wait_until 120 test -s "$WORK/pf"
    [[ -f $WORK/pf && ! -L $WORK/pf ]] || fail "the port file is not a regular file"
    [[ $(<"$WORK/pf") =~ ^[0-9]+$ ]] || fail "the port file holds [$(cat "$WORK/pf")]"
    [[ $(<"$WORK/outside") == untouched ]] || fail "the port was written through a planted link"
    stop_sim
}

# A committed name whose path is longer than 255 characters is no record to
# the store, and so none to the simulator's check of a transfer either.
case_tx_long_planted_name() {
    setup_sim
    local name
    name=$(repeat $((253 - ${#DATA})) L).s  # DATA/NAME: 256 characters
    : >"$DATA/$name"
    run tx
    { banner "$BOX" 0; announce tx; tx6_bars; result green "Transferred 6 transactions"; done_line; } >"$WORK/exp"
    check "tx beside a planted name past 255 characters" 0
    [[ -e $DATA/$name ]] || fail "the planted entry is gone"
    stop_sim
}
