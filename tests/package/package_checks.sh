#!/usr/bin/env bash
# package_checks.sh -- runs inside the chroot of a release's package build
# (sbuild's, after lintian), with that release's tools: blhc on the build
# log and hardening-check on every ELF file of the packages.
#
#   package_checks.sh DIR ARCH VERSION
#
# DIR holds the .deb files and build.log, the build's log.
set -euo pipefail
dir=$1 arch=$2 version=$3
log="$dir/build.log"

# Every compiler and linker line of the build has the hardening flags...
# The build log is verbose (dh sets CMAKE_VERBOSE_MAKEFILE): one compiler
# line for each "Building" line. With parallel jobs the two come apart, which
# blhc takes for a quiet build, so it skips the "Building" lines.
echo "blhc (hardening flags on every compiler and linker line):"
objects="$(grep -cE 'Building (C|CXX) object' "$log" || true)"
compiled="$(grep -c -- '-o [^ ]*\.o -c ' "$log" || true)"
if [ "$objects" = 0 ] || [ "$objects" != "$compiled" ]; then
    echo "package: $objects objects built, but $compiled compiler lines in $log" >&2
    exit 1
fi
blhc --all --arch="$arch" --ignore-line '\[ *[0-9]+%\] Building .*' "$log"
echo "  ok: $compiled compiler lines and every link line"

# ... and every ELF file shows them. For the libraries fortify and the stack
# protector are left to blhc: libkmsg has no function that
# -fstack-protector-strong guards, and both call memcpy only with sizes known
# at run time, which hardening-check counts as unprotected.
# Control flow and branch protection are left out where this release's
# hardening-check knows them: bookworm's dpkg-buildflags has no such
# feature, armhf has no such instructions, and on trixie amd64 glibc's own
# startup file (crt1.o) has no IBT/SHSTK note, so no linked program has one
# although every object of ours is built with -fcf-protection (blhc checks
# the flags).
# objdump cannot disassemble armhf code for the stack clash check, which is
# informational only.
help="$(hardening-check --help 2>&1 || true)"
common=(--quiet)
for opt in --nocfprotection --nobranchprotection; do
    grep -q -- "$opt" <<<"$help" && common+=("$opt")
done
echo "hardening-check (PIE, stack protector, fortify, RELRO, BIND_NOW; ${common[*]:1}):"
check_dir="$(mktemp -d)"
trap 'rm -rf "$check_dir"' EXIT
for deb in "$dir"/*_"${version}_$arch".deb; do
    # The debug symbol files are no programs.
    case "$deb" in *-dbgsym_*) continue ;; esac
    dpkg-deb -x "$deb" "$check_dir"
done
elves=0
while read -r elf; do
    opts=("${common[@]}")
    case "$elf" in *.so*) opts+=(--nofortify --nostackprotector) ;; esac
    hardening-check "${opts[@]}" "$elf" 2>/dev/null || { hardening-check "$elf"; exit 1; }
    echo "  ${elf#"$check_dir"}: ok"
    elves=$((elves + 1))
done < <(find "$check_dir" -type f -exec sh -c 'head -c4 "$1" | grep -q "^.ELF"' sh {} \; -print | sort)
[ "$elves" -gt 0 ] || { echo "package: no ELF file in the packages" >&2; exit 1; }
