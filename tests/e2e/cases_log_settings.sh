# shellcheck shell=bash
# The case functions are called indirectly, and the variables they set
# (RUN_PREFIX) are read by e2e.sh's helpers.
# shellcheck disable=SC2317,SC2034
# cases_log_settings.sh -- end-to-end cases of logging configurations that
# log4cpp would misuse: a variable, an appender's file reached through a
# link or a FIFO, numbers it would loop on or overrun, and files swapped
# while keycmd sets the log up. Sourced by e2e.sh, whose helpers and
# variables these cases use.

# log_settings LINE...: the configuration of the lines, in
# $WORK/logconf/etc/log4cpp.properties; $WORK/logs is there for its files.
log_settings() {
    mkdir -p "$WORK/logconf/etc" "$WORK/logs"
    chmod 755 "$WORK/logconf" "$WORK/logconf/etc" "$WORK/logs"
    printf '%s\n' "$@" >"$WORK/logconf/etc/log4cpp.properties"
    chmod 644 "$WORK/logconf/etc/log4cpp.properties"
}

# A file appender f on FILE, with more lines.
file_settings() {
    local file=$1
    shift
    log_settings "log4cpp.rootCategory=DEBUG, f" "log4cpp.appender.f=${TYPE:-FileAppender}" \
        "log4cpp.appender.f.fileName=$file" "log4cpp.appender.f.layout=PatternLayout" \
        "log4cpp.appender.f.layout.ConversionPattern=%c: %m%n" "$@"
}

# expect_settings_refused NAME WHY: keycmd q under the configuration: the
# one line on standard error says WHY, the log stays there, the run is as
# ever and at once, and nothing lands in the data directory. keycmd runs
# behind SETTINGS_PREFIX, when a case sets it.
SETTINGS_PREFIX=()
expect_settings_refused() {
    local conf=$WORK/logconf/etc/log4cpp.properties
    RUN_PREFIX=(timeout "$(limit 10)" "${SETTINGS_PREFIX[@]}")
    KEYCMD_LOG_CONFIG=$conf run q
    RUN_PREFIX=()
    { banner "$BOX" 0; announce q; key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 0 102DF22A22 0000000022; done_line; } \
        >"$WORK/exp"
    check "$1" 0
    printf 'ERROR cKlog: Ignoring the logging configuration %s: %s\n' "$conf" "$2" >"$WORK/exp"
    check_stderr "$1"
    local planted
    planted=$(find "$DATA" -mindepth 1 ! -name keyd.conf | head -n 3)
    [[ -z $planted ]] || fail "$1: the run made [$planted] in the data directory"
    rm -rf "$WORK/logs"
}

case_log_settings_refused() {
    setup_sim
    # shellcheck disable=SC2016 # log4cpp's variable, not the shell's
    log_settings "t=AbortAppender" "log4cpp.rootCategory=INFO, a" 'log4cpp.appender.a=${t}'
    expect_settings_refused "a variable that names an AbortAppender" "the value of appender.a uses a variable"

    file_settings "$WORK/logs/dangle.log"
    ln -s "$DATA/0000000077.s" "$WORK/logs/dangle.log"
    expect_settings_refused "a dangling link into the data directory" "the file of appender f: it is a symbolic link"

    file_settings "$WORK/logs/fifo.log"
    mkfifo "$WORK/logs/fifo.log"
    expect_settings_refused "a FIFO" "the file of appender f: it is not a regular file"

    file_settings "$WORK/logs/open/out.log"
    mkdir "$WORK/logs/open" && chmod 777 "$WORK/logs/open"
    expect_settings_refused "a directory others may write" \
        "the file of appender f: the directory $WORK/logs/open is writable by group or others"

    TYPE=RollingFileAppender file_settings "$WORK/logs/roll.log" "log4cpp.appender.f.maxFileSize=1"
    expect_settings_refused "a roll-over at every line" \
        "the maxFileSize of appender f is not a number from 4096 to 2147483647"
    TYPE=RollingFileAppender file_settings "$WORK/logs/roll.log" "log4cpp.appender.f.maxBackupIndex=2000000000"
    expect_settings_refused "two thousand million backups" \
        "the maxBackupIndex of appender f is not a number from 0 to 1000"

    local facility
    for facility in -1 268435456 abc; do
        log_settings "log4cpp.rootCategory=INFO, s" "log4cpp.appender.s=LocalSyslogAppender" \
            "log4cpp.appender.s.syslogName=keycmd" "log4cpp.appender.s.facility=$facility" \
            "log4cpp.appender.s.layout=BasicLayout"
        expect_settings_refused "facility $facility" "the facility of appender s is not a number from 0 to 23"
    done

    file_settings "$WORK/logs/date.log"
    sed -i "s/^\\(log4cpp.appender.f.layout.ConversionPattern=\\).*/\\1%d{$(repeat 100 x)} %m%n/" \
        "$WORK/logconf/etc/log4cpp.properties"
    expect_settings_refused "a date of 100 bytes" \
        "the pattern of appender.f.layout.ConversionPattern has a date that may be longer than 99 bytes"

    # log4cpp's console appender writes standard output: keycmd's console.
    log_settings "log4cpp.rootCategory=INFO, c" "log4cpp.appender.c=ConsoleAppender" \
        "log4cpp.appender.c.layout=BasicLayout"
    expect_settings_refused "a console appender" \
        "console appender c writes standard output, not standard error (target=stderr)"
    # A name the resolver may never answer: the remote syslog appender
    # would wait for it at every run.
    log_settings "log4cpp.rootCategory=INFO, s" "log4cpp.appender.s=SyslogAppender" \
        "log4cpp.appender.s.syslogHost=keycmd-e2e.invalid" "log4cpp.appender.s.facility=1" \
        "log4cpp.appender.s.layout=BasicLayout"
    expect_settings_refused "a remote syslog host by name" \
        "the syslogHost of appender s is not a numeric loopback address (127.0.0.1)"
    TYPE=RollingFileAppender file_settings "$WORK/logs/$(repeat 251 r)" "log4cpp.appender.f.maxBackupIndex=1000"
    expect_settings_refused "a rolling name without room for NAME.1000" \
        "the file name of appender f leaves no room for its backups' names"
    file_settings "$WORK/logs/out.log" "log4cpp.appender.f.layout.ConversionPattern=$(repeat 5 %m)%n"
    sed -i '0,/ConversionPattern/{/ConversionPattern=%c/d}' "$WORK/logconf/etc/log4cpp.properties"
    expect_settings_refused "five messages in a line" \
        "the pattern of appender.f.layout.ConversionPattern has more than 64 conversions or more than 4 messages (%m)"
    stop_sim
}

