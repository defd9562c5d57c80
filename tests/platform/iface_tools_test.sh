#!/usr/bin/env bash
# iface_tools_test.sh -- the interface-only variants of the platform libraries
# export exactly their interface, and keyd-sim and kmsgtool run on them.
#
#   iface_tools_test.sh NM IFACEDIR BINDIR LISTDIR [EMULATOR...]
#
# Natively the caller puts IFACEDIR first on LD_LIBRARY_PATH with
# LD_BIND_NOW=1; under an emulator, the emulator's options do.
set -u
[[ $# -ge 4 ]] || { echo "usage: iface_tools_test.sh NM IFACEDIR BINDIR LISTDIR [EMULATOR...]" >&2; exit 2; }
nm=$1 iface=$2 bindir=$3 lists=$4
shift 4
failed=0
fail() { echo "FAIL: $*"; failed=1; }
names() { sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' | sed -E 's/@.*$//' | sort -u; }

for lib in kmsg klog; do
    exported=$("$nm" -D -C --defined-only "$iface/lib$lib.so.0" | names)
    listed=$(grep -v '^#' "$lists/$lib.interface" | grep -v '^$' | sort -u)
    [[ $exported == "$listed" ]] || fail "lib$lib.so.0 variant exports other names:
$(diff <(echo "$listed") <(echo "$exported"))"
done

"$@" "$bindir/keyd-sim" --help >/dev/null 2>&1 || fail "keyd-sim --help does not run on the variants"
decoded=$("$@" "$bindir/kmsgtool" encode 1 OPEN:u8=0 LOCKTAG:bytes=102DF22A22 |
    "$@" "$bindir/kmsgtool" -N decode)
[[ $decoded == $'type 1\nOPEN:u8=0\nLOCKTAG:bytes=102DF22A22' ]] ||
    fail "kmsgtool round trip on the variants gives: $decoded"
((failed)) && exit 1
echo "PASS: the variants export their interface alone, and the tools run on them"
