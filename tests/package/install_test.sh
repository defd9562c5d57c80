#!/usr/bin/env bash
# install_test.sh -- runs as root inside a fresh Debian root: installs the
# packages in this directory with apt, as a device or a new user's machine
# would, and checks what they hold and what they pull in.
#
#   install_test.sh ARCH VERSION MULTIARCH
#
# For a foreign ARCH (armhf) the architecture is added to dpkg first; the
# programs are then run from outside, under qemu-arm. For the native one it
# also runs keycmd against keyd-sim here, builds a program against
# libkmsg-dev and purges the packages. KEYCMD_OFFLINE=1 (a system without
# network, as the test VM) leaves out what needs the archive: the package
# lists and the compiler.
set -euo pipefail
arch=$1 version=$2 multiarch=$3
cd "$(dirname "$0")"
native="$(dpkg --print-architecture)"
deb() { echo "./$1_${version}_$arch.deb"; }
apt_install() { apt-get install -y -qq --no-install-recommends "$@" >>apt.log 2>&1 || { tail apt.log; exit 1; }; }

fail=0
failed() { echo "FAILED: $*"; fail=1; }

[ "$arch" = "$native" ] || dpkg --add-architecture "$arch"
[ "${KEYCMD_OFFLINE:-0}" = 1 ] || apt-get update -qq
lib="/usr/lib/$multiarch"

# A platform library that no package owns stays: libkmsg0 refuses to install.
mkdir -p "$lib"
echo "the platform's libkmsg" >"$lib/libkmsg.so.0"
if dpkg -i "$(deb libkmsg0)" >refused.log 2>&1; then
    failed "libkmsg0 installed over the platform's own $lib/libkmsg.so.0"
elif [ "$(cat "$lib/libkmsg.so.0")" != "the platform's libkmsg" ] ||
    ! grep -q "belongs to no package" refused.log; then
    failed "libkmsg0 refused, but not as it should:"; cat refused.log
else
    echo "ok: libkmsg0 refuses to replace a libkmsg.so.0 that no package owns"
fi
rm "$lib/libkmsg.so.0"
dpkg --purge "libkmsg0:$arch" >/dev/null 2>&1 || true

# keycmd with its two libraries: apt brings the rest (log4cpp's runtime,
# libstdc++) through the dependencies that shlibs gave them.
apt_install "$(deb keycmd)" "$(deb libkmsg0)" "$(deb libklog0)"
dpkg-query -W -f='${Status}' "liblog4cpp5v5:$arch" | grep -q "install ok installed" ||
    failed "apt did not install log4cpp's runtime for keycmd"
depends="$(dpkg-query -W -f='${Depends}' "keycmd:$arch")"
for d in 'libkmsg0 (>= 1.0.0)' 'libklog0 (>= 1.0.0)' 'liblog4cpp5v5 '; do
    case "$depends" in *"$d"*) ;; *) failed "keycmd does not depend on $d: $depends" ;; esac
done
! dpkg-query -W "keycmd-tools:$arch" >/dev/null 2>&1 || failed "keycmd pulled in keycmd-tools"
apt_install "$(deb keycmd-tools)" "$(deb libkmsg-dev)" "$(deb libklog-dev)"

# package FILE...: every FILE is in the package.
check_files() {
    local pkg=$1 f
    shift
    for f in "$@"; do
        dpkg -L "$pkg:$arch" | grep -qx "$f" || failed "$pkg has no $f"
        [ -e "$f" ] || [ -L "$f" ] || failed "$f is not installed"
    done
}
check_files keycmd /usr/bin/keycmd /etc/apparmor.d/usr.bin.keycmd /usr/share/man/man1/keycmd.1.gz \
    /usr/share/doc/keycmd/copyright /usr/share/doc/keycmd/README.Debian.gz \
    /usr/share/bash-completion/completions/keycmd /usr/share/keycmd/listing.schema.json \
    /usr/share/keycmd/request.schema.json /usr/share/keycmd/usage.schema.json
check_files libkmsg0 "$lib/libkmsg.so.0" "$lib/libkmsg.so.0.1.0" /usr/share/doc/libkmsg0/copyright
check_files libklog0 "$lib/libklog.so.0" "$lib/libklog.so.0.1.0" /usr/share/doc/libklog0/copyright
check_files libkmsg-dev /usr/include/kmsg/kmsg.h "$lib/libkmsg.so" "$lib/pkgconfig/libkmsg.pc" \
    /usr/share/doc/libkmsg-dev/WIRE.md.gz /usr/share/man/man3/kmsg.3.gz
