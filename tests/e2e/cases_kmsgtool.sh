# cases_kmsgtool.sh -- end-to-end cases of the message tool kmsgtool: its
# command line. Sourced by e2e.sh; the case_* functions use the helpers of
# lib.sh.
# shellcheck shell=bash
# STATUS, WORK, VERSION and the rest are set by lib.sh.
# shellcheck disable=SC2153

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
        "frob|2||kmsgtool: unknown command: frob"
        "encode|2||kmsgtool: encode needs a message type"
        "encode -- -1|2||kmsgtool: bad message type (0 to 255): -1"
        "decode a b|2||kmsgtool: decode takes at most one file"
    )
    expect_command_line kmsgtool "${rows[@]}"
    expect_man_page kmsgtool
}
