#!/bin/bash
# repo.sh -- in the armhf VM, after the package test: the device as a fleet
# keeps it, from the repositories on the test disk (no network; made by
# tests/lib/vm_repo.sh). The steps of repo_test.sh: install from the older
# version's repository (and refuse it under another key), upgrade from the
# one with both versions and roll back, refuse an expired copy, and remove.
set -u
here=$(cd "$(dirname "$0")" && pwd)
release=$(cat "$here/repo/release")
read -r version next <"$here/repo/versions"
fail=0
# Debian's sources cannot be reached from here: only the repository counts.
mkdir -p /tmp/apt-sources-off
mv /etc/apt/sources.list.d/* /tmp/apt-sources-off/ 2>/dev/null
mkdir -p /srv
cp "$here/repo/other-key.gpg" /srv/
use() { rm -rf /srv/repo && cp -a "$here/repo/$1" /srv/repo; }
step() { KEYCMD_RELEASE=$release bash "$here/repo_test.sh" "$@" || fail=1; }
echo "The fleet's repository ($release armhf, $version and $next):"
use old && step install "$version"
use both && step upgrade "$next" && step rollback "$version"
use expired && step expired
use both && step remove
rm -f /etc/apt/sources.list.d/keycmd.*
mv /tmp/apt-sources-off/* /etc/apt/sources.list.d/ 2>/dev/null
exit $fail
