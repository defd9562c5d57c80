#!/usr/bin/env bash
# package_test.sh -- builds the Debian package, unpacks it into a temporary
# root and runs keycmd from there.
#   package_test.sh BUILD_DIR ARCH [EMULATOR...]
set -euo pipefail
build="$1" arch="$2"
shift 2
emu=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/*.deb)"

fail=0
check() {  # check WHAT ACTUAL EXPECTED
    if [ "$2" != "$3" ]; then
        echo "FAILED: $1"; echo "  got:      $(printf %q "$2")"; echo "  expected: $(printf %q "$3")"
        fail=1
    fi
}
check "architecture" "$(dpkg-deb -f "$deb" Architecture)" "$arch"
depends="$(dpkg-deb -f "$deb" Depends)"
case "$depends" in
    *liblog4cpp5v5*) ;;
    *) echo "FAILED: the dependencies do not name the log4cpp runtime: $depends"; fail=1 ;;
esac

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/keycmd usr/bin/keyd-sim usr/bin/kmsgtool usr/include/kmsg/kmsg.h \
         usr/share/man/man1/keycmd.1; do
    [ -e "$work/root/$f" ] || { echo "FAILED: $f missing"; fail=1; }
done
[ -n "$(find "$work/root" -name 'libkmsg.so.0' -o -name 'libklog.so.0' | head -1)" ] ||
    { echo "FAILED: the libraries are missing"; fail=1; }

mkdir "$work/data"
out="$(KEYCMD_DATA_DIR="$work/data" "${emu[@]}" "$work/root/usr/bin/keycmd" 2>/dev/null; echo "rc=$?")"
expected="$(printf 'Failed to load input file %s/keyd.conf\nVORN Key Command Line - \e[36mCOMMS\n \e[0mKey has \e[33;1m0 transactions\n\e[0mPlease give at least one argument\n - open  Opens the lock\n - close Close the lock\n - tx    Transfer events\n - s     List transactions\n - q     Show Key details\nDONE\nrc=0' "$work/data")"
check "keycmd from the unpacked package" "$out" "$expected"
exit $fail
