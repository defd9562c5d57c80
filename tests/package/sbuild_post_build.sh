#!/usr/bin/env bash
# sbuild_post_build.sh -- sbuild's post-build command: runs
# package_checks.sh inside the build's own chroot (the release's tools), on
# the packages just built and the build log so far.
#
#   sbuild_post_build.sh WORK ARCH VERSION EXEC...
#
# WORK is scripts/package's work directory (out/ holds sbuild's results,
# package_checks.sh its copy of the checks); EXEC is sbuild's command that
# runs its arguments in the chroot (%SBUILD_CHROOT_EXEC). The checks' output
# also goes to WORK/checks.log.
set -euo pipefail
work=$1 arch=$2 version=$3
shift 3
check="$work/check"
rm -rf "$check"
mkdir "$check"
cp "$work/out/"*_"${version}_$arch".deb "$check/"
# sbuild keeps writing its log: the checks read a copy.
cp -L "$work/out/keycmd_${version}_${arch}.build" "$check/build.log"
cp "$work/package_checks.sh" "$check/"
# shellcheck disable=SC2016 # expanded in the chroot
tar -C "$check" -c . | "$@" sh -c 'rm -rf /check && mkdir /check && tar -x -C /check &&
    bash /check/package_checks.sh /check "$0" "$1"' "$arch" "$version" 2>&1 | tee "$work/checks.log"