# A bind mount shows a directory under a second path: the data directory
# bound below the log's directory, and the log's directory bound beside it
# for a second appender, are found by device and inode (keycmd runs in a
# mount namespace of its own).
# ctest: no-sanitizer
case_log_settings_bind_mounts() {
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIP: no mount namespace here (root and unshare(1) needed)"
        exit 77
    fi
    setup_sim
    mkdir -p "$WORK/logs/bound" "$WORK/logs2" && chmod 755 "$WORK/logs2"
    # shellcheck disable=SC2016 # the inner shell expands them
    local bind='mount --bind "$1" "$2" && shift 2 && exec "$@"'
    SETTINGS_PREFIX=(unshare -m --propagation private bash -c "$bind" bind "$DATA" "$WORK/logs/bound")
    file_settings "$WORK/logs/bound/EEEEEEEEEE.s"
    mkdir -p "$WORK/logs/bound"
    expect_settings_refused "the data directory bound below the log's" "appender f writes into the data directory"
    mkdir -p "$WORK/logs"
    chmod 755 "$WORK/logs"
    SETTINGS_PREFIX=(unshare -m --propagation private bash -c "$bind" bind "$WORK/logs" "$WORK/logs2")
    file_settings "$WORK/logs/out.log" "log4cpp.appender.r=RollingFileAppender" \
        "log4cpp.appender.r.fileName=$WORK/logs2/out.log" "log4cpp.appender.r.layout=BasicLayout"
    expect_settings_refused "a plain and a rolling appender on one file by two names" \
        "appenders f and r write one file by two names"
    SETTINGS_PREFIX=()
    stop_sim
}

# The appender's file is swapped for a link into the data directory while
# keycmd is held (by strace) in the gap after the checks, or in the gap
# after it opened the file and before log4cpp does: the first is refused
# with the one line; after the second, log4cpp writes the file that was
# checked. Either way nothing lands in the data directory.
# ctest: no-sanitizer
case_log_file_swapped_in_the_gap() {
    [[ ${#EMU[@]} -eq 0 && ${#WRAP[@]} -eq 0 ]] || { echo "SKIP: strace holds the native keycmd only"; exit 77; }
    command -v strace >/dev/null 2>&1 || { echo "SKIP: strace is not installed"; exit 77; }
    setup_sim
    local conf=$WORK/logconf/etc/log4cpp.properties gap swapper i
    for gap in checked opened; do
        file_settings "$WORK/logs/out.log"
        rm -f "$WORK/strace"
        # checked: the trial's memory file is held, once the check has
        # walked to the appender's directory; opened: the text's, once the
        # trial's is done.
        local when=1 traced="openat,memfd_create"
        [[ $gap == opened ]] && when=2
        RUN_PREFIX=(strace -o "$WORK/strace" -e "trace=$traced"
            -e "inject=memfd_create:delay_enter=2000000:when=$when")
        # The swap follows the call that comes just before the held one
        # (strace writes a call's line when it returns): the walk's open of
        # the appender's directory, or the facility's open of the file.
        (
            local pattern='"logs", '
            [[ $gap == opened ]] && pattern='"out.log", O_WRONLY'
            for ((i = 0; i < 1200; i++)); do
                grep -qF "$pattern" "$WORK/strace" 2>/dev/null && break
                sleep 0.05
            done
            [[ -e $WORK/logs/out.log ]] && mv "$WORK/logs/out.log" "$WORK/logs/out.log.held"
            ln -s "$DATA/0000000077.s" "$WORK/logs/out.log"
        ) &
        swapper=$!
        KEYCMD_LOG_CONFIG=$conf run q
        wait "$swapper"
        RUN_PREFIX=()
        { banner "$BOX" 0; announce q; key_details SIM-KEY 127.0.0.1 "$SIM_PORT" 0 102DF22A22 0000000022; done_line; } \
            >"$WORK/exp"
        check "q with the log file swapped once $gap" 0
        [[ -L $WORK/logs/out.log ]] || fail "the file was not swapped once $gap"
        if [[ $gap == checked ]]; then
            printf 'ERROR cKlog: Ignoring the logging configuration %s: %s\n' "$conf" \
                "the file of appender f: it is a symbolic link" >"$WORK/exp"
            check_stderr "q with the log file swapped once checked"
        else
            [[ ! -s $WORK/err ]] || fail "keycmd logged on standard error: $(head -c 300 "$WORK/err")"
            grep -q '^cIPinterface: ' "$WORK/logs/out.log.held" 2>/dev/null ||
                fail "the checked file did not get the log"
        fi
        [[ ! -e $DATA/0000000077.s ]] || fail "the swapped link made a record once $gap"
        rm -rf "$WORK/logs"
    done
    stop_sim
}
