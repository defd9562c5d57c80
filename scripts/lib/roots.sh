# shellcheck shell=bash
# roots.sh -- Debian bookworm roots for the package build and its tests:
# a minimal base root made once with mmdebstrap and kept, copies of it, and
# commands run inside a root with /proc, /dev and /sys mounted for the run.
# Needs common.sh. Everything here runs as root.

ROOTS_DIR="${ROOTS_DIR:-$PWD/build-deb/roots}"

# The mirror this machine's apt uses.
host_mirror() {
    local m=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        m="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)"
    elif [ -f /etc/apt/sources.list ]; then
        m="$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)"
    fi
    echo "${m:-http://deb.debian.org/debian}"
}

# Makes $ROOTS_DIR/base once (mmdebstrap --variant=minbase bookworm) with
# this machine's apt sources; the stamp file marks a finished root.
# mmdebstrap: 23 s here where debootstrap takes 38 s (43 s against 23 s on
# two cores); it downloads in parallel and needs no second stage.
ensure_base_root() {
    local base="$ROOTS_DIR/base"
    [ -f "$base/.keycmd-root-ok" ] && return 0
    ensure_packages mmdebstrap
    roots_umount_all "$base"
    rm -rf --one-file-system "$base"
    mkdir -p "$ROOTS_DIR"
    echo "Making the Debian base root (mmdebstrap, once): $base"
    mmdebstrap --variant=minbase bookworm "$base" "$(host_mirror)" \
        >"$ROOTS_DIR/mmdebstrap.log" 2>&1 ||
        { tail -20 "$ROOTS_DIR/mmdebstrap.log"; return 1; }
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        cp /etc/apt/sources.list.d/debian.sources "$base/etc/apt/sources.list.d/"
        rm -f "$base/etc/apt/sources.list"
    fi
    apt-get clean -o RootDir="$base" 2>/dev/null || true
    touch "$base/.keycmd-root-ok"
}

# copy_root NEW: a copy of the base root.
copy_root() {
    roots_umount_all "$1"
    rm -rf --one-file-system "$1"
    cp -a "$ROOTS_DIR/base" "$1"
}

# Unmounts whatever is mounted below ROOT, deepest first.
roots_umount_all() {
    local root m
    root="$(readlink -m "$1")"
    findmnt -rn -o TARGET | awk -v r="$root/" 'index($0 "/", r) == 1' | sort -r |
        while read -r m; do umount -l "$m" || true; done
}

# remove_root ROOT: unmounts and removes a root (never across a mount).
remove_root() {
    [ -n "$1" ] && [ -d "$1" ] || return 0
    roots_umount_all "$1"
    rm -rf --one-file-system "$1"
}

# root_mount ROOT: /proc and /sys of the host, and a /dev of the root's own:
# a tmpfs with the few nodes that programs need and a private devpts. The
# host's /dev is never bound in: removing the root would delete its nodes.
root_mount() {
    local root="$1" node name major minor
    mount --bind /proc "$root/proc"
    mount --bind /sys "$root/sys"
    mount -t tmpfs -o mode=755,nosuid keycmd-dev "$root/dev"
    for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
        IFS=: read -r name major minor <<<"$node"
        mknod -m 666 "$root/dev/$name" c "$major" "$minor"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 keycmd-devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
}

# root_umount ROOT: undoes root_mount.
root_umount() {
    umount "$1/sys" "$1/dev/pts" "$1/dev" "$1/proc" 2>/dev/null || roots_umount_all "$1"
}

# in_root ROOT COMMAND: runs the shell command in ROOT with /proc, /dev and
# /sys mounted for it, and unmounts them again however the command ends.
in_root() {
    local root="$1" rc=0
    shift
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    root_mount "$root"
    chroot "$root" /usr/bin/env -i \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root TERM=dumb LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        bash -c "$*" || rc=$?
    root_umount "$root"
    return $rc
}
