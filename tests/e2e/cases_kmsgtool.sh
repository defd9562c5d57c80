# cases_kmsgtool.sh -- end-to-end cases of the message tool kmsgtool: its
# command line, encode and decode, the faults of bytes that are no message,
# and the escapes of text values. Sourced by e2e.sh; the case_* functions use
# the helpers of lib.sh.
# shellcheck shell=bash
# STATUS, WORK, VERSION and the rest are set by lib.sh.
# shellcheck disable=SC2153

# The example message: its arguments to encode, by name and by number, and
# decode's text of it, by number and (-N) by name.
KMSG_EXAMPLE=(1 OPEN:u8=0 LOCKTAG:bytes=102DF22A22)
KMSG_EXAMPLE_NUMBERS=(1 21:u8=0 19:bytes=102DF22A22)
KMSG_EXAMPLE_TEXT=$'type 1\n21:u8=0\n19:bytes=102DF22A22\n'
KMSG_EXAMPLE_NAMES=$'type 1\nOPEN:u8=0\nLOCKTAG:bytes=102DF22A22\n'

# hex FILE: the bytes of FILE in lower-case hex, on one line.
hex() {
    od -An -v -tx1 "$1" | tr -d ' \n'
}

# expect_usage_error NAME PREFIX: the last kmsgtool run ended with status 2,
# nothing on standard output, and on standard error one line "kmsgtool:
# PREFIX..." that says something after PREFIX, then the pointer to --help.
expect_usage_error() {
    : >"$WORK/exp"
    check "$1" 2
    local lines=()
    mapfile -t lines <"$WORK/err"
    if ((${#lines[@]} != 2)) || [[ ${lines[0]} != "kmsgtool: $2"?* ||
        ${lines[1]} != "Try 'kmsgtool --help'." || -n $(tail -c 1 "$WORK/err") ]]; then
        fail "$1: not one line and the pointer to --help on standard error"
        cat -v "$WORK/err"
    fi
}

# kmsgtool's command line: --help, --version, bad options and commands; and
# the man page.
case_kmsgtool_command_line() {
    # arguments | exit status | standard output | standard error
    local rows=(
        "--help|0|HELP|"
        "-h|0|HELP|"
        "--version|0|kmsgtool $VERSION|"
        "-V|0|kmsgtool $VERSION|"
        "--ver|0|kmsgtool $VERSION|"
        "--frob decode|2||kmsgtool: unrecognized option '--frob'"
        "-x|2||kmsgtool: invalid option -- 'x'"
        "--version=1|2||kmsgtool: option '--version' doesn't allow an argument"
        "|2||kmsgtool: no command given"
        "-N|2||kmsgtool: no command given"
        "frob|2||kmsgtool: unknown command: frob"
        "encode|2||kmsgtool: encode needs a message type"
        "encode -- -1|2||kmsgtool: bad message type (0 to 255): -1"
        "decode a b|2||kmsgtool: decode takes at most one file"
    )
    expect_command_line kmsgtool "${rows[@]}"
    expect_man_page kmsgtool
}

# encode and decode of well-formed messages, from files and through pipes;
# tags by name and by number.
case_kmsgtool_encode_decode() {
    local args example
    for args in "${KMSG_EXAMPLE_NUMBERS[*]}" "${KMSG_EXAMPLE[*]}"; do
        read -r -a example <<<"$args"
        "${KMSGTOOL[@]}" encode "${example[@]}" >"$WORK/example.bin"
        STATUS=$?
        [[ $STATUS -eq 0 ]] || fail "encode of $args: exit status $STATUS"
        [[ $(hex "$WORK/example.bin") == 010002150400010013050005102df22a22 ]] ||
            fail "encode of $args: bytes $(hex "$WORK/example.bin")"
    done

    run_cmd "${KMSGTOOL[@]}" decode "$WORK/example.bin"
    expect_run "decode FILE" 0 "$KMSG_EXAMPLE_TEXT" ""
    local option
    for option in -N --names; do
        run_cmd "${KMSGTOOL[@]}" "$option" decode "$WORK/example.bin"
        expect_run "$option decode FILE" 0 "$KMSG_EXAMPLE_NAMES" ""
    done
    # decode -N's lines encode back to the same bytes.
    local lines=()
    mapfile -t lines <<<"${KMSG_EXAMPLE_NAMES#type 1$'\n'}"
    "${KMSGTOOL[@]}" encode 1 "${lines[@]:0:2}" >"$WORK/again.bin" || fail "encode of decode -N's lines failed"
    cmp -s "$WORK/example.bin" "$WORK/again.bin" || fail "decode -N's lines encode to other bytes"

    # Standard input without a file, and as "-"; "--" before the operands,
    # at both places, and a first operand that only looks like an option.
    # encode's words before the message | decode's words
    local pipes=("encode|decode" "encode|decode -" "-- encode --|decode -- -")
    local row first second encoder decoder statuses
    for row in "${pipes[@]}"; do
        IFS='|' read -r first second <<<"$row"
        read -r -a encoder <<<"$first"
        read -r -a decoder <<<"$second"
        "${KMSGTOOL[@]}" "${encoder[@]}" "${KMSG_EXAMPLE[@]}" | "${KMSGTOOL[@]}" "${decoder[@]}" >"$WORK/out"
        statuses=${PIPESTATUS[*]}
        [[ $statuses == "0 0" ]] || fail "${encoder[*]} | ${decoder[*]}: exit statuses $statuses"
        printf '%s' "$KMSG_EXAMPLE_TEXT" >"$WORK/exp"
        cmp -s "$WORK/exp" "$WORK/out" || fail "${encoder[*]} | ${decoder[*]}: output [$(cat -v "$WORK/out")]"
    done

    # A message without tags: its head alone.
    run_cmd "${KMSGTOOL[@]}" encode 0x07
    [[ $STATUS -eq 0 && $(hex "$WORK/out") == 070000 ]] ||
        fail "encode without tags: exit status $STATUS, bytes $(hex "$WORK/out")"

    # Identifiers without a dictionary kind, texts with = and :, hex numbers;
    # with -N, the identifiers without a name stay numbers.
    "${KMSGTOOL[@]}" encode 0x04 46:text=a=b:c 60:u32=0xFFFFFFFF 255:bytes= 36:u16=0x00ff 1:text= 2:text=x \
        >"$WORK/mixed.bin" || fail "mixed tags: encode failed"
    # decode's options | its text
    local rows=(
        "|type 4\n46:text=a=b:c\n60:u32=4294967295\n255:bytes=\n36:u16=255\n1:text=\n2:text=x\n"
        "-N|type 4\n46:text=a=b:c\n60:u32=4294967295\n255:bytes=\nPORT:u16=255\nKEYNAME:text=\n2:text=x\n"
    )
    local options want
    for row in "${rows[@]}"; do
        IFS='|' read -r options want <<<"$row"
        read -r -a decoder <<<"$options"
        run_cmd "${KMSGTOOL[@]}" "${decoder[@]}" decode "$WORK/mixed.bin"
        expect_run "mixed tags, decode ${options:-by number}" 0 "$(printf '%b' "$want")"$'\n' ""
    done
}

# Arguments that encode refuses: exit 2, one line on standard error, nothing
# on standard output.
case_kmsgtool_bad_encode() {
    local cases=(
        "1 19:text=x" "1 1:bytes=AB" "1 0:u8=0" "1 21:u8=256" "1 36:u16=65536"
        "1 0:u32=4294967296" "1 0:u32=0x100000000" "1 21:u8=-1" "1 21:u8=+1" "1 21:u8="
        "1 21:u8=0x" "1 21:u8=12a" "1 21:u8=0x1g" "1 19:bytes=ABC" "1 19:bytes=GG"
        "1 60:float=1" "1 60:=1" "1 21u8=0" "1 21:u8" "1 256:u8=0" "1 :u8=0" "256" "x" "-1"
        "1 1:text=$(repeat 1100 x)"
        "1 LOCKTAG:text=x" "1 OPEN:u8=256" "1 locktag:bytes=AB" "1 TAG_OPEN:u8=0" "1 LOCKTAGS:bytes=AB" "1 NOSUCH:u8=0"
    )
    local line words
    for line in "${cases[@]}"; do
        read -r -a words <<<"$line"
        run_cmd "${KMSGTOOL[@]}" encode "${words[@]}"
        expect_usage_error "encode ${line:0:30}" ""
    done
}

# Bytes that are no message: decode names the first fault and its offset,
# exits 1 and writes nothing on standard output; and files it cannot read.
case_kmsgtool_not_a_message() {
    # name | the bytes (printf %b) | the reason on standard error
    local rows=(
        "empty||at offset 0: the input ends inside the message head (3 bytes)"
        "short head|\x01\x00|at offset 0: the input ends inside the message head (3 bytes)"
        "garbage|garbage|at offset 4: tag 1 of 24946 (id 98): kind 97 is not 1 to 5"
        "kind 0|\x01\x00\x01\x15\x00\x00\x00|at offset 4: tag 1 of 1 (id 21): kind 0 is not 1 to 5"
        "tag head cut|\x01\x00\x01\x15\x04|at offset 3: tag 1 of 1: the input ends inside its head"
        "second tag missing|\x01\x00\x02\x15\x04\x00\x01\x00|at offset 8: tag 2 of 2: the input ends inside its head"
        "dictionary kind|\x01\x00\x01\x15\x01\x00\x01A|at offset 4: tag 1 of 1 (id 21): kind text, but this identifier is u8"
        "number length|\x01\x00\x01\x3c\x03\x00\x03abc|at offset 5: tag 1 of 1 (id 60): a u16 value of 3 bytes"
        "value cut|\x01\x00\x01\x2e\x01\x00\x05ab|at offset 7: tag 1 of 1 (id 46): its 5 value bytes run past the end of the input"
        "NUL in a text|\x01\x00\x01\x2e\x01\x00\x03a\x00b|at offset 8: tag 1 of 1 (id 46): a NUL byte in the text"
        "one byte after|\x01\x00\x01\x15\x04\x00\x01\x00\xff|at offset 8: 1 byte follows the last tag"
    )
    local row name bytes why
    for row in "${rows[@]}"; do
        IFS='|' read -r name bytes why <<<"$row"
        printf '%b' "$bytes" >"$WORK/bad.bin"
        run_cmd "${KMSGTOOL[@]}" decode "$WORK/bad.bin"
        expect_run "decode $name" 1 "" "kmsgtool: not a message: $why"$'\n'
    done

    # The example followed by more bytes, on standard input.
    "${KMSGTOOL[@]}" encode "${KMSG_EXAMPLE[@]}" >"$WORK/trailing.bin" || fail "encode of the example failed"
    printf 'garbage' >>"$WORK/trailing.bin"
    run_cmd "${KMSGTOOL[@]}" decode <"$WORK/trailing.bin"
    expect_run "decode trailing bytes from standard input" 1 "" \
        $'kmsgtool: not a message: at offset 17: 7 bytes follow the last tag\n'

    # One byte more than a message may have.
    head -c 65536 /dev/zero >"$WORK/long.bin"
    run_cmd "${KMSGTOOL[@]}" decode "$WORK/long.bin"
    expect_run "decode 65536 bytes" 1 "" \
        $'kmsgtool: not a message: at offset 65535: longer than the 65535 bytes of a message\n'

    run_cmd "${KMSGTOOL[@]}" decode "$WORK/no-such-file.bin"
    expect_run "decode a missing file" 1 "" \
        "kmsgtool: cannot open $WORK/no-such-file.bin: No such file or directory"$'\n'
    run_cmd "${KMSGTOOL[@]}" decode "$WORK"
    expect_run "decode a directory" 1 "" "kmsgtool: cannot read $WORK: Is a directory"$'\n'
}

# encode_text NAME VALUE FILE: encodes a message of type 4 with the text tag
# 46 of VALUE into FILE; 0 when encode succeeded.
encode_text() {
    "${KMSGTOOL[@]}" encode 4 "46:text=$2" >"$3"
    local status=$?
    [[ $status -eq 0 ]] || fail "$1: encode exit status $status"
    return "$status"
}

# decode escapes backslashes, control characters, C1 controls and bytes that
# are not UTF-8; valid UTF-8 stays. Its tag line encodes back to the same
# bytes. Escapes that stand for nothing, or for a NUL byte, are refused.
case_kmsgtool_text_escapes() {
    # input escapes | decode's text
    local rows=(
        'a\nb\tc\\d\x1bM\x7f\x01|a\nb\tc\\d\x1bM\x7f\x01'
        '\x41\x5C\x5c\x0A|A\\\\\n'
        '\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80|é€😀'
        '\xc2\x9f\xc2\xa1|\xc2\x9f¡'
        '\xff\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82|\xff\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82'
    )
    local row input want
    for row in "${rows[@]}"; do
        IFS='|' read -r input want <<<"$row"
        encode_text "text $input" "$input" "$WORK/esc.bin" || continue
        run_cmd "${KMSGTOOL[@]}" decode "$WORK/esc.bin"
        expect_run "decode of the text $input" 0 "type 4"$'\n'"46:text=$want"$'\n' ""
    done

    # Every byte but NUL: the tag line holds no control character, and
    # encodes back to the same message.
    local all="" i
    for ((i = 1; i <= 255; i++)); do all+=$(printf '\\x%02x' "$i"); done
    if encode_text "every byte" "$all" "$WORK/all.bin"; then
        run_cmd "${KMSGTOOL[@]}" decode "$WORK/all.bin"
        [[ $STATUS -eq 0 ]] || fail "decode of every byte: exit status $STATUS"
        local lines=() line
        mapfile -t lines <"$WORK/out"
        if ((${#lines[@]} != 2)) || [[ ${lines[0]} != "type 4" || ${lines[1]} != 46:text=* ]]; then
            fail "decode of every byte: not the type and one text tag [$(cat -v "$WORK/out")]"
        else
            line=${lines[1]#46:text=}
            if grep -q '[[:cntrl:]]' <<<"$line"; then
                fail "decode of every byte: a control character in [$(cat -v <<<"$line")]"
            elif encode_text "decode's line of every byte" "$line" "$WORK/again.bin"; then
                cmp -s "$WORK/all.bin" "$WORK/again.bin" ||
                    fail "every byte: decode's line encodes to other bytes than the original"
            fi
        fi
    fi

    local value
    for value in '\q' '\x0' '\x00' '\xg1' "a\\"; do
        run_cmd "${KMSGTOOL[@]}" encode 4 "46:text=$value"
        expect_usage_error "encode $value" "bad text: "
    done
}
