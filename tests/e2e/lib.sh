# lib.sh -- the harness of the end-to-end tests: the set-up of a case, the
# simulator, running keycmd and the checks of its output. Sourced by e2e.sh
# after it has read its arguments (emulator_list, bindir); the case files
# cases_*.sh use these helpers.
# shellcheck shell=bash
# shellcheck source-path=SCRIPTDIR

EMU=()
if [[ -n $emulator_list ]]; then
    IFS=';' read -r -a EMU <<<"$emulator_list"
fi
KEYCMD=("${EMU[@]}" "$bindir/keycmd")
WRAP=()
if [[ -n ${KEYCMD_E2E_WRAP:-} ]]; then
    read -r -a WRAP <<<"$KEYCMD_E2E_WRAP"
fi
VALGRIND=0
if ((${#WRAP[@]} > 0)); then
    if ! command -v "${WRAP[0]}" >/dev/null 2>&1; then
        echo "SKIP: ${WRAP[0]} is not installed"
        exit 77
    fi
    [[ ${WRAP[0]##*/} == valgrind* ]] && VALGRIND=1
fi
# Put in front of the wrapped keycmd by a case that needs it (setpriv).
RUN_PREFIX=()
# A machine that runs the cases several times slower (the armhf VM) stretches
# their own limits, as CTest's (KEYCMD_E2E_TIMEOUT_SCALE): every limit below
# only ends a wait for what never comes, and a slow machine takes longer to
# bring it. limit SECONDS: the stretched limit.
E2E_SCALE=${KEYCMD_E2E_TIMEOUT_SCALE:-1}
[[ $E2E_SCALE =~ ^[1-9][0-9]*$ ]] || E2E_SCALE=1
limit() { echo $(($1 * E2E_SCALE)); }
# The simulator runs under a time limit, so that it cannot outlive a test that
# is killed from outside. --foreground: otherwise timeout passes our SIGTERM
# on to its whole process group and then sends SIGCONT. A SIGCONT discards a
# pending SIGSTOP, and LeakSanitizer's exit-time check stops the process with
# PTRACE_ATTACH's SIGSTOP: when the SIGCONT lands in between, the check waits
# for a stop that never comes and a sanitizer build of keyd-sim never exits.
SIM=("${EMU[@]}" "$bindir/keyd-sim")
# shellcheck disable=SC2034 # the case files use it
KMSGTOOL=("${EMU[@]}" "$bindir/kmsgtool")
if command -v timeout >/dev/null 2>&1; then
    SIM=(timeout --foreground "$(limit 120)" "${SIM[@]}")
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/keycmd-e2e.XXXXXX") || exit 1
DATA=$WORK/data
mkdir "$DATA" || exit 1
SIM_PID=
SIM_PORT=
SIM_STATUS=
FAILED=0

TMPFS_DATA=

cleanup() {
    if [[ -n $SIM_PID ]]; then
        kill "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
    [[ -z $TMPFS_DATA ]] || rm -rf "$TMPFS_DATA"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

export LC_ALL=C
# No logging configuration of the machine's reaches the cases.
export KEYCMD_LOG_CONFIG=$WORK/no-log-config
# The expected texts carry the colours; case_no_color sets NO_COLOR itself.
unset NO_COLOR
# Every status is today's unless a case asks for the request's outcome.
unset KEYCMD_EXIT_STATUS
# shellcheck source=tests/lib/expect.sh
. "$E2E_DIR/../lib/expect.sh"
# shellcheck source=scripts/lib/sim_start.sh
. "$E2E_DIR/../../scripts/lib/sim_start.sh"

# The key position of the standard configuration. Their Angles are the worked
# values of the degrees-to-Angle conversion: 10.0 -> 119304647, 1.5 -> 17895696.
KEY_LAT_DEG=10.0
KEY_LON_DEG=1.5
KEY_LAT=119304647
KEY_LON=17895696
BOX=E2E-BOX

# Marks the case as failed; e2e.sh reads FAILED at the end.
fail() {
    echo "FAIL: $*"
    # shellcheck disable=SC2034
    FAILED=1
}

# --- configuration and the simulator -------------------------------------

# Writes keyd.conf with the given lines.
conf() {
    printf '%s\n' "$@" >"$DATA/keyd.conf"
}

# The standard configuration: box name and key position; the port follows
# once the simulator has one.
std_conf() {
    conf "vornkey.box=$BOX" "vornkey.lat=$KEY_LAT_DEG" "vornkey.lon=$KEY_LON_DEG"
}

conf_port() {
    printf 'server.port=%s\n' "$1" >>"$DATA/keyd.conf"
}

# start_sim [OPTION...]: starts keyd-sim on a port of the system's choice
# (an explicit --port among the options wins) and waits for its port file
# (sim_start.sh). Sets SIM_PID and SIM_PORT; on failure returns 1 with SIM_STATUS.
start_sim() {
    sim_start "$WORK/port" "${SIM[@]}" --port 0 --port-file "$WORK/port" --data-dir "$DATA" "$@" \
        >>"$WORK/sim.out" 2>>"$WORK/sim.err" && return 0
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID"
    SIM_STATUS=$?
    SIM_PID=
    return 1
}

# Starts the simulator or ends the case as failed.
need_sim() {
    if ! start_sim "$@"; then
        echo "FAIL: keyd-sim did not start (status $SIM_STATUS)"
        cat "$WORK/sim.err"
        exit 1
    fi
}

# Ends the simulator with SIGTERM; it must exit cleanly.
stop_sim() {
    [[ -n $SIM_PID ]] || return 0
    kill -TERM "$SIM_PID" 2>/dev/null
    wait "$SIM_PID"
    local status=$?
    SIM_PID=
    [[ $status -eq 0 ]] || fail "keyd-sim ended with status $status after SIGTERM"
}

# The request lines that the simulator logged, in order.
sim_requests() {
    grep -E '^keyd-sim: .* from 127\.[0-9.]+:[0-9]+: ' "$WORK/sim.err" | sed -E 's/^keyd-sim: (.*) from 127\..*/\1/'
}

# sim_running: the simulator of the case still runs.
sim_running() {
    [[ -n $SIM_PID ]] && kill -0 "$SIM_PID" 2>/dev/null
}

# wait_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds
# (0), or until SECONDS, stretched by limit, have passed (1). The limit only
# ends the wait for an event that never comes: a slow machine just takes
# longer to bring it.
wait_until() {
    local end=$((SECONDS + $(limit "$1")))
    shift
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.05
    done
}

# sim_logged PATTERN: a line of the simulator's log matches, or the
# simulator has ended (it logs nothing more).
sim_logged() { grep -qE -- "$1" "$WORK/sim.err" || ! sim_running; }

# wait_sim_log PATTERN: waits until a line of the simulator's log matches the
# extended regular expression; 0 when it does. keyd-sim logs a request only
# after its last reply, so the line may come a little after keycmd has ended.
# The wait ends when the simulator has exited, or after 30 s.
wait_sim_log() {
    wait_until 30 sim_logged "$1"
    grep -qE -- "$1" "$WORK/sim.err"
}

# sim_has_requests N: the simulator has logged N requests, or has ended.
sim_has_requests() { (($(sim_requests | wc -l) >= $1)) || ! sim_running; }

# sim_request N: the simulator's Nth request line, once it has logged it
# (the same wait as wait_sim_log's).
sim_request() {
    wait_until 30 sim_has_requests "$1"
    sim_requests | sed -n "$1p"
}

# data_on_tmpfs: the case's data directory moves to a tmpfs (/dev/shm) where
# there is one, for a case about the console that stores many records: the
# disk's flushes then neither slow it down nor set its time. Before the
# directory is first used.
data_on_tmpfs() {
    [[ -d /dev/shm && -w /dev/shm && $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]] || return 0
    local dir
    dir=$(mktemp -d /dev/shm/keycmd-e2e.XXXXXX) || return 0
    TMPFS_DATA=$dir
    DATA=$dir
}

# setup_sim [OPTION...]: the standard configuration with the port of a
# simulator started with the options (--fault MODE and so on).
setup_sim() {
    std_conf
    need_sim "$@"
    conf_port "$SIM_PORT"
}

# sim_ended: the simulator's process has gone.
sim_ended() { ! kill -0 "$SIM_PID" 2>/dev/null; }

# wait_sim_exit NAME: the simulator ends by itself (within 20 s), with
# status 0.
wait_sim_exit() {
    wait_until 20 sim_ended
    if ! sim_ended; then
        fail "$1 still runs"
        return
    fi
    wait "$SIM_PID"
    local status=$?
    SIM_PID=
    [[ $status -eq 0 ]] || fail "$1 ended with status $status"
}

# --- running keycmd and checking it --------------------------------------

# run ARG...: runs keycmd (wrapped, see KEYCMD_E2E_WRAP); sets STATUS and
# ELAPSED_MS. Under valgrind it also fails the case on any valgrind error.
run() {
    local cmd=("${WRAP[@]}" "${KEYCMD[@]}")
    if ((VALGRIND)); then
        rm -f "$WORK/valgrind.log"
        cmd=("${WRAP[0]}" "--log-file=$WORK/valgrind.log" "${WRAP[@]:1}" "${KEYCMD[@]}")
    fi
    local t0 t1
    t0=$(date +%s%N)
    KEYCMD_DATA_DIR=$DATA TZ=UTC "${RUN_PREFIX[@]}" "${cmd[@]}" "$@" >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    t1=$(date +%s%N)
    ELAPSED_MS=$(((t1 - t0) / 1000000))
    if ((VALGRIND)) && ! grep -q 'ERROR SUMMARY: 0 errors' "$WORK/valgrind.log" 2>/dev/null; then
        fail "valgrind reported errors for keycmd $(printf '%q ' "$@" | cut -c1-80)"
        grep -v '^==[0-9]*== *$' "$WORK/valgrind.log" 2>/dev/null | head -n 60
    fi
}

# run_on CONSOLE ARG...: as run (unwrapped by valgrind), with keycmd's
# standard output on the console CONSOLE: "pipe", a pipe read at full speed,
# or a number, a terminal read at that many bytes a second (slow_tty.py).
# What the console took in goes to $WORK/out.
run_on() {
    local console=$1
    shift
    local cmd=("${WRAP[@]}" "${KEYCMD[@]}") t0 t1
    t0=$(date +%s%N)
    if [[ $console == pipe ]]; then
        KEYCMD_DATA_DIR=$DATA TZ=UTC "${cmd[@]}" "$@" 2>"$WORK/err" | cat >"$WORK/out"
        STATUS=${PIPESTATUS[0]}
    else
        KEYCMD_DATA_DIR=$DATA TZ=UTC python3 "$E2E_DIR/slow_tty.py" "$console" "$WORK/out" "${cmd[@]}" "$@" \
            2>"$WORK/err"
        STATUS=$?
    fi
    t1=$(date +%s%N)
    ELAPSED_MS=$(((t1 - t0) / 1000000))
}

# check NAME STATUS: compares the last run with the expected output in
# $WORK/exp and the exit status.
check() {
    local name=$1 want=$2
    if [[ $STATUS != "$want" ]]; then
        fail "$name: exit status $STATUS, expected $want"
    fi
    if ! cmp -s "$WORK/exp" "$WORK/out"; then
        fail "$name: standard output differs (expected <, actual >)"
        # cat -v can show two different bytes alike ("^M" and a carriage
        # return): then the bytes themselves.
        local shown
        shown=$(diff <(cat -v "$WORK/exp") <(cat -v "$WORK/out") | head -n 40)
        if [[ -n $shown ]]; then
            printf '%s\n' "$shown"
        else
            diff <(od -c "$WORK/exp") <(od -c "$WORK/out") | head -n 40
        fi
        echo "--- standard error:"
        head -n 20 "$WORK/err"
    fi
}

# run_logged ARG...: run, with every log line of keycmd, debug ones
# included, in $WORK/debug.log instead of on standard error; sets TIMEOUTS
# to the number of its receives that timed out. How many 3-second waits a
# run had is counted, not guessed from its time, which a busy machine
# stretches.
run_logged() {
    mkdir -p "$WORK/debuglog"
    chmod 755 "$WORK/debuglog"
    printf '%s\n' "log4cpp.rootCategory=DEBUG, f" "log4cpp.appender.f=FileAppender" \
        "log4cpp.appender.f.fileName=$WORK/debug.log" "log4cpp.appender.f.layout=PatternLayout" \
        "log4cpp.appender.f.layout.ConversionPattern=%c: %m%n" >"$WORK/debuglog/log4cpp.properties"
    chmod 644 "$WORK/debuglog/log4cpp.properties"
    rm -f "$WORK/debug.log"
    KEYCMD_LOG_CONFIG=$WORK/debuglog/log4cpp.properties run "$@"
    TIMEOUTS=$(grep -c 'Receive timed out$' "$WORK/debug.log" 2>/dev/null)
    grep -q '^cIPinterface: ' "$WORK/debug.log" 2>/dev/null || fail "keycmd $*: no debug line reached $WORK/debug.log"
}

# expect_timeouts NAME COUNT: the last run_logged had COUNT receives that
# timed out, and took at least as long as they do (3 s each, less 1 s in
# all for the clock's granularity).
expect_timeouts() {
    [[ $TIMEOUTS == "$2" ]] || fail "$1: $TIMEOUTS receives timed out, expected $2"
    if (($2 > 0 && ELAPSED_MS < $2 * 3000 - 1000)); then
        fail "$1: took $ELAPSED_MS ms, less than $2 time-outs of 3 s"
    fi
}

# check_stderr NAME: compares the last run's standard error with $WORK/exp.
check_stderr() {
    if ! cmp -s "$WORK/exp" "$WORK/err"; then
        fail "$1: standard error differs (expected <, actual >)"
        diff <(cat -v "$WORK/exp") <(cat -v "$WORK/err") | head -n 20
    fi
}

# repeat N TEXT: TEXT N times.
repeat() {
    local s="" i
    for ((i = 0; i < $1; i++)); do s+=$2; done
    printf '%s' "$s"
}

# --- the tools: keyd-sim and kmsgtool on their own ----------------------

# The project version and the configured man pages (CMake's settings).
VERSION=${KEYCMD_E2E_VERSION:-}
MAN_DIR=${KEYCMD_E2E_MAN_DIR:-}

# run_cmd COMMAND...: runs a tool ("${SIM[@]}", "${KMSGTOOL[@]}" and their
# arguments) as run runs keycmd, but unwrapped; sets STATUS.
run_cmd() {
    "$@" >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
}

# expect_run NAME STATUS OUT ERR: the last run's exit status, and OUT and ERR
# its standard output and error, byte for byte.
expect_run() {
    printf '%s' "$3" >"$WORK/exp"
    check "$1" "$2"
    printf '%s' "$4" >"$WORK/exp"
    check_stderr "$1"
}

# expect_command_line TOOL ROW...: the command line of TOOL (keyd-sim or
# kmsgtool). Each ROW is "ARGS|STATUS|OUT|ERR": ARGS split at blanks, with
# @DATA@ for the data directory; OUT the one line of standard output, or HELP
# for the text of TOOL --help; ERR the one line of standard error. A usage
# error (status 2) always ends in the pointer to --help. Then --help and
# --version on a full disk: status 1 and the reason. The help text stays in
# $WORK/help.
expect_command_line() {
    local tool=$1 cmd
    shift
    case $tool in
    keyd-sim) cmd=("${SIM[@]}") ;;
    kmsgtool) cmd=("${KMSGTOOL[@]}") ;;
    *) { fail "expect_command_line: unknown tool $tool"; return; } ;;
    esac
    [[ -n $VERSION ]] || fail "KEYCMD_E2E_VERSION is not set"
    run_cmd "${cmd[@]}" --help
    [[ $(head -n 1 "$WORK/out") == "usage: $tool "* ]] || fail "$tool --help: no usage line on standard output"
    cp "$WORK/out" "$WORK/help"
    local row line words status out err
    for row in "$@"; do
        IFS='|' read -r line status out err <<<"$row"
        read -r -a words <<<"$line"
        run_cmd "${cmd[@]}" "${words[@]//@DATA@/$DATA}"
        if [[ $out == HELP ]]; then
            cp "$WORK/help" "$WORK/exp"
        else
            printf '%s' "${out:+$out$'\n'}" >"$WORK/exp"
        fi
        check "$tool $line" "$status"
        {
            [[ -n $err ]] && printf '%s\n' "$err"
            [[ $status == 2 ]] && printf "Try '%s --help'.\n" "$tool"
        } >"$WORK/exp"
        check_stderr "$tool $line"
    done
    local option
    for option in --help --version; do
        "${cmd[@]}" "$option" >/dev/full 2>"$WORK/err"
        STATUS=$?
        [[ $STATUS == 1 ]] || fail "$tool $option >/dev/full: exit status $STATUS, expected 1"
        printf '%s: cannot write: No space left on device\n' "$tool" >"$WORK/exp"
        check_stderr "$tool $option >/dev/full"
    done
}

# expect_man_page PAGE: the configured man page PAGE.1 carries the project
# version in its one title line, and groff (where installed) finds no fault
# in it.
expect_man_page() {
    local page=$1 file=$MAN_DIR/$1.1 title
    [[ -n $MAN_DIR && -n $VERSION ]] || fail "KEYCMD_E2E_MAN_DIR or KEYCMD_E2E_VERSION is not set"
    title=$(grep '^\.TH ' "$file")
    local re="^\\.TH ${page^^} 1 \"[A-Z][a-z]+ [0-9]+\" \"keycmd ${VERSION//./\\.}\" \"User Commands\"\$"
    [[ $title =~ $re ]] || fail "$page.1: title line [$title]"
    if command -v groff >/dev/null 2>&1; then
        run_cmd groff -ww -z -man -Tutf8 "$file"
        expect_run "groff on $page.1" 0 "" ""
    fi
}

# --- checks of whole runs -------------------------------------------------

# expect_defaults NAME [LOADER_MESSAGE]: keycmd without a command word shows
# the default box name, the usage text and DONE; with LOADER_MESSAGE set to 1
# the loader's message comes first.
expect_defaults() {
    run
    {
        [[ ${2:-0} == 1 ]] && no_config "$DATA"
        banner COMMS 0
        usage_text
        done_line
    } >"$WORK/exp"
    check "$1" 0
}

# expect_box NAME BOX: as expect_defaults, with the box name BOX.
expect_box() {
    run
    { banner "$2" 0; usage_text; done_line; } >"$WORK/exp"
    check "$1" 0
}

# expect_q NAME BOX: q reaches the simulator (so the configured port was
# read), under the box name BOX.
expect_q() {
    run q
    {
        banner "$2" 0
        announce q
        key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 0 102DF22A22 0000000022
        done_line
    } >"$WORK/exp"
    check "$1" 0
}
