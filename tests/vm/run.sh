#!/bin/bash
# run.sh -- the test inside the armhf VM, from its second disk: the machine
# is 32-bit ARM with its own kernel; the release's armhf packages on this
# disk install with apt (no network: what they need is in the image), run
# (keycmd against keyd-sim on loopback) and purge without a trace.
set -u
here=/mnt/test
fail=0
machine="$(uname -m)" bits="$(getconf LONG_BIT)"
if [ "$machine" = armv7l ] && [ "$bits" = 32 ]; then
    echo "ok: uname -m $machine, getconf LONG_BIT $bits ($(uname -r))"
else
    echo "FAILED: uname -m $machine, getconf LONG_BIT $bits: no 32-bit ARM system"
    fail=1
fi
mkdir -p /var/lib/apt/lists/partial
# The package test writes its logs beside itself: a copy on the root's
# temporary overlay.
cp -r "$here" /tmp/pkgtest
KEYCMD_OFFLINE=1 bash /tmp/pkgtest/install_test.sh armhf "$(cat "$here/version")" \
    arm-linux-gnueabihf || fail=1
exit $fail
