#!/usr/bin/env bash
# imports_test.sh -- keycmd takes from our two platform libraries nothing but
# their interface, so that the device's own libkmsg.so.0 and libklog.so.0 can
# take their place.
#
#   imports_test.sh NM READELF BINDIR LIBDIR SOURCEDIR
#
# Checks: every symbol that keycmd imports and one of the libraries defines
# is listed in tests/platform/*.interface; keycmd's NEEDED entries name both
# libraries and log4cpp; keycmd itself holds the protocol dictionary, which
# the message library reaches through a weak reference; the logging facility
# reaches the program's data directory only weakly (to keep its appenders out
# of it), so it serves programs that have none; nothing under platform/
# includes a header from outside platform/.
set -u
[[ $# -eq 5 ]] || { echo "usage: imports_test.sh NM READELF BINDIR LIBDIR SOURCEDIR" >&2; exit 2; }
nm=$1 readelf=$2 bindir=$3 libdir=$4 src=$5
keycmd=$bindir/keycmd
failed=0
fail() { echo "FAIL: $*"; failed=1; }

names() { sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' | sed -E 's/@.*$//' | sort -u; }

imports=$("$nm" -D -C --undefined-only "$keycmd" | names)
defined=$(for lib in "$libdir"/libkmsg.so.0 "$libdir"/libklog.so.0; do
    "$nm" -D -C --defined-only "$lib"; done | names)
allowed=$(cat "$src"/tests/platform/*.interface | grep -v '^#' | grep -v '^$' | sort -u)

taken=$(comm -12 <(echo "$imports") <(echo "$defined"))
extra=$(comm -23 <(echo "$taken") <(echo "$allowed"))
[[ -z $extra ]] || fail "keycmd imports from our platform libraries beyond their interface:
$extra"
[[ -n $taken ]] || fail "keycmd imports nothing from the platform libraries (wrong binary?)"

needed=$("$readelf" -d "$keycmd" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libkmsg.so.0 libklog.so.0 liblog4cpp.so.5; do
    grep -qx "$lib" <<<"$needed" || fail "keycmd is not dynamically linked to $lib"
done

exports=$("$nm" -D -C --defined-only "$keycmd" | names)
grep -qxF protocolDictionary <<<"$exports" || fail "keycmd does not hold protocolDictionary for the libraries"
klog_strong=$("$nm" -D -C --undefined-only "$libdir"/libklog.so.0 | grep -v '^ *w ' | names)
! grep -qxF 'dataDir()' <<<"$klog_strong" || fail "libklog.so.0 needs the program's data directory"
! grep -qxF 'programName()' <<<"$klog_strong" || fail "libklog.so.0 needs the program's name"
grep -qxF 'programName()' <<<"$exports" || fail "keycmd does not give the libraries its name"

outside=$(grep -rn '^#include "' "$src"/platform | grep -v '#include "platform/')
[[ -z $outside ]] || fail "platform/ includes from outside platform/:
$outside"

if ((failed)); then
    echo "--- keycmd's imports from the platform libraries:"
    echo "$taken"
    exit 1
fi
echo "PASS: keycmd imports $(wc -l <<<"$taken") names of the platform interface:"
echo "$taken"
