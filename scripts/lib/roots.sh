# shellcheck shell=bash
# roots.sh -- the releases' versions and apt sources, and Debian roots for
# the package tests (installs, autopkgtest, the repository, the VM's
# cross-built suite), one release each (releases.sh, sourced here): a
# minimal base root per release made once with mmdebstrap and kept in the
# cache (cache.sh), copies of it, and commands run inside a root with /proc,
# /sys and a /dev of its own mounted for the run. The package builds
# themselves run in sbuild's chroots (sbuild.sh). Needs common.sh. The roots
# need root.

# shellcheck source=scripts/lib/releases.sh
. "${BASH_SOURCE[0]%/*}/releases.sh"
# shellcheck source=scripts/lib/cache.sh
. "${BASH_SOURCE[0]%/*}/cache.sh"
# The test roots made from the base roots: in the work tree, for one run.
ROOTS_DIR="${ROOTS_DIR:-$PWD/build-deb/roots}"

# The mirror this machine's apt uses.
host_mirror() {
    local m=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        m="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)"
    elif [ -f /etc/apt/sources.list ]; then
        m="$(awk '$1 == "deb" && $2 ~ /debian\/?$/ { print $2; exit }' /etc/apt/sources.list)"
    fi
    echo "${m:-http://deb.debian.org/debian}"
}

# release_sources RELEASE: the apt sources of a root of RELEASE (deb822),
# from this machine's mirror: the release, its updates and its security
# updates. A root never uses the host's own release.
release_sources() {
    local mirror
    mirror="$(host_mirror)"
    cat <<EOF
Types: deb
URIs: $mirror
Suites: $1 $1-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: $1-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

# base_root_recipe RELEASE: what the base root of RELEASE is made of: the
# release, its sources and the functions that make it.
base_root_recipe() {
    printf '%s\n' "base root: Debian $1, mmdebstrap --variant=minbase, $(host_mirror)"
    release_sources "$1"
    declare -f make_base_root fix_root_proc
}

# base_root RELEASE: where the base root of RELEASE lives (in the cache,
# named by its recipe; ensure_base_root makes it).
base_root() {
    cache_entry "base-$1" "$(base_root_recipe "$1")"
}

# make_base_root DIR RELEASE: a minimal root of RELEASE in DIR, with the
# release's own apt sources and no package lists. mmdebstrap: 23 s here
# where debootstrap takes 38 s (23 s against 43 s on two cores); it
# downloads in parallel and needs no second stage.
make_base_root() {
    local dir="$1" release="$2" log="$KEYCMD_CACHE/base-$2.log"
    echo "Making the Debian $release base root (mmdebstrap, once): $dir"
    mmdebstrap --variant=minbase "$release" "$dir" "$(host_mirror)" >"$log" 2>&1 ||
        { tail -20 "$log"; return 1; }
    fix_root_proc "$dir"
    rm -f "$dir/etc/apt/sources.list"
    release_sources "$release" >"$dir/etc/apt/sources.list.d/debian.sources"
    apt-get clean -o RootDir="$dir" 2>/dev/null || true
}

# ensure_base_root [RELEASE]: makes the base root of RELEASE (default: the
# default release) once, in the cache.
ensure_base_root() {
    local release="${1:-$DEFAULT_RELEASE}"
    check_release "$release" || return 1
    [ -f "$(base_root "$release")/.keycmd-recipe" ] && return 0
    ensure_packages mmdebstrap debian-archive-keyring
    cached "base-$release" "$(base_root_recipe "$release")" make_base_root "$release"
}

# In a container mmdebstrap may leave ROOT/proc a symlink to the host's /proc:
# a mount "on" it would land on the host's /proc. Make it a directory.
fix_root_proc() {
    if [ -L "$1/proc" ]; then
        rm -f "$1/proc"
        mkdir -m 0555 "$1/proc"
    fi
}

# copy_root NEW [RELEASE [FROM]]: a copy of the base root of RELEASE
# (default: the default release), or of the root FROM.
copy_root() {
    remove_root "$1"
    mkdir -p "$(dirname "$1")"
    cp -a "${3:-$(base_root "${2:-$DEFAULT_RELEASE}")}" "$1"
    rm -f "$1/.keycmd-recipe"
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

# mount_root_dev ROOT: a /dev of the root's own (tmpfs with the usual nodes,
# a private devpts), never the host's: removing a root through a bound /dev
# would delete the host's device nodes.
mount_root_dev() {
    local dev="$1/dev" n
    mount -t tmpfs -o mode=0755,nosuid keycmd-dev "$dev"
    for n in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
        # shellcheck disable=SC2086 # three words: name, major, minor
        set -- $n
        mknod -m 0666 "$dev/$1" c "$2" "$3"
    done
    mkdir "$dev/pts" "$dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$dev/pts"
    ln -s pts/ptmx "$dev/ptmx"
    ln -s /proc/self/fd "$dev/fd"
    mount -t tmpfs -o mode=1777,nosuid,nodev keycmd-shm "$dev/shm"
}

# root_mount ROOT: /proc, /sys and a /dev of the root's own, for a tool that
# enters the root itself (autopkgtest's chroot runner); root_umount undoes it.
root_mount() {
    fix_root_proc "$1"
    mount -t proc proc "$1/proc"
    mount --rbind /sys "$1/sys"
    mount_root_dev "$1"
}
root_umount() { roots_umount_all "$1"; }

# in_root ROOT COMMAND: runs the shell command in ROOT with /proc, /sys and
# its own /dev mounted for it, and unmounts them again however it ends.
in_root() {
    local root="$1" rc=0
    shift
    fix_root_proc "$root"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount_root_dev "$root"
    chroot "$root" /usr/bin/env -i \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root TERM=dumb LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        bash -c "$*" || rc=$?
    roots_umount_all "$root"
    return $rc
}

# release_version RELEASE CHANGELOG: the version of the newest entry for
# RELEASE (its distribution field).
release_version() {
    awk -v r="$1" '$1 == "keycmd" && $3 == r ";" { gsub(/[()]/, "", $2); print $2; exit }' "$2"
}

# release_changelog RELEASE CHANGELOG: the changelog of one release's build:
# every entry but those of the other releases.
release_changelog() {
    awk -v r="$1" -v all=" $RELEASES " '
        /^keycmd / { d = $3; sub(/;$/, "", d); skip = d != r && index(all, " " d " ") > 0 }
        !skip' "$2"
}
