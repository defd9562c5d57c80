# cases_args.sh -- end-to-end cases of NO_COLOR and of the lock tag argument.
# Sourced by e2e.sh; the case_* functions use the helpers of lib.sh.
# shellcheck shell=bash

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

# ctest: valgrind cost=14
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
