#!/usr/bin/env bash
# powercut.sh BINDIR [SYSCALL:N...] -- real power cuts in the middle of a commit: an ext4
# image on a loop device (mounted commit=1), keyd-sim held by strace before
# a chosen removal or rename of a commit of 100 records, the file system
# shut down without flushing its journal (as a power cut leaves it), mounted
# again and the commit finished by keyd-sim's start. Each cut must end with
# exactly the old committed set (120 records) or exactly the new one (100).
# Needs root, a loop device, strace and xfs_io (xfsprogs); skipped otherwise.
set -u
bindir=$1

skip() {
    echo "SKIP: $*"
    exit 77
}
[[ $(id -u) -eq 0 ]] || skip "not root: a loop device and mount need root"
# The image is mounted in a mount namespace of its own. A namespace that
# another process makes meanwhile (a test's unshare, a package root) copies
# every mount it sees; one holding a copy of ours would keep the shut-down
# file system alive past its unmount, and mounting the image again would
# give that same file system back, every read an I/O error.
if [[ -z ${KEYCMD_POWERCUT_PRIVATE:-} ]] && unshare -m --propagation private true 2>/dev/null; then
    exec env KEYCMD_POWERCUT_PRIVATE=1 unshare -m --propagation private "$0" "$@"
fi
for tool in strace xfs_io mkfs.ext4 losetup; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[[ -e /dev/loop-control ]] || skip "no loop devices here (/dev/loop-control is missing)"
strace -f -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here (ptrace is not permitted)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/keycmd-powercut.XXXXXX") || exit 1
MNT=$WORK/mnt
DATA=$MNT/data
LOOP=
SIM_PID=
FAILED=0
cleanup() {
    [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
    mountpoint -q "$MNT" && umount "$MNT"
    [[ -n $LOOP ]] && losetup -d "$LOOP"
    rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() {
    echo "FAIL: $*"
    FAILED=1
}

mkdir "$MNT"
truncate -s 64M "$WORK/image"
mkfs.ext4 -q -F "$WORK/image" || exit 1
LOOP=$(losetup -f --show "$WORK/image") || skip "no free loop device"
mount_image() { mount -o commit=1 "$LOOP" "$MNT"; }
mount_image 2>/dev/null || skip "an ext4 image on a loop device cannot be mounted here"
umount "$MNT" || exit 1

# The committed set: one "name checksum" line per record, sorted.
committed() { (cd "$DATA" && for f in *.s; do [[ -e $f ]] && md5sum -- "$f"; done) | sort; }

# start_sim [STRACE_OPTION...]: keyd-sim on the image, under strace when
# options are given, with the time limit below strace; waits for its port.
start_sim() {
    local cmd=(timeout --foreground 120 "$bindir/keyd-sim" --port 0 --port-file "$WORK/port" --data-dir "$DATA")
    # A sanitizer's leak check cannot run under ptrace.
    (($# > 0)) && cmd=(strace -f -qq -e signal=none -o /dev/null "$@"
        env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "${cmd[@]}")
    rm -f "$WORK/port"
    "${cmd[@]}" --records 100 2>>"$WORK/sim.err" &
    SIM_PID=$!
    local i
    for ((i = 0; i < 200; i++)); do
        [[ -s $WORK/port ]] && return 0
        sleep 0.05
    done
    fail "keyd-sim did not start: $(tail -n 5 "$WORK/sim.err")"
    return 1
}

# The pid of keyd-sim itself: SIM_PID is strace or timeout.
sim_pid() {
    local pid=$SIM_PID child
    while child=$(ps -o pid= --ppid "$pid" | head -n 1 | tr -d ' ') && [[ -n $child ]]; do pid=$child; done
    echo "$pid"
}

stop_sim() {
    kill -TERM "$(sim_pid)" 2>/dev/null
    wait "$SIM_PID"
    SIM_PID=
}

new_set() {
    (
        cd "$DATA" || exit
        if [[ -e commit.intent ]]; then
            sed -n '3,$p' commit.intent | grep -v '^end ' | cut -d ' ' -f 4
        else
            for a in *.a; do echo "${a%.a}"; done
        fi | while read -r stem; do
            if [[ -e $stem.a ]]; then
                md5sum -- "$stem.a" | sed 's/\.a$/.s/'
            else
                md5sum -- "$stem.s"
            fi
        done
    ) | sort
}

count() { compgen -G "$DATA/$1" | wc -l; }

# held SYSCALL N: the directory is as it is before the Nth call (see the
# points below), which strace holds for 60 s: on a loaded machine the checks
# and the cut may take seconds, and the cut must come while it holds (the
# cut's keyd-sim is then killed, which ends the hold at once).
held() {
    case $1:$2 in
    syncfs:1) (($(count '*.a') == 100)) && [[ ! -e $DATA/commit.intent && -z $(compgen -G "$DATA/.commit.intent.tmp-*") ]] ;;
    rename:102) (($(count '*.a') == 100)) && [[ -n $(compgen -G "$DATA/.commit.intent.tmp-*") ]] ;;
    rename:[2-9] | rename:[1-9][0-9] | rename:101) (($(count '*.a') == $2 - 2)) && [[ ! -e $DATA/commit.intent ]] ;;
    rename:*) [[ -e $DATA/commit.intent ]] && (($(count '*.a') == 100 - ($2 - 103) && $(count '*.s') == 100)) ;;
    unlink:21) [[ -e $DATA/commit.intent ]] && (($(count '*.a') == 0)) ;;
    unlink:*) [[ -e $DATA/commit.intent ]] && (($(count '*.s') == 120 - ($2 - 1) && $(count '*.a') == 100)) ;;
    *) return 1 ;;
    esac
}

