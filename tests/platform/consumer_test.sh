#!/usr/bin/env bash
# consumer_test.sh -- installs the build into a temporary root and builds a
# program against it with `pkg-config --cflags --libs libkmsg` alone.
#
#   consumer_test.sh BUILDDIR SOURCEDIR CXX [EMULATOR...]
#
# KEYCMD_CONSUMER_FLAGS: further compiler flags, separated by spaces.
set -u
[[ $# -ge 3 ]] || { echo "usage: consumer_test.sh BUILDDIR SOURCEDIR CXX [EMULATOR...]" >&2; exit 2; }
build=$1 src=$2 cxx=$3
shift 3
command -v pkg-config >/dev/null || { echo "SKIP: pkg-config is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/keycmd-consumer.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
root=$work/root

# "preinstall" relinks the programs and libraries where installing needs it
# (a tree without an installed RPATH, as the packages build it).
{ cmake --build "$build" --target preinstall && cmake --install "$build" --prefix "$root"; } \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
"$src/tests/runpath_test.sh" readelf "$root" || exit 1
pc=$(find "$root" -name libkmsg.pc)
[[ -n $pc ]] || { echo "FAIL: no libkmsg.pc installed"; exit 1; }
export PKG_CONFIG_PATH=${pc%/*}
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR

# The installed headers are the two libraries' alone, with the wire format
# and the manual pages beside them.
headers=$(cd "$root" && find . -name '*.h' | sort)
[[ $headers == "./include/klog/klog.h"$'\n'"./include/kmsg/kmsg.h" ]] ||
    { echo "FAIL: installed headers are not just klog/klog.h and kmsg/kmsg.h:"; echo "$headers"; exit 1; }
for f in share/doc/keycmd/WIRE.md share/man/man3/kmsg.3 share/man/man3/klog.3; do
    [[ -f $root/$f ]] || { echo "FAIL: $f is not installed"; exit 1; }
done

libdir=$(pkg-config --variable=libdir libkmsg)
# The build's own compiler flags (a sanitizer build's libraries need them).
read -r -a flags <<<"${KEYCMD_CONSUMER_FLAGS:-}"
# shellcheck disable=SC2046
"$cxx" "${flags[@]}" -std=c++17 -Wall -Wextra -Werror -o "$work/consumer" "$src/tests/platform/consumer.cpp" \
    $(pkg-config --cflags --libs libkmsg) -Wl,-rpath,"$libdir" ||
    { echo "FAIL: the consumer does not build from the installed tree"; exit 1; }
"$@" "$work/consumer"
