#!/usr/bin/env bash
# runpath_test.sh -- no ELF file under the directories has an empty entry in
# its RUNPATH or RPATH: the loader reads one as the working directory, so a
# library planted where a program runs would be loaded.
#
#   runpath_test.sh READELF DIR...
set -u
[[ $# -ge 2 ]] || { echo "usage: runpath_test.sh READELF DIR..." >&2; exit 2; }
readelf=$1
shift
failed=0 checked=0
while IFS= read -r -d '' f; do
    [[ $(head -c 4 "$f" | od -An -c | tr -d ' ') == 177ELF ]] || continue
    checked=$((checked + 1))
    while IFS= read -r path; do
        if [[ -z $path || $path == :* || $path == *: || $path == *::* ]]; then
            echo "FAIL: $f has an empty entry in [$path]"
            failed=1
        fi
    done < <("$readelf" -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$@" -type f -print0)
((checked > 0)) || { echo "FAIL: no ELF file under $*"; exit 1; }
((failed)) && exit 1
echo "PASS: $checked ELF files, no empty RUNPATH or RPATH entry"
