# shellcheck shell=bash
# expect.sh -- the expected console texts of the end-to-end cases, sourced by
# e2e.sh, the package tests and scripts/test-readme. Each function writes its text to standard output; the cases put
# them together into the expected output of a run. Colour sequences are part
# of the texts (the runs have NO_COLOR unset).

# The serial number that keyd-sim gives its key.
SIM_SERIAL=0x4B455931

banner() {
    printf 'VORN Key Command Line - \e[36m%s\n \e[0m' "$1"
    printf 'Key has \e[33;1m%d transactions\n\e[0m' "$2"
}

usage_text() {
    printf 'Please give at least one argument\n'
    printf ' - open  Opens the lock\n'
    printf ' - close Close the lock\n'
    printf ' - tx    Transfer events\n'
    printf ' - s     List transactions\n'
    printf ' - q     Show Key details\n'
}

done_line() { printf 'DONE\n'; }

announce() {
    case $1 in
    open) printf '\e[32;1mOpening...\n\e[0m' ;;
    close) printf '\e[32;1mClosing...\n\e[0m' ;;
    tx) printf '\e[34;1mTransfering...\n\e[0m' ;;
    q) printf '\e[34;1mRequesting Info...\n\e[0m' ;;
    esac
}

# bar PERCENT REDRAW: one progress bar; REDRAW 1 when it replaces a bar.
bar() {
    local percent=$1 redraw=$2 bars="" i
    [[ $redraw == 1 ]] && printf '\e[1F'
    for ((i = 0; i < (percent + 9) / 10; i++)); do bars+="=="; done
    printf '%s %d%%\n' "$bars" "$percent"
}

# The bars of an open or close: 25, 50, 75, then the final 100.
lock_bars() {
    bar 25 0
    bar 50 1
    bar 75 1
    bar 100 1
}

result() {
    case $1 in
    green) printf '\e[32m%s\n \e[0m' "$2" ;;
    red) printf '\e[31m%s\n \e[0m' "$2" ;;
    *) printf '%s\n' "$2" ;;
    esac
}

timed_out() { printf '\e[31mUDP timed out...\n \e[0m'; }

# key_details NAME SERVER PORT COUNT LOCK...
key_details() {
    local name=$1 server=$2 port=$3 count=$4
    shift 4
    printf 'Key %s - Serial %s\n' "$name" "$SIM_SERIAL"
    printf ' - Server %s:%04d\n' "$server" "$port"
    printf ' - %d Transactions\n' "$count"
    printf ' - %d locks connected\n' "$#"
    local lock
    for lock in "$@"; do printf '    %s\n' "$lock"; done
}

# The simulator's long texts: the text, a space, then 0123456789 over and
# over, LENGTH characters in all.
long_text() {
    local s="$1 " i=0
    while ((${#s} < $2)); do
        s+=$((i % 10))
        ((i++))
    done
    printf '%s' "${s:0:$2}"
}

# The lock tag of the simulator's sample record INDEX.
sample_lock() {
    case $1 in
    1) printf '102DF22A22' ;;
    2) printf '0000000022' ;;
    *) printf '10%08X' "$1" ;;
    esac
}

# The bars of a transfer of six records: 15, 30, ... 90, then 100.
tx6_bars() {
    local p redraw=0
    for p in 15 30 45 60 75 90 100; do
        bar "$p" "$redraw"
        redraw=1
    done
}

# tx_bars COUNT: the bars of a transfer of COUNT records, as keyd-sim sends
# them: each new percentage of the records stored (stored * 90 / COUNT, 0
# left out), then the final 100.
tx_bars() {
    local count=$1 i percent last=0 redraw=0
    for ((i = 1; i <= count; i++)); do
        percent=$((i * 90 / count))
        ((percent == last)) && continue
        bar "$percent" "$redraw"
        redraw=1
        last=$percent
    done
    bar 100 "$redraw"
}

angle_hex() { printf '0x%08X' $(($1 & 0xFFFFFFFF)); }

