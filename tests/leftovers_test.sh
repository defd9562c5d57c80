#!/usr/bin/env bash
# leftovers_test.sh [EMULATOR...] BINARY -- the unit tests leave nothing
# behind: run in an empty working directory with an empty TMPDIR, both are
# empty again after.
set -u
cmd=("$@")
top=$(mktemp -d "${TMPDIR:-/tmp}/keycmd-leftovers.XXXXXX") || exit 1
trap 'rm -rf "$top"' EXIT
mkdir "$top/cwd" "$top/tmp"
(cd "$top/cwd" && TMPDIR=$top/tmp "${cmd[@]}" >"$top/out" 2>&1) || { tail -n 40 "$top/out"; echo "FAIL: the unit tests failed"; exit 1; }
left=$(cd "$top" && find cwd tmp -mindepth 1 | head -n 10)
[[ -z $left ]] || { echo "FAIL: the unit tests left [$left]"; exit 1; }
