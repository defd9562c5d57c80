#!/usr/bin/env bash
# provides_test.sh -- runs as root inside a fresh Debian root whose apt
# sources hold the signed repository (/srv/repo): a device whose platform
# brings its own libkmsg.so.0 and libklog.so.0 outside any package installs
# keycmd with keycmd-platform-provides. The platform's libraries stay as they
# are, keycmd runs on them, and apt stays whole: a later installation works.
#
#   provides_test.sh MULTIARCH
set -euo pipefail
cd "$(dirname "$0")"
multiarch=$1
fail=0
failed() { echo "FAILED: $*"; fail=1; }
apt_q() { apt-get -y -qq -o Dpkg::Use-Pty=0 "$@" >>apt.log 2>&1 || { tail -20 apt.log; exit 1; }; }

echo "deb [signed-by=/srv/repo/keycmd-archive-keyring.gpg] file:/srv/repo bookworm main" \
    >/etc/apt/sources.list.d/keycmd.list
apt-get update -qq >update.log 2>&1 || { cat update.log; exit 1; }

# The platform's libraries: stand-ins in /usr/local/lib, the project's own
# builds of the interface, which no package owns.
apt-get download -qq libkmsg0 libklog0 >>apt.log 2>&1
for p in libkmsg0 libklog0; do dpkg-deb -x "$p"_*.deb unpacked; done
for lib in libkmsg libklog; do
    cp "unpacked/usr/lib/$multiarch/$lib.so.0.1.0" "/usr/local/lib/$lib.so.0"
done
ldconfig
platform_state() { sha256sum /usr/local/lib/libkmsg.so.0 /usr/local/lib/libklog.so.0; }
platform_state >platform.before

apt_q install --no-install-recommends keycmd-platform-provides keycmd
for p in libkmsg0 libklog0; do
    ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
        failed "$p was installed beside the platform's library"
done
for lib in libkmsg libklog; do
    ldd /usr/bin/keycmd | grep -q "$lib.so.0 => /usr/local/lib/$lib.so.0" ||
        { failed "keycmd does not load the platform's $lib.so.0:"; ldd /usr/bin/keycmd; }
done
if apt-get check >check.log 2>&1; then
    echo "ok: apt-get check is clean with keycmd on the platform's libraries"
else
    failed "apt-get check:"; cat check.log
fi

# Later installations work: one from the repository (keyd-sim, to talk to),
# one from Debian.
if apt-get install -y -qq --no-install-recommends keycmd-tools less >>apt.log 2>&1; then
    echo "ok: a later apt-get install works"
else
    failed "a later apt-get install:"; tail -20 apt.log
fi
bash ./keycmd_q.sh /usr/bin || fail=1

apt_q purge keycmd keycmd-tools keycmd-platform-provides
if [ "$(platform_state)" = "$(cat platform.before)" ]; then
    echo "ok: the platform's libraries are untouched by installation and purge"
else
    failed "the platform's libraries changed"
fi
exit $fail
