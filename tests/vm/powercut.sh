#!/bin/bash
# powercut.sh start STATUS | resume -- power cuts in the armhf VM: keyd-sim
# commits transfers on the VM's own root disk and the machine is reset with
# sysrq "b" (no sync, no unmount) at a random point of the commit. The root
# disk keeps what reached it across the reset (qemu runs on), so the next
# boot finds the data directory as the cut left it; run.sh then comes here
# (resume) first: keyd-sim's start finishes or drops the commit, and the
# committed set must be exactly the old one or exactly the new one, byte for
# byte. "start" is called by run.sh after the package checks, with their
# status, and makes the first cut; the last boot prints the figures and
# returns the result to run.sh, which then runs the test suite.
#
# The state lives on the test disk (a file system apart, synced on its own,
# so that its syncs never flush the data directory's): the cut number, the
# checksums of the old and new sets. A transfer's
# records depend on the clock (one reading per transfer): each cycle sets
# the clock to its own second before it sends the request, once to a
# scratch directory on tmpfs (the expected new set) and once for the cut.
set -u
here=/mnt/test
state=$here/powercut
data=/var/lib/keycmd-vm-powercut/data
scratch=/tmp/powercut-scratch
# The transfer request, as keycmd sends it.
TX_REQUEST='\x01\x00\x01\x1a\x02\x00\x04\x00\x00\x00\x00'

