# cases_json.sh -- end-to-end cases of keycmd's JSON output
# (KEYCMD_OUTPUT=json): every document of every command against its schema
# (app/schema/), the members a script reads, and the statuses that JSON
# implies. The console's bytes of the same runs are the other files' cases.
# Sourced by e2e.sh; the case_* functions use the helpers of lib.sh.
# shellcheck shell=bash
# STATUS, WORK, DATA and the rest are set by lib.sh.
# shellcheck disable=SC2153

SCHEMA_DIR=$E2E_DIR/../../app/schema

# The schemas are checked with python3's jsonschema where it is installed
# (the builds' machines: scripts/lib/common.sh); the armhf VM has jq alone,
# and its cases check the members.
SCHEMA_CHECK=1
need_json_tools() {
    command -v jq >/dev/null 2>&1 || { echo "SKIP: jq is not installed"; exit 77; }
    if ! command -v python3 >/dev/null 2>&1 || ! python3 -c 'import jsonschema' 2>/dev/null; then
        echo "note: no python3 jsonschema here: the documents are checked by their members only"
        SCHEMA_CHECK=0
    fi
}

# run_json ARG...: runs keycmd ARG... with KEYCMD_OUTPUT=json; its output
# must be one line, one document that its schema accepts.
run_json() {
    KEYCMD_OUTPUT=json run "$@"
    check_json "keycmd $*"
}

# check_json NAME: the last run's output is one document that its schema
# accepts.
check_json() {
    local faults
    if ((SCHEMA_CHECK)); then
        faults=$(python3 "$E2E_DIR/json_check.py" "$SCHEMA_DIR" "$WORK/out" 2>&1) ||
            fail "$1: $faults [$(head -c 600 "$WORK/out")]"
    fi
    [[ $(wc -l <"$WORK/out") == 1 ]] || fail "$1: not one line of output"
}

# expect_json NAME STATUS JQ-EXPRESSION: the last run's status, and the jq
# expression is true of its document.
expect_json() {
    [[ $STATUS == "$2" ]] || fail "$1: exit status $STATUS, expected $2"
    jq -e "$3" "$WORK/out" >/dev/null || fail "$1: not ($3): $(head -c 800 "$WORK/out")"
}

# ctest: valgrind cost=3
case_json_requests() {
    need_json_tools
    setup_sim --preload
    run_json q
    expect_json q 0 '.document == "request" and .command == "q" and .box == "E2E-BOX" and .transactions == 6
        and .outcome == "carried_out" and .key.name == "SIM-KEY" and .key.serial == 1262836017
        and .key.locks == ["102DF22A22", "0000000022"] and .key.transactions == 6 and .messages == []
        and .exit_status == 0 and (has("lock_tag") | not)'
    run_json open 1000000003
    expect_json "open granted" 0 '.command == "open" and .lock_tag == "1000000003" and .outcome == "carried_out"
        and .result == "Lock 1000000003 opened" and .result_colour == "green" and .progress == 100 and .key == null'
    run_json o 1000000004
    expect_json "open refused" 3 '.command == "open" and .outcome == "refused" and .exit_status == 3
        and .result == "Lock 1000000004 refused: expired" and .result_colour == "red"'
    run_json close zz
    expect_json "close of lock 0" 3 '.command == "close" and .lock_tag == "0000000000" and .outcome == "refused"'
    run_json tx
    expect_json tx 0 '.command == "tx" and .outcome == "carried_out" and .result == "Transferred 6 transactions"
        and (has("lock_tag") | not)'
    run_json
    expect_json "no command word" 0 '.document == "usage" and .command == null and (.usage | length) == 6'
    run_json Open
    expect_json "command word Open" 1 '.document == "usage" and .command == "Open" and .exit_status == 1
        and .messages[0].severity == "error"'
    stop_sim
}

