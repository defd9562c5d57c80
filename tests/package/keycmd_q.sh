#!/usr/bin/env bash
# keycmd_q.sh -- runs the packaged keycmd against the packaged keyd-sim on
# loopback: "keycmd q", "open 1000000003", "close" and "tx" compared byte for
# byte, and "keycmd s" on six preloaded records.
#
#   keycmd_q.sh BINDIR [EMULATOR...]
#
# BINDIR holds keycmd and keyd-sim; EMULATOR, when given, runs both
# (qemu-arm and its options for the armhf packages). The expected texts come
# from expect.sh beside this script (the end-to-end tests' own).
set -euo pipefail
# Beside this script in a test root or VM; in tests/lib/ and scripts/lib/ in
# the source tree.
here="$(dirname "$0")"
expect="$here/expect.sh" sim_start="$here/sim_start.sh"
[ -f "$expect" ] || expect="$here/../lib/expect.sh" sim_start="$here/../../scripts/lib/sim_start.sh"
# shellcheck source=tests/lib/expect.sh
. "$expect"
# shellcheck source=scripts/lib/sim_start.sh
. "$sim_start"
bindir=$1
shift
emu=("$@")

work="$(mktemp -d)"
sim_pid=""
# Where AppArmor enforces keycmd's profile, keycmd reads /etc/ram, not this
# test's data directory: the test adds its directory to the profile as a
# site adds its own, in the site's file, and puts that file back when it
# ends. (The output files it redirects keycmd to, opened by this unconfined
# shell, AppArmor passes on.)
profile=/etc/apparmor.d/usr.bin.keycmd site=/etc/apparmor.d/local/usr.bin.keycmd
widened=0
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    if [ "$widened" = 1 ]; then
        cp "$work/site.saved" "$site" && apparmor_parser -r "$profile" ||
            echo "FAILED: $site could not be put back as it was"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
if [ ${#emu[@]} = 0 ] && [ "$(readlink -f "$bindir/keycmd")" = /usr/bin/keycmd ] &&
    grep -qx 'keycmd (enforce)' /sys/kernel/security/apparmor/profiles 2>/dev/null; then
    [ "$(id -u)" = 0 ] || { echo "FAILED: AppArmor confines keycmd here, and only root may add to its profile"; exit 1; }
    cp "$site" "$work/site.saved"
    widened=1
    printf '%s\n' "# keycmd_q.sh's data directory" "$work/data/ rk," "$work/data/** r," >>"$site"
    apparmor_parser -r "$profile"
    echo "ok: AppArmor enforces keycmd's profile here: the test's directory is added in $site"
fi
mkdir "$work/data"

# start_sim OPTION...: keyd-sim on a port of the system's choice, its port
# in keyd.conf.
start_sim() {
    local started=0
    sim_start "$work/port" "${emu[@]}" "$bindir/keyd-sim" --data-dir "$work/data" --port 0 \
        --port-file "$work/port" "$@" >>"$work/sim.out" 2>"$work/sim.err" || started=$?
    sim_pid=$SIM_PID
    [ "$started" = 0 ] || { echo "FAILED: keyd-sim did not start"; cat "$work/sim.err"; exit 1; }
    port=$SIM_PORT
    printf 'vornkey.box=PKG\nvornkey.lat=10.0\nvornkey.lon=1.5\nserver.port=%s\n' "$port" \
        >"$work/data/keyd.conf"
}
start_sim --preload --once

fail=0
# check NAME EXPECTED COMMAND...: the command's standard output and status.
check() {
    local name=$1 expected=$2 got
    shift 2
    got="$(KEYCMD_DATA_DIR="$work/data" "${emu[@]}" "$@" 2>"$work/err"; echo "rc=$?")"
    if [ "$got" != "$expected" ]; then
        echo "FAILED: $name"
        diff <(printf '%s\n' "$expected" | cat -v) <(printf '%s\n' "$got" | cat -v) || true
        cat "$work/err"
        fail=1
    else
        echo "ok: $name"
    fi
}

check "keycmd q against keyd-sim" "$(banner PKG 6; announce q
    key_details SIM-KEY 127.0.0.1 "$port" 6 102DF22A22 0000000022; done_line; echo rc=0)" \
    "$bindir/keycmd" q
wait "$sim_pid" || { echo "FAILED: keyd-sim --once ended with status $?"; fail=1; }
sim_pid=""

start_sim --preload
check "keycmd open 1000000003" "$(banner PKG 6; announce open; lock_bars
    result green "Lock 1000000003 opened"; done_line; echo rc=0)" "$bindir/keycmd" open 1000000003
check "keycmd close" "$(banner PKG 6; announce close; lock_bars
    result green "Lock 102DF22A22 closed"; done_line; echo rc=0)" "$bindir/keycmd" close
check "keycmd tx" "$(banner PKG 6; announce tx; tx6_bars
    result green "Transferred 6 transactions"; done_line; echo rc=0)" "$bindir/keycmd" tx
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

# The listing reads the records through libkmsg: six of them, numbered (the
# first header follows the banner's colour reset on its line).
listing="$(KEYCMD_DATA_DIR="$work/data" "${emu[@]}" "$bindir/keycmd" s 2>/dev/null)"
numbered="$(printf '%s\n' "$listing" | grep -c '========== Transaction [1-6] ==========$' || true)"
if [ "$numbered" != 6 ]; then
    echo "FAILED: keycmd s lists $numbered numbered records, not 6:"
    printf '%s\n' "$listing"
    fail=1
else
    echo "ok: keycmd s lists the 6 records"
fi

# The same store as a fleet's scripts read it: one JSON document, its
# members through jq, and the installed schema where python3's jsonschema
# is at hand.
schema_dir="$bindir/../share/keycmd"
validator="$here/json_check.py"
[ -f "$validator" ] || validator="$here/../e2e/json_check.py"
if ! command -v jq >/dev/null 2>&1; then
    echo "FAILED: no jq to read keycmd's JSON"
    fail=1
else
    KEYCMD_OUTPUT=json KEYCMD_DATA_DIR="$work/data" "${emu[@]}" "$bindir/keycmd" s >"$work/listing.json" 2>/dev/null ||
        echo "status $?" >>"$work/listing.json"
    if ! jq -e '.document == "listing" and .box == "PKG" and .transactions == 6 and (.records | length) == 6
        and ([.records[].number] == [1, 2, 3, 4, 5, 6]) and .exit_status == 0 and .messages == []' \
        "$work/listing.json" >/dev/null 2>&1; then
        echo "FAILED: KEYCMD_OUTPUT=json keycmd s:"
        cat "$work/listing.json"
        fail=1
    elif [ -f "$schema_dir/listing.schema.json" ] && [ -f "$validator" ] &&
        python3 -c 'import jsonschema' 2>/dev/null; then
        if python3 "$validator" "$schema_dir" "$work/listing.json"; then
            echo "ok: KEYCMD_OUTPUT=json keycmd s, against $schema_dir/listing.schema.json"
        else
            echo "FAILED: KEYCMD_OUTPUT=json keycmd s does not pass $schema_dir/listing.schema.json"
            fail=1
        fi
    else
        [ -f "$schema_dir/listing.schema.json" ] || { echo "FAILED: no $schema_dir/listing.schema.json"; fail=1; }
        echo "ok: KEYCMD_OUTPUT=json keycmd s, by its members (no python3 jsonschema here for the schema)"
    fi
fi
exit $fail