# tick: MS is the time since boot in milliseconds (10 ms steps), read
# without a fork, which costs milliseconds here.
MS=0
# The boot's time before the cuts began (0 after a cut): what the cuts add
# is summed up in "spent".
SINCE=0
tick() {
    local up _
    read -r up _ </proc/uptime
    MS=$((${up%.*} * 1000 + 10#${up#*.} * 10))
}

put() { echo "$2" >"$state/$1"; }
get() { cat "$state/$1"; }
# Only the test disk's file system: the data directory's stays as it is.
save() { sync -f "$state"; }

# The committed set of DIR: one "name checksum" line per record, sorted.
committed() { (cd "$1" && for f in *.s; do [ -e "$f" ] && md5sum -- "$f"; done) | sort; }

SIM_PID=
# start_sim DIR: keyd-sim on DIR (its start finishes a pending commit);
# waits for its port.
start_sim() {
    rm -f /tmp/powercut-port
    keyd-sim --data-dir "$1" --port 0 --port-file /tmp/powercut-port \
        --records "${2:-6}" 2>>/tmp/powercut-sim.err &
    SIM_PID=$!
    local i
    for ((i = 0; i < 600; i++)); do
        [ -s /tmp/powercut-port ] && return 0
        kill -0 "$SIM_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "FAILED: keyd-sim did not start on $1: $(tail -n 5 /tmp/powercut-sim.err)"
    return 1
}
stop_sim() {
    kill -TERM "$SIM_PID" 2>/dev/null
    wait "$SIM_PID"
    SIM_PID=
}

# send_tx SECOND: the clock set to SECOND, then the transfer request.
send_tx() {
    date -s "@$1" >/dev/null
    printf '%b' "$TX_REQUEST" >"/dev/udp/127.0.0.1/$(cat /tmp/powercut-port)"
}

# done_in DIR N: the commit of N records in DIR is over.
done_in() {
    [ ! -e "$1/commit.intent" ] && [ "$(compgen -G "$1/*.a" | wc -l)" = 0 ] &&
        [ "$(compgen -G "$1/*.s" | wc -l)" = "$2" ]
}

# wait_done DIR N: waits (at most 10 minutes) for that commit; fails on time.
wait_done() {
    local i
    for ((i = 0; i < 60000; i++)); do
        done_in "$1" "$2" && return 0
        sleep 0.01
    done
    echo "FAILED: no commit of $2 records in $1"
    return 1
}

# Cycle K transfers this many records at this second: the sets alternate
# between 120 and 100 locks, so every commit revokes or adds 20 and
# rewrites the rest.
records_of() { if (($1 % 2)); then echo 100; else echo 120; fi; }
second_of() { echo $(($(get t0) + $1 * 86400)); }

# expected K: the set that cycle K commits, made in a scratch directory.
expected() {
    local k=$1 n
    n=$(records_of "$k")
    rm -rf "$scratch"
    mkdir -p "$scratch"
    start_sim "$scratch" "$n" || return 1
    send_tx "$(second_of "$k")"
    wait_done "$scratch" "$n" || { stop_sim; return 1; }
    stop_sim
    committed "$scratch" >"$state/new.sum"
}

# cut K: cycle K's transfer on the data directory and the power cut in it.
# Odd cuts fall in the commit itself, after commit.intent appears; even ones
# anywhere from the request to a little past the commit's usual end. So
# three cuts put two inside the commit window.
cut() {
    local k=$1 n delay t=0
    n=$(records_of "$k")
    expected "$k" || return 1
    committed "$data" >"$state/old.sum"
    put cut "$k"
    if ((k % 2 == 0)); then
        delay=$(((RANDOM * 32768 + RANDOM) % ($(get transfer-ms) * 11 / 10 + 1)))
    else
        delay=$(((RANDOM * 32768 + RANDOM) % ($(get commit-ms) + 1)))
    fi
    put delay "$delay"
    start_sim "$data" "$n" || return 1
    # The time until the cut, less the transfer's own (below a second).
    tick
    put spent $(($(get spent) + MS - SINCE))
    save
    send_tx "$(second_of "$k")"
    tick
    t=$MS
    if ((k % 2)); then
        until [ -e "$data/commit.intent" ] || ((MS - t > 60000)); do tick; done
        t=$MS
    fi
    while ((MS - t < delay)); do tick; done
    # Seen just before the cut and told by the kernel on the console (the
    # host counts it): no fork, no sync, so the cut follows at once.
    [ ! -e "$data/commit.intent" ] || echo "<3>powercut: cut $k: commit.intent there at the cut" >/dev/kmsg
    echo b >/proc/sysrq-trigger
    sleep 60
    echo "FAILED: the reset did not come"
    return 1
}

# setup: keyd-sim from the packages, the first committed set (uncut, timed:
# the whole transfer and its commit window), then the first cut.
setup() {
    local version t begin seen
    tick
    SINCE=$MS
    version=$(cat "$here/version")
    mkdir -p "$state" "$data"
    put fail "$1"
    put cuts "$(cat "$here/powercuts")"
    put finished 0
    put inside 0
    put boots 0
    put spent 0
    put t0 "$(($(date +%s) / 86400 * 86400))"
    dpkg -i "$here/libkmsg0_${version}_armhf.deb" "$here/libklog0_${version}_armhf.deb" \
        "$here/keycmd-tools_${version}_armhf.deb" >/tmp/powercut-dpkg.log 2>&1 ||
        { tail /tmp/powercut-dpkg.log; return 1; }
    start_sim "$data" 120 || return 1
    send_tx "$(second_of 0)"
    # Polled without a fork, on one CPU: keyd-sim has the other.
    tick
    begin=$MS
    until [ -e "$data/commit.intent" ] || ((MS - begin > 600000)); do tick; done
    seen=$MS
    while [ -e "$data/commit.intent" ] && ((MS - begin < 600000)); do tick; done
    t=$MS
    wait_done "$data" 120 || return 1
    stop_sim
    put transfer-ms $((t - begin))
    put commit-ms $((t - seen + 1))
    sync
    echo "powercut: a transfer of 120 records takes $((t - begin)) ms, its commit $((t - seen)) ms;" \
        "$(get cuts) cuts"
    cut 1
}

# resume: the boot after a cut: finish, check, count, and cut again or end.
resume() {
    local k n found=0 after how
    k=$(get cut)
    n=$(records_of "$k")
    put boots $(($(get boots) + 1))
    save
    if (($(get boots) > $(get cuts))); then
        echo "FAILED: boot $(get boots) after $(get cuts) cuts: the machine reset by itself"
        return 1
    fi
    [ -e "$data/commit.intent" ] && found=1
    tick
    start_sim "$data" "$n" || return 1
    stop_sim
    after=$(committed "$data")
    how="cut $k after $(get delay) ms (boot $(get boots) up $((MS / 1000)) s), commit.intent at the boot $found:"
    if [ "$after" = "$(get old.sum)" ]; then
        echo "$how the old set ($(get old.sum | wc -l) records)"
    elif [ "$after" = "$(get new.sum)" ]; then
        echo "$how the new set ($n records)"
    else
        echo "FAILED: $how $(echo "$after" | grep -c .) records, neither the old set nor the new one"
        put fail 1
    fi
    [ ! -e "$data/commit.intent" ] || { echo "FAILED: commit.intent is still there"; put fail 1; }
    put finished "$k"
    ((found == 0)) || put inside $(($(get inside) + 1))
    save
    if ((k < $(get cuts))); then
        cut $((k + 1))
        return 1
    fi
    tick
    echo "powercut: $(get finished) cuts, $(get inside) with commit.intent at the boot;" \
        "$((($(get spent) + MS) / 1000)) s in all"
    return "$(get fail)"
}

case $1 in
start) setup "$2" ;;
resume) resume ;;
*) exit 2 ;;
esac