# The degree text of an Angle: degrees = Angle * 180 * 2^-31, "%f".
degrees() { awk -v v="$1" 'BEGIN { printf "%f", v * 180.0 * 4.656612873077393e-10 }'; }

asctime_utc() { date -u -d "@$1" '+%a %b %e %H:%M:%S %Y'; }

coordinate_line() {
    if (($2 == 0)); then
        printf '%s%s\n' "$1" "$(angle_hex "$2")"
    else
        printf '%s%s - (%s)\n' "$1" "$(angle_hex "$2")" "$(degrees "$2")"
    fi
}

# record_block INDEX NOW MAPHOST: the printout of sample record INDEX made at
# NOW, as tools/keyd-sim/records.h lays the records out.
record_block() {
    local idx=$1 now=$2 host=$3
    local kind type phrase start end lat=$KEY_LAT lon=$KEY_LON rad=500
    local day=86400 hour=3600
    case $idx in
    1 | 2) kind=valid ;;
    3) kind=open ;;
    4) kind=expired ;;
    5) kind=far ;;
    *) if ((idx % 2 == 0)); then kind=notyet; else kind=valid; fi ;;
    esac
    case $kind in
    valid)
        type=1 phrase="valid for 30 days within 500 m of the key"
        start=$((now - hour)) end=$((now + 30 * day)) ;;
    open)
        type=2 phrase="no time window, no area"
        start=0 end=0 lat=0 lon=0 rad=0 ;;
    expired)
        type=3 phrase="expired an hour ago"
        start=$((now - 30 * day)) end=$((now - hour)) ;;
    far)
        type=4 phrase="area about 50 km north of the key"
        start=$((now - hour)) end=$((now + 30 * day)) lat=$((KEY_LAT + 5368709)) ;;
    notyet)
        type=5 phrase="valid from tomorrow for 29 days"
        start=$((now + day)) end=$((now + 30 * day)) ;;
    esac
    printf 'Lock   : 0x%08X\n' $((0x4C4B0000 + idx))
    printf 'Ref    : SIM-REF-%04d issued by keyd-sim\n' "$idx"
    printf 'TAG    : 0x%s\n' "$(sample_lock "$idx")"
    printf 'LockLat: %s\n' "$(angle_hex $((KEY_LAT + idx * 256)))"
    printf 'LockLon: %s\n' "$(angle_hex $((KEY_LON - idx * 256)))"
    printf 'Type   : %d\n' "$type"
    printf 'Desc   : Sample grant %d: %s\n' "$idx" "$phrase"
    coordinate_line 'Lat    : ' "$lat"
    coordinate_line 'Lon    : ' "$lon"
    if ((lat != 0 && lon != 0)); then
        printf 'Maps   : %s/maps?q=%s,%s&z=14\n' "$host" "$(degrees "$lat")" "$(degrees "$lon")"
    fi
    printf 'Rad    : %d\n' "$rad"
    printf 'Start  : %s\n' "$(asctime_utc "$start")"
    printf 'End    : %s\n' "$(asctime_utc "$end")"
}

invalid_argument() { printf '\e[31mInvalid argument...\n \e[0m'; }

# no_config DIR: the loader's message when DIR/keyd.conf cannot be read.
no_config() { printf 'Failed to load input file %s/keyd.conf\n' "$1"; }

socket_error() { printf 'ERROR opening socket\n'; }
lookup_error() { printf '\e[31mERROR resolving the daemon'"'"'s host\n\e[0m'; }

# unreadable_log WHY: keycmd's log line (standard error) for a datagram that
# ends the exchange unread.
unreadable_log() { printf 'ERROR cKeyClient: Unreadable reply: %s\n' "$1"; }

# strip_colours: standard input without its colour sequences (ESC "[", digits
# and ";", then "m"); every other byte passes.
strip_colours() { sed -e $'s/\e\\[[0-9;]*m//g'; }