# Every outcome but the daemon's own answers: no daemon at once, a reply
# that is no message, a daemon that never answers.
# ctest: timeout=60 cost=16
case_json_outcomes() {
    need_json_tools
    setup_sim
    stop_sim
    run_json open
    expect_json "open with no daemon" 6 ".outcome == \"no_daemon\" and .result == null and .progress == null
        and .messages == [{\"severity\": \"error\", \"text\": \"no daemon listens on port $SIM_PORT\"}]"
    setup_sim --fault garbage --preload
    run_json open
    expect_json "open with --fault garbage" 5 '.outcome == "unreadable_reply" and .messages[0].severity == "error"'
    stop_sim
    setup_sim --fault silent
    run_json q
    expect_json "q against a silent daemon" 4 '.outcome == "timed_out" and .key == null and .transactions == 6'
    stop_sim
}

# Texts from the daemon and from keyd.conf are data: controls, bidi marks
# and bytes that are no UTF-8 leave as escapes; the bytes that are no
# UTF-8 come in hex beside the text.
case_json_texts() {
    need_json_tools
    conf "vornkey.box=A$(printf '\033]0;x\a\342\200\256\377')B"
    run_json
    expect_json "box with controls" 0 '.box == "A\u001b]0;x\u0007\u202e\ufffdB" and .box_hex == "411B5D303B7807E280AEFF42"'
    grep -qF '"box":"A\u001b]0;x\u0007\u202e\ufffdB"' "$WORK/out" || fail "the box was not escaped: $(cat -v "$WORK/out")"
}

# The store: empty, many records, damaged ones, a data directory that
# cannot be read; the count and the records come from one look.
# ctest: cost=11
case_json_store() {
    need_json_tools
    std_conf
    run_json s
    expect_json "s of an empty store" 0 '.document == "listing" and .transactions == 0 and .records == []
        and .skipped == [] and .messages == []'
    "${KMSGTOOL[@]}" encode 4 "LOCK:u32=161" "LOCKTAG:bytes=00000000A1" "START:u32=4294967295" \
        "END:u32=2147483647" "RAD:u32=4294967295" "LAT:u32=2147483648" "LON:u32=1" "DESC:text=d" "REF:text=r" \
        >"$DATA/00000000A1.s" ||
        fail "kmsgtool encode"
    printf 'no message' >"$DATA/00000000D1.s"
    run_json s
    expect_json "s beside a damaged record" 8 '.transactions == 2 and (.records | length) == 1
        and .records[0] == {"number": 1, "lock_tag": "00000000A1", "lock": 161, "type": 0, "ref": "r", "desc": "d",
            "lock_latitude_angle": 0, "lock_longitude_angle": 0, "start_seconds": -1, "end_seconds": 2147483647,
            "window": {"start": "1969-12-31T23:59:59Z", "end": "2038-01-19T03:14:07Z"},
            "fence_latitude_angle": -2147483648, "fence_longitude_angle": 1, "fence_radius_m": 4294967295,
            "fence": {"latitude": -180, "longitude": 0, "radius_m": 4294967295},
            "map_link": "https://maps.google.com/maps?q=-180.000000,0.000000&z=14"}
        and .skipped[0].reason == "it holds no message that can be read (damaged)"
        and (.skipped[0].path | endswith("/00000000D1.s")) and .messages[0].severity == "warning"'
    rm "$DATA/00000000D1.s"
    KEYCMD_DATA_DIR=$WORK/missing KEYCMD_OUTPUT=json "${KEYCMD[@]}" s >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    check_json "s of a missing data directory"
    expect_json "s of a missing data directory" 7 ".transactions == null and .records == []
        and .messages == [{\"severity\": \"warning\", \"text\": \"Failed to load input file $WORK/missing/keyd.conf\"},
            {\"severity\": \"error\", \"text\": \"Cannot read the store in $WORK/missing/: No such file or directory\"}]"
    KEYCMD_DATA_DIR=$WORK/missing KEYCMD_OUTPUT=json "${KEYCMD[@]}" >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    expect_json "usage in a missing data directory" 7 '.transactions == null and .document == "usage"'

    # Many records, one document, in the listing's order.
    data_on_tmpfs
    std_conf
    need_sim --records 5000 --preload
    run s
    awk '/========== Transaction / { n = $3 } /^TAG    : 0x/ { print n, substr($3, 3) }' "$WORK/out" >"$WORK/listed"
    [[ $(wc -l <"$WORK/listed") == 5000 ]] || fail "the console listed $(wc -l <"$WORK/listed") records"
    run_json s
    expect_json "s of 5000 records" 0 '.transactions == 5000 and (.records | length) == 5000'
    jq -r '.records[] | "\(.number) \(.lock_tag)"' "$WORK/out" | cmp -s - "$WORK/listed" ||
        fail "the JSON records are not the listing's, in its order"
    stop_sim
}

# An endpoint that cannot be made (too few descriptors, as in
# cases_config.sh): nothing is sent, and the document says so with the
# status the parent sees.
# ctest: no-sanitizer
case_json_not_sent() {
    need_json_tools
    local n seen=0
    for n in $(seq 3 40); do
        (
            ulimit -n "$n" 2>/dev/null || exit 99
            KEYCMD_OUTPUT=json KEYCMD_DATA_DIR=$DATA "${KEYCMD[@]}" open >"$WORK/out" 2>"$WORK/err"
        )
        STATUS=$?
        if [[ $STATUS == 255 ]]; then
            check_json "open without descriptors (limit $n)"
            expect_json "open without descriptors (limit $n)" 255 '.outcome == "not_sent" and .exit_status == 255
                and .lock_tag == "102DF22A22" and (.messages | map(.text) | index("ERROR opening socket")) != null'
            seen=1
            break
        fi
        [[ $STATUS == 0 || $STATUS == 6 ]] && break
    done
    ((seen)) || fail "no descriptor limit made the socket fail"
}
