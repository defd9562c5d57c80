# shellcheck shell=bash
# The case functions are called indirectly.
# shellcheck disable=SC2317
# cases_texts.sh -- end-to-end cases of texts from outside: characters that
# would make a name read otherwise than its bytes on a terminal, and names
# with escapes in log lines. Sourced by e2e.sh, whose helpers and variables
# these cases use.

# one_reply_daemon REPLY PORTFILE: answers the first datagram on a port of
# the system's choice (written to PORTFILE) with the bytes of REPLY; in the
# background, its process in DAEMON_PID.
one_reply_daemon() {
    python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(30)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
import os
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
_, peer = s.recvfrom(2048)
s.sendto(open(sys.argv[1], "rb").read(), peer)
' "$1" "$2" &
    DAEMON_PID=$!
    local i
    for ((i = 0; i < 200; i++)); do
        [[ -s $2 ]] && return 0
        sleep 0.05
    done
    return 1
}

# utf8_of HEX: the three bytes of UTF-8 of a code point from U+0800 to U+FFFF.
utf8_of() {
    local cp=$((16#$1))
    # shellcheck disable=SC2059 # the format is the escapes just made
    printf "$(printf '\\x%02X\\x%02X\\x%02X' $((0xE0 | cp >> 12)) $((0x80 | (cp >> 6 & 0x3F))) $((0x80 | (cp & 0x3F))))"
}

# The bidirectional overrides, embeddings and isolates, the zero-width
# characters and marks, and the line and paragraph separators: each is one
# '?' on a terminal, in the box name, a record's description and reference
# and the daemon's result; into a pipe every byte stays.
case_invisible_on_terminal() {
    command -v script >/dev/null || { echo "SKIP: script is not installed"; exit 77; }
    command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
    local cps=(202A 202B 202C 202D 202E 2066 2067 2068 2069 200B 200C 200D 200E 200F 2060 2061 2062 2063 2064 FEFF
        2028 2029)
    local cp raw tty
    for cp in "${cps[@]}"; do
        raw=$(utf8_of "$cp")
        tty='A?B'
        # The box name.
        conf "vornkey.box=A${raw}B"
        run
        { banner "A${raw}B" 0; usage_text; done_line; } >"$WORK/exp"
        check "U+$cp in the box name into a pipe" 0
        on_pty "$WORK/tty"
        { banner "$tty" 0; usage_text; done_line; } >"$WORK/exp"
        cmp -s "$WORK/exp" "$WORK/tty" ||
            fail "U+$cp in the box name on a terminal: shown [$(od -c "$WORK/tty" | head -n 3)]"
        # A record's description and reference.
        "${KMSGTOOL[@]}" encode 4 "LOCKTAG:bytes=00000000B1" "DESC:text=A${raw}B" "REF:text=A${raw}B" \
            >"$DATA/00000000B1.s" || fail "kmsgtool could not encode the record"
        on_pty "$WORK/tty" s
        grep -q '^Desc   : A?B$' "$WORK/tty" || fail "U+$cp in a description: [$(grep Desc "$WORK/tty" | od -c)]"
        grep -q '^Ref    : A?B$' "$WORK/tty" || fail "U+$cp in a reference: [$(grep Ref "$WORK/tty" | od -c)]"
        run s
        grep -qF "Desc   : A${raw}B" "$WORK/out" || fail "U+$cp in a description into a pipe changed"
        rm -f "$DATA/00000000B1.s"
    done

    # The daemon's result, one code point of each group in one text.
    raw=$(python3 -c 'import sys; sys.stdout.write("Lock \u202e22A22FD201\u2066x\u200by\ufeffz\u2028opened")')
    "${KMSGTOOL[@]}" encode 0 "RESULT:text=$raw" "DESC:text=green" >"$WORK/reply" ||
        fail "kmsgtool could not encode the reply"
    rm -f "$WORK/port"
    one_reply_daemon "$WORK/reply" "$WORK/port" || fail "the daemon did not start"
    conf "vornkey.box=$BOX" "server.port=$(<"$WORK/port")"
    on_pty "$WORK/tty" q
    wait "$DAEMON_PID"
    { banner "$BOX" 0; announce q; bar 100 0; result green 'Lock ?22A22FD201?x?y?z?opened'; done_line; } >"$WORK/exp"
    cmp -s "$WORK/exp" "$WORK/tty" || fail "a daemon's result on a terminal: shown [$(cat -v "$WORK/tty")]"
}

# A name in the data directory with escape sequences reaches keyd-sim's log
# line written out ("\x1B"), never raw.
case_planted_name_in_log_line() {
    local name
    name=$(printf '\e]0;PWNED\a\e[2JX.a')
    mkdir "$DATA/$name" && : >"$DATA/$name/inside"
    std_conf
    need_sim --preload
    stop_sim
    grep -qF 'ERROR cTransaction: Cannot remove '"$DATA"'/\x1B]0;PWNED\x07\x1B[2JX.a: Directory not empty' \
        "$WORK/sim.err" || fail "keyd-sim's log: [$(cat -v "$WORK/sim.err")]"
    if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$WORK/sim.err"; then
        fail "a raw control in keyd-sim's log: [$(cat -v "$WORK/sim.err")]"
    fi
}