check_files libklog-dev /usr/include/klog/klog.h "$lib/libklog.so" "$lib/pkgconfig/libklog.pc" \
    /usr/share/man/man3/klog.3.gz
for dev in kmsg klog; do
    headers="$(dpkg -L "lib$dev-dev:$arch" | grep '\.h$' || true)"
    [ "$headers" = "/usr/include/$dev/$dev.h" ] || failed "lib$dev-dev headers are not just $dev.h: $headers"
done
# The operator's documentation, not the developer's README.
! dpkg -L "keycmd:$arch" | grep -q 'README\.md' || failed "keycmd ships the developer README"
[ "$(dpkg-query -W -f='${Multi-Arch}' "keycmd-tools:$arch")" = foreign ] ||
    failed "keycmd-tools is not Multi-Arch: foreign"
check_files keycmd-tools /usr/bin/keyd-sim /usr/bin/kmsgtool
check_files keycmd-tools /usr/share/man/man1/keyd-sim.1.gz /usr/share/man/man1/kmsgtool.1.gz

if [ "$arch" = "$native" ]; then
    # What a fleet's scripts read keycmd's JSON with (the VM's image has jq).
    [ "${KEYCMD_OFFLINE:-0}" = 1 ] || apt_install jq python3-jsonschema
    bash ./keycmd_q.sh /usr/bin || fail=1
    # keycmd under its AppArmor profile, where the kernel has AppArmor on;
    # KEYCMD_APPARMOR=1 (the test VM) requires it.
    if aa-enabled --quiet 2>/dev/null; then
        bash ./apparmor_test.sh || fail=1
    elif [ "${KEYCMD_APPARMOR:-0}" = 1 ]; then
        failed "AppArmor is not enabled here: $(aa-enabled 2>&1 || true)"
    else
        echo "skipped: keycmd under its AppArmor profile (AppArmor is not enabled here)"
    fi

    # A program built against libkmsg-dev through pkg-config: a message
    # serialised and parsed again.
    [ "${KEYCMD_OFFLINE:-0}" = 1 ] || apt_install g++ pkgconf
    cat >kmsg_use.cpp <<'EOF'
#include <kmsg/kmsg.h>
#include <cstdio>
int main() {
    KMsg msg(1);
    msg.addTag(KTagFactory::createKTag(21, 0));  // the open marker
    unsigned char buf[1024];
    unsigned short n = msg.getMsg(buf, sizeof buf);
    KMsg* back = KMsg::parseMsg(buf, n);
    if (!back) return 1;
    back->gotoFirst();
    KTag* tag = back->getTag();
    int ok = back->type == 1 && tag && tag->id == 21 && !back->getTag();
    delete back;
    std::puts(ok ? "round trip ok" : "round trip wrong");
    return ok ? 0 : 1;
}
EOF
    # shellcheck disable=SC2046
    if [ "${KEYCMD_OFFLINE:-0}" = 1 ]; then
        echo "skipped (offline): a program built against libkmsg-dev"
    elif g++ -o kmsg_use kmsg_use.cpp $(pkg-config --cflags --libs libkmsg) && ./kmsg_use; then
        echo "ok: a program builds against libkmsg-dev with pkg-config and runs"
    else
        failed "a program built against libkmsg-dev"
    fi

    # Removal leaves no package and no file of ours behind (directories
    # that other packages share may stay).
    ours="keycmd keycmd-tools libkmsg-dev libklog-dev libkmsg0 libklog0"
    # shellcheck disable=SC2086
    dpkg -L $ours | sort -u >files.list
    # shellcheck disable=SC2086
    apt-get purge -y -qq $ours >>apt.log 2>&1
    while read -r f; do
        if [ -L "$f" ] || { [ -e "$f" ] && [ ! -d "$f" ]; }; then failed "$f is still there after the purge"; fi
    done <files.list
    # The site's file of keycmd's profile goes with the purge, as the profile.
    for d in /usr/include/kmsg /usr/include/klog /etc/apparmor.d/local/usr.bin.keycmd; do
        [ ! -e "$d" ] || failed "$d is still there after the purge"
    done
    for p in $ours; do
        status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$p:$arch" 2>/dev/null || true)"
        case "$status" in "" | un*) ;; *) failed "$p is still known to dpkg after the purge: $status" ;; esac
    done
    [ $fail = 0 ] && echo "ok: the purge left no package and no file of ours ($(wc -l <files.list) paths checked)"
fi
[ $fail = 0 ] && echo "ok: the $arch packages install with apt and hold their files"
exit $fail
