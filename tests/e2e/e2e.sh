#!/usr/bin/env bash
# The case and clean-up functions are called indirectly.
# shellcheck disable=SC2317
# shellcheck source-path=SCRIPTDIR
# e2e.sh -- end-to-end tests: the built keycmd against keyd-sim on loopback.
#
#   e2e.sh EMULATOR BINDIR CASE
#
# EMULATOR is the CMake list of the cross-compiling emulator and its
# arguments ("qemu-arm;-L;/usr/arm-linux-gnueabihf"), or empty; it prefixes
# every run of keycmd and keyd-sim. BINDIR holds both programs. CASE names a
# case_* function, without the prefix and with "-" for "_".
#
# Every case works in its own temporary data directory (KEYCMD_DATA_DIR),
# compares keycmd's whole standard output byte for byte and its exit status.
# The harness (set-up, runners, checks) is lib.sh, the expected texts are in
# tests/lib/expect.sh, and the cases are in the files cases_*.sh beside lib.sh,
# one file a theme. CMake finds them by their definition lines,
# which begin with "case_NAME()", and makes each the test e2e.NAME. A comment
# line "# ctest: PROPERTY..." above a definition line (after the one before)
# sets properties of that case:
#   valgrind      also the test e2e-valgrind.NAME: keycmd under valgrind
#   timeout=SEC   its time limit, when it waits for socket time-outs (else 30)
#   lock=NAME     a resource that no other test may use at the same time
#   cost=SEC      about how long it takes on a host (when it waits for
#                 time-outs): CTest starts the longest first
#   no-sanitizer  not in a sanitizer build
#
# KEYCMD_E2E_WRAP, when set, is a command and its options, separated by
# spaces, that goes in front of keycmd only (never in front of keyd-sim). When
# that command is valgrind, each run also writes a valgrind log, and a run
# whose log does not end in "ERROR SUMMARY: 0 errors" fails the case.
#
# KEYCMD_E2E_VERSION (the project version) and KEYCMD_E2E_MAN_DIR (the
# build's configured man pages) are what the cases of the tools' command
# lines compare with; CMake sets them for every case.
#
# Exit status: 0 passed, 1 failed, 77 skipped, 2 bad command line.
set -u

if [[ $# -ne 3 ]]; then
    echo "usage: e2e.sh EMULATOR BINDIR CASE" >&2
    exit 2
fi
emulator_list=$1
bindir=$2
case_name=$3

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
. "$E2E_DIR/lib.sh"

# The cases.
for cases_file in "$E2E_DIR"/cases_*.sh; do
    # shellcheck source=/dev/null
    [[ -e $cases_file ]] && . "$cases_file"
done

fn=case_${case_name//-/_}
if ! declare -F "$fn" >/dev/null; then
    echo "e2e.sh: unknown case $case_name" >&2
    exit 2
fi
"$fn"
if ((FAILED)); then
    echo "--- keyd-sim log:"
    tail -n 30 "$WORK/sim.err" 2>/dev/null
    exit 1
fi
echo "PASS: $case_name"
exit 0
