# cases_config.sh -- end-to-end cases of bad configuration files, and of an
# endpoint that cannot be made.
# Sourced by e2e.sh; the case_* functions use the helpers of lib.sh.
# shellcheck shell=bash

# The endpoint's construction fails when the process runs out of file
# descriptors: with a few too few, creating the socket fails ("ERROR opening
# socket", status -1); with one more, resolving the host name does. How many
# descriptors the loader, the logging and an emulator take differs, so the
# limit is searched upwards until both failures have shown, each with its
# exact output.
# ctest: no-sanitizer
case_endpoint_fails() {
    local n open=0 lookup=0
    for n in $(seq 3 40); do
        (
            ulimit -n "$n" 2>/dev/null || exit 99
            KEYCMD_DATA_DIR=$DATA "${KEYCMD[@]}" q >"$WORK/out" 2>"$WORK/err"
        )
        STATUS=$?
        case $STATUS in
            255)
                {
                    no_config "$DATA"
                    banner COMMS 0
                    socket_error
                } >"$WORK/exp"
                check "socket cannot be created (limit $n)" 255
                open=1
                ;;
            254)
                {
                    no_config "$DATA"
                    banner COMMS 0
                    lookup_error
                } >"$WORK/exp"
                check "host name cannot be resolved (limit $n)" 254
                lookup=1
                ;;
            0) break ;;
        esac
        ((open && lookup)) && break
    done
    ((open)) || fail "no descriptor limit made the socket fail"
    ((lookup)) || fail "no descriptor limit made the host look-up fail"
}

# fopen of a directory succeeds and the first read fails: the defaults
# hold, and the loader prints nothing.
# ctest: valgrind
case_config_directory() {
    mkdir "$DATA/keyd.conf"
    expect_defaults "keyd.conf is a directory"
}

# A symbolic link to itself cannot be opened (ELOOP), whoever runs keycmd.
case_config_unopenable() {
    ln -s keyd.conf "$DATA/keyd.conf"
    expect_defaults "keyd.conf is a link to itself" 1
    printf 'ERROR keycmd: Cannot open the settings file %s/keyd.conf: Too many levels of symbolic links\n' "$DATA" \
        >"$WORK/exp"
    check_stderr "the log line of a keyd.conf that cannot be opened"
}

# A missing keyd.conf logs nothing: the defaults are meant for it.
case_config_missing_logs_nothing() {
    expect_defaults "no keyd.conf" 1
    : >"$WORK/exp"
    check_stderr "the log of a missing keyd.conf"
}

# A file without read permission. root reads it all the same, so root runs
# keycmd without the capabilities that override file permissions.
case_config_unreadable() {
    std_conf
    chmod 000 "$DATA/keyd.conf"
    if [[ $(id -u) -eq 0 ]]; then
        RUN_PREFIX=(setpriv "--bounding-set=-dac_override,-dac_read_search")
        if ! command -v setpriv >/dev/null 2>&1 ||
            "${RUN_PREFIX[@]}" head -c 1 "$DATA/keyd.conf" >/dev/null 2>&1; then
            echo "SKIP: running as root, and dropping CAP_DAC_OVERRIDE with setpriv does not work here"
            exit 77
        fi
    fi
    expect_defaults "keyd.conf without read permission" 1
    printf 'ERROR keycmd: Cannot open the settings file %s/keyd.conf: Permission denied\n' "$DATA" >"$WORK/exp"
    check_stderr "the log line of a keyd.conf without read permission"
}

