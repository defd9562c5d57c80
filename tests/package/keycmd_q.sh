#!/usr/bin/env bash
# keycmd_q.sh -- runs the packaged keycmd against the packaged keyd-sim on
# loopback: "keycmd q" and "keycmd s" on six preloaded records, compared byte
# for byte.
#
#   keycmd_q.sh BINDIR [EMULATOR...]
#
# BINDIR holds keycmd and keyd-sim; EMULATOR, when given, runs both
# (qemu-arm and its options for the armhf packages).
set -euo pipefail
bindir=$1
shift
emu=("$@")

work="$(mktemp -d)"
sim_pid=""
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/data"
printf 'vornkey.box=PKG\n' >"$work/data/keyd.conf"

"${emu[@]}" "$bindir/keyd-sim" --data-dir "$work/data" --port 0 --port-file "$work/port" \
    --preload --once 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do
    [ -s "$work/port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
done
[ -s "$work/port" ] || { echo "FAILED: keyd-sim did not start"; cat "$work/sim.err"; exit 1; }
port="$(cat "$work/port")"
printf 'server.port=%s\n' "$port" >>"$work/data/keyd.conf"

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

banner="$(printf 'VORN Key Command Line - \e[36mPKG\n \e[0mKey has \e[33;1m6 transactions\n\e[0m')"
check "keycmd q against keyd-sim" "$banner$(printf '\e[34;1mRequesting Info...\n\e[0m')$(printf \
'Key SIM-KEY - Serial 0x4B455931\n - Server 127.0.0.1:%04d\n - 6 Transactions\n - 2 locks connected\n    102DF22A22\n    0000000022\nDONE\nrc=0' "$port")" \
    "$bindir/keycmd" q
wait "$sim_pid" || { echo "FAILED: keyd-sim --once ended with status $?"; fail=1; }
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
exit $fail
