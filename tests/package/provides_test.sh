#!/usr/bin/env bash
# provides_test.sh -- runs as root inside a fresh Debian root whose apt
# sources hold the signed repository (/srv/repo): a device whose platform
# brings its own libkmsg.so.0 and libklog.so.0 outside any package (in
# /usr/local/lib, then in the multiarch directory). apt-get install keycmd
# is refused before keycmd is unpacked, names the command that works, and
# leaves apt whole; that command installs keycmd with
# keycmd-platform-provides. The platform's libraries stay as they are,
# keycmd runs on them, and a later installation works.
#
#   provides_test.sh MULTIARCH
set -euo pipefail
cd "$(dirname "$0")"
multiarch=$1
fail=0
failed() { echo "FAILED: $*"; fail=1; }
apt_q() { apt-get -y -qq -o Dpkg::Use-Pty=0 "$@" >>apt.log 2>&1 || { tail -20 apt.log; exit 1; }; }

echo "deb [signed-by=/srv/repo/keycmd-archive-keyring.gpg] file:/srv/repo ${KEYCMD_RELEASE:-bookworm} main" \
    >/etc/apt/sources.list.d/keycmd.list
apt-get update -qq >update.log 2>&1 || { cat update.log; exit 1; }

# The platform's libraries: stand-ins, the project's own builds of the
# interface, which no package owns; in /usr/local/lib, then in the multiarch
# directory, where libkmsg0 and libklog0 would overwrite them.
apt-get download -qq libkmsg0 libklog0 >>apt.log 2>&1
for p in libkmsg0 libklog0; do dpkg-deb -x "$p"_*.deb unpacked; done
platform_state() { sha256sum "$dir/libkmsg.so.0" "$dir/libklog.so.0"; }
status_of() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | tr -d ' '; }
named='apt-get install keycmd-platform-provides keycmd'
first=1
for dir in /usr/local/lib "/usr/lib/$multiarch"; do
    echo "The platform's libraries in $dir:"
    for lib in libkmsg libklog; do
        cp "unpacked/usr/lib/$multiarch/$lib.so.0.1.0" "$dir/$lib.so.0"
    done
    ldconfig
    platform_state >platform.before

    # keycmd alone: refused before it is unpacked, with the command that
    # works; apt stays whole.
    if apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends keycmd >refused.log 2>&1; then
        failed "apt-get install keycmd took the place of the platform's libraries"
    elif ! grep -qF "    $named" refused.log; then
        failed "the refusal does not name '$named':"; tail -20 refused.log
    else
        echo "ok: apt-get install keycmd is refused and names '$named'"
    fi
    # Not installed, whatever apt wanted (un, pn, in): neither unpacked nor
    # half-installed.
    for p in keycmd libkmsg0 libklog0; do
        case "$(status_of "$p")" in
            "" | ?n) ;;
            *) failed "$p is left in state $(status_of "$p") after the refusal" ;;
        esac
    done
    if apt-get check >check.log 2>&1; then
        echo "ok: apt-get check is clean after the refusal"
    else
        failed "apt-get check after the refusal:"; cat check.log
    fi

    # The named command.
    apt_q install --no-install-recommends keycmd-platform-provides keycmd
    for p in libkmsg0 libklog0; do
        [ "$(status_of "$p")" != ii ] || failed "$p was installed beside the platform's library"
    done
    for lib in libkmsg libklog; do
        [ "$(ldd /usr/bin/keycmd | awk -v l="$lib.so.0" '$1 == l { print $3 }' | xargs readlink -f)" = \
            "$(readlink -f "$dir/$lib.so.0")" ] ||
            { failed "keycmd does not load the platform's $lib.so.0:"; ldd /usr/bin/keycmd; }
    done
    if apt-get check >check.log 2>&1; then
        echo "ok: apt-get check is clean with keycmd on the platform's libraries"
    else
        failed "apt-get check:"; cat check.log
    fi

    if [ $first = 1 ]; then
        # Later installations work: one from the repository (keyd-sim, to
        # talk to), one from Debian.
        if apt-get install -y -qq --no-install-recommends keycmd-tools less jq >>apt.log 2>&1; then
            echo "ok: a later apt-get install works"
        else
            failed "a later apt-get install:"; tail -20 apt.log
        fi
        bash ./keycmd_q.sh /usr/bin || fail=1
    fi
    first=0

    apt_q purge keycmd keycmd-tools keycmd-platform-provides
    if [ "$(platform_state)" = "$(cat platform.before)" ]; then
        echo "ok: the platform's libraries are untouched by installation and purge"
    else
        failed "the platform's libraries changed"
    fi
    rm -f "$dir/libkmsg.so.0" "$dir/libklog.so.0"
    ldconfig
done
exit $fail