# Lines of 255 bytes before the line feed are read; a longer one ends the
# reading, and the settings before it stay.
case_config_long_lines() {
    local x255 x256 b243
    x255=$(repeat 254 x) x256=$(repeat 255 x) b243=$(repeat 243 B)
    printf '#%s\nvornkey.box=AFTER-255\n' "$x255" >"$DATA/keyd.conf"
    expect_box "a 255-byte comment line" AFTER-255
    printf 'vornkey.box=%s\n' "$b243" >"$DATA/keyd.conf"
    expect_box "a 255-byte setting" "$b243"
    printf 'vornkey.box=%s' "$b243" >"$DATA/keyd.conf"
    expect_box "a 255-byte last line without a line feed" "$b243"
    printf '#%s\nvornkey.box=AFTER-256\n' "$x256" >"$DATA/keyd.conf"
    expect_defaults "a 256-byte first line"
    printf 'vornkey.box=BEFORE\n#%s\n' "$x256" >"$DATA/keyd.conf"
    expect_box "a setting before a 256-byte line" BEFORE
    { head -c 10485760 /dev/zero | tr '\0' x; printf '\nvornkey.box=AFTER-10MB\n'; } >"$DATA/keyd.conf"
    expect_defaults "a first line of 10 MB"

    # 10 MB of short lines: the port from the first line, the box name from
    # the last, without a line feed.
    need_sim
    {
        printf 'server.port=%s\n' "$SIM_PORT"
        yes "# $(repeat 61 p)" | head -n 163840
        printf 'vornkey.box=END-OF-10MB'
    } >"$DATA/keyd.conf"
    local size
    size=$(stat -c %s "$DATA/keyd.conf")
    ((size > 10485760)) || fail "the file of short lines has only $size bytes"
    expect_q "10 MB of short lines" END-OF-10MB
    stop_sim
}

# pseudo_bytes COUNT SEED LINES: COUNT bytes of a fixed pseudo-random
# sequence, as \xHH escapes for printf %b. With LINES 1 no byte is a line
# feed, and a line feed follows every run of 1 to 200 bytes.
pseudo_bytes() {
    awk -v n="$1" -v s="$2" -v lines="$3" 'BEGIN {
        left = 0
        for (i = 0; i < n; i++) {
            s = (s * 75 + 74) % 65537
            b = s % 256
            if (lines) {
                if (left == 0) {
                    printf "\\x0a"
                    left = 1 + int(s / 256) % 200
                    continue
                }
                left--
                if (b == 10) b = 11
            }
            printf "\\x%02x", b
        }
    }'
}

# ctest: valgrind
case_config_binary() {
    # Bytes of every value with line feeds where they fall: the reading ends
    # at the first line over 255 bytes, and no setting of ours is in it.
    printf '%b' "$(pseudo_bytes 65536 1 0)" >"$DATA/keyd.conf"
    expect_defaults "64 KiB of binary bytes"

    # Binary lines of up to 200 bytes (NUL, CR, ESC, "#", "=" and bytes above
    # 127 among them) do not end the reading: the settings after them count.
    need_sim
    {
        printf '%b' "$(pseudo_bytes 65536 7 1)"
        printf '\nvornkey.box=AFTER-BINARY\nserver.port=%s\n' "$SIM_PORT"
    } >"$DATA/keyd.conf"
    expect_q "binary lines before the settings" AFTER-BINARY
    stop_sim
}

# A NUL byte ends a line's text, but the line runs on to its line feed and
# its bytes count towards the 255.
# ctest: valgrind
case_config_nul() {
    need_sim
    # The second line is 255 bytes long, its NUL byte included.
    local tail
    tail=$(repeat $((255 - 20)) t)
    {
        printf '\0vornkey.box=HIDDEN\n'
        printf 'vornkey.box=NUL-BOX\0%s\n' "$tail"
        printf 'server.po\0rt=1\n'
        printf 'server.port=%s\0 9\n' "$SIM_PORT"
    } >"$DATA/keyd.conf"
    expect_q "NUL bytes inside lines" NUL-BOX
    stop_sim

    printf 'N\0%s\nvornkey.box=AFTER\n' "$(repeat 300 C)" >"$DATA/keyd.conf"
    expect_defaults "a line of 302 bytes whose text ends at byte 2"
}