# The transfer request, as keycmd sends it.
TX_REQUEST='\x01\x00\x01\x1a\x02\x00\x04\x00\x00\x00\x00'

# power_cut SYSCALL N: a transfer of the new set, held before keyd-sim's Nth call
# of SYSCALL, and the power cut there.
power_cut() {
    local call=$1 n=$2
    mount_image || { fail "cannot mount the image"; return; }
    rm -rf "$DATA"
    mkdir "$DATA"
    # The old set: 120 records, durable.
    rm -f "$WORK/port"
    "$bindir/keyd-sim" --data-dir "$DATA" --records 120 --preload --port 0 --port-file "$WORK/port" \
        2>>"$WORK/sim.err" &
    SIM_PID=$!
    local i
    for ((i = 0; i < 200; i++)); do
        [[ -s $WORK/port ]] && break
        sleep 0.05
    done
    stop_sim
    local old
    old=$(committed)
    (($(wc -l <<<"$old") == 120)) || { fail "$call $n: the preload left $(wc -l <<<"$old") records"; return; }
    sleep 1.1 # the new records carry another time
    start_sim -e trace="$call" -e inject="$call:delay_enter=60000000:when=$n" || return
    printf '%b' "$TX_REQUEST" >"/dev/udp/127.0.0.1/$(<"$WORK/port")"
    for ((i = 0; i < 400; i++)); do
        held "$call" "$n" && break
        sleep 0.05
    done
    held "$call" "$n" || fail "$call $n: the commit was never held there"
    sleep 0.2
    # The new set as the commit holds it: the names of the intent file (or
    # every arrived record before there is one), each lock's arrived record,
    # or its committed one once renamed.
    local new
    new=$(new_set)
    # Still held: the set read above is the one the cut leaves.
    held "$call" "$n" || fail "$call $n: the hold ended before the cut"
    xfs_io -x -c shutdown "$MNT" || fail "xfs_io could not shut the file system down"
    # strace keeps a killed tracee until its delay ends: it goes too, and the
    # file system is unmounted once keyd-sim is gone.
    local sim
    sim=$(sim_pid)
    kill -KILL "$sim" "$SIM_PID" 2>/dev/null
    { wait "$SIM_PID"; } 2>/dev/null
    SIM_PID=
    for ((i = 0; i < 600; i++)); do
        kill -0 "$sim" 2>/dev/null || break
        sleep 0.05
    done
    umount "$MNT" || { fail "cannot unmount after the cut"; return; }
    mount_image || { fail "cannot mount the image after the cut"; return; }
    start_sim || return
    stop_sim
    local after
    after=$(committed)
    if [[ $after == "$old" ]]; then
        echo "$call $n: the old set (120 records)"
    elif [[ $after == "$new" && $(wc -l <<<"$after") -eq 100 ]]; then
        echo "$call $n: the new set (100 records)"
    else
        fail "$call $n: $(wc -l <<<"$after") records, neither the old set nor the new one"
    fi
    [[ ! -e $DATA/commit.intent ]] || fail "$call $n: the intent file is still there"
    umount "$MNT"
}

# Renames: the port file's, the 100 records' own (2 to 101: stored
# unsynced), the intent file's (102), then the commit's (103 to 202).
# syncfs:1 makes the arrived records durable before the intent file.
# Removals: the 20 revoked records (1 to 20), then the intent file (21).
# Other points of these kinds may be named as SYSCALL:N.
points=("${@:2}")
((${#points[@]} > 0)) ||
    points=(rename:60 syncfs:1 rename:102 unlink:1 unlink:11 rename:103 rename:150 rename:202 unlink:21)
for point in "${points[@]}"; do
    power_cut "${point%%:*}" "${point##*:}"
done
if ((FAILED)); then
    echo "--- keyd-sim log:"
    tail -n 30 "$WORK/sim.err"
    exit 1
fi
echo "PASS: ${#points[@]} power cuts"
