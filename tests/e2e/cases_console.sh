# cases_console.sh -- end-to-end cases of the console that shows a long
# transfer: a terminal that takes the text in slowly, a pipe that takes it
# at full speed. Every reply is shown, whole and in order, and the transfer
# ends with its result.
# Sourced by e2e.sh; the case_* functions use the helpers of lib.sh.
# shellcheck shell=bash
# STATUS, WORK, DATA and the rest are set by lib.sh.
# shellcheck disable=SC2153

# expect_transfer NAME COUNT BEFORE: the last run showed a transfer of COUNT
# records, after a banner of BEFORE transactions, byte for byte.
expect_transfer() {
    { banner "$BOX" "$3"; announce tx; tx_bars "$2"; result green "Transferred $2 transactions"; done_line; } \
        >"$WORK/exp"
    check "$1" 0
}

# A serial console of 115200 baud takes in about 11,520 bytes a second (10
# bits a byte), and ten times that on a faster line. While keycmd waits for
# the terminal, the daemon goes on sending: its replies wait in keycmd's
# socket, none is lost, and the transfer ends with its result, not with a
# time-out.
case_tx_slow_terminal() {
    command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
    data_on_tmpfs
    setup_sim --records 5000
    local rate before=0
    for rate in 11520 115200; do
        run_on "$rate" tx
        expect_transfer "tx of 5000 records on a terminal read at $rate bytes/s" 5000 "$before"
        before=5000
    done
    stop_sim
}

# A pipe read at full speed: every byte of every reply of transfers of 1000
# and 5000 records. On a starved machine the commit of 5000 sends nothing
# for longer than keycmd's four receives; keyd-sim's keep-alives, replies
# without a tag, carry the exchange through it and show nothing.
case_tx_pipe() {
    data_on_tmpfs
    local count before=0
    for count in 1000 5000; do
        setup_sim --records "$count"
        run_on pipe tx
        expect_transfer "tx of $count records into a pipe" "$count" "$before"
        stop_sim
        before=$count
    done
}
