#!/usr/bin/env bash
# exports_test.sh -- each platform library exports exactly the symbols that
# its Debian symbols file lists (debian/lib*0.symbols), as the package build
# checks (dh_makeshlibs -c4): a template of std types instantiated inside a
# library is exported too, and would fail the package build.
#
#   exports_test.sh NM LIBDIR SOURCEDIR
set -u
[[ $# -eq 3 ]] || { echo "usage: exports_test.sh NM LIBDIR SOURCEDIR" >&2; exit 2; }
nm=$1 libdir=$2 src=$3
command -v c++filt >/dev/null 2>&1 || { echo "SKIP: c++filt is not installed"; exit 77; }
failed=0
for lib in kmsg klog; do
    # The symbols file's names: (c++)"NAME@Base" or NAME@Base.
    want=$(sed -n 's/^ (c++)"\(.*\)@Base" .*/\1/p; s/^ \([A-Za-z_][^@ ]*\)@Base .*/\1/p' \
        "$src/debian/lib${lib}0.symbols" | sort -u)
    got=$("$nm" -D --defined-only "$libdir/lib$lib.so.0" | awk '{ print $3 }' | c++filt | sort -u)
    if [[ $got != "$want" ]]; then
        echo "FAIL: lib$lib.so.0 exports other symbols than debian/lib${lib}0.symbols lists:"
        diff <(echo "$want") <(echo "$got") | head -n 20
        failed=1
    fi
done
((failed == 0)) && echo "PASS: the libraries export what their symbols files list"
exit "$failed"
