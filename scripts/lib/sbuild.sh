# shellcheck shell=bash
# sbuild.sh -- package builds with sbuild in unshare mode: each build in a
# fresh chroot unpacked from a tarball of the release (mmdebstrap, made once
# and kept), inside user namespaces, with no root on the host and no /dev
# or /sys of ours. Needs common.sh and roots.sh.
#
# Run as root, the builds run as the unprivileged user keycmd-build
# (KEYCMD_SBUILD_USER), made here with its own subordinate ids; run as
# another user, they run as that user, who needs entries in /etc/subuid and
# /etc/subgid. Tarballs live in the build user's ~/.cache/sbuild/, where
# sbuild looks for them; the name carries a hash of what goes into them, so
# a changed recipe makes a new one and an old one is never used for it.

SBUILD_USER="${KEYCMD_SBUILD_USER:-keycmd-build}"

# What each release's tarball holds beyond the buildd variant: the build
# tools every build needs, the armhf cross toolchain and the tools of the
# checks after the build (lintian, blhc, hardening-check in devscripts); and
# apt's own solver (apt-utils), which sbuild's cross-build resolver calls:
# without it sbuild copies in the host's, built for the host's release.
SBUILD_TOOLS="debhelper,cmake,pkgconf,lintian,blhc,devscripts,crossbuild-essential-armhf,apt-utils"

# sbuild_build_depends CONTROL ARCH: the native build's dependencies in
# CONTROL (every profile's, for ARCH; debhelper for the virtual
# debhelper-compat; the first of alternatives), one name each line. They
# go into the tarball, read from debian/control itself so that the list
# cannot fall behind it, and a native build installs nothing (each package
# that was missing cost every build a download and an install). A cross
# build still installs liblog4cpp5-dev:armhf, which cannot stand beside
# the native one (it is not Multi-Arch: same).
sbuild_build_depends() {
    # shellcheck disable=SC2016 # a program in Perl
    perl -MDpkg::Control::Info -MDpkg::Deps -e '
        my $src = Dpkg::Control::Info->new($ARGV[0])->get_source;
        my $deps = deps_parse(join(", ", grep { defined } map { $src->{$_} }
                qw(Build-Depends Build-Depends-Arch Build-Depends-Indep)),
            build_dep => 1, reduce_restrictions => 1, host_arch => $ARGV[1],
            build_arch => $ARGV[1], build_profiles => []) or die "sbuild.sh: $ARGV[0]: Build-Depends unparsable\n";
        for my $dep ($deps->get_deps) {
            $dep = ($dep->get_deps)[0] if $dep->isa("Dpkg::Deps::OR");
            print $dep->{package} eq "debhelper-compat" ? "debhelper" : $dep->{package}, "\n";
        }' "$1" "$2"
}

# sbuild_include: what mmdebstrap installs into the tarball, comma-separated,
# each package once.
sbuild_include() {
    local depends
    depends="$(sbuild_build_depends debian/control "$(dpkg --print-architecture)")" || return 1
    { tr , '\n' <<<"$SBUILD_TOOLS"; echo "$depends"; } | awk 'NF && !seen[$0]++' | paste -sd,
}

# sbuild_user: the user the builds run as.
sbuild_user() {
    if [ "$(id -u)" -eq 0 ]; then echo "$SBUILD_USER"; else id -un; fi
}

# sbuild_home: that user's home.
sbuild_home() { getent passwd "$(sbuild_user)" | cut -d: -f6; }

# as_build_user COMMAND...: runs COMMAND as the build user, in its home
# (the working directory may be one that user cannot enter).
as_build_user() {
    local home
    home="$(sbuild_home)"
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$home" && runuser -u "$SBUILD_USER" -- env HOME="$home" "$@")
    else
        (cd "$home" && "$@")
    fi
}

# next_subid FILE: the first id past every range in FILE (at least 100000,
# where useradd starts them).
next_subid() {
    awk -F: 'BEGIN { n = 100000 } NF == 3 && $2 + $3 > n { n = $2 + $3 } END { print n }' "$1" 2>/dev/null ||
        echo 100000
}

# ensure_sbuild_user: as root, the system user keycmd-build with a range of
# 65536 subordinate user and group ids (its chroots' ids); as another user,
# a check that the user has such ranges.
ensure_sbuild_user() {
    local user first
    user="$(sbuild_user)"
    if [ "$(id -u)" -ne 0 ]; then
        if ! grep -q "^$user:" /etc/subuid 2>/dev/null || ! grep -q "^$user:" /etc/subgid 2>/dev/null; then
            echo "package: $user has no subordinate ids for sbuild's user namespaces; add them with:" \
                "sudo usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user" >&2
            return 1
        fi
        return 0
    fi
    # Two builds that start at once on a new machine make the user once.
    mkdir -p "$KEYCMD_CACHE"
    (
        flock 9
        if ! getent passwd "$user" >/dev/null; then
            useradd --system --user-group --create-home --home-dir "/var/lib/$user" \
                --shell /usr/sbin/nologin --comment "keycmd package builds" "$user"
        fi
        if ! grep -q "^$user:" /etc/subuid 2>/dev/null; then
            first="$(next_subid /etc/subuid)"
            usermod --add-subuids "$first-$((first + 65535))" "$user"
        fi
        if ! grep -q "^$user:" /etc/subgid 2>/dev/null; then
            first="$(next_subid /etc/subgid)"
            usermod --add-subgids "$first-$((first + 65535))" "$user"
        fi
    ) 9>"$KEYCMD_CACHE/sbuild-user.lock"
}

# The architectures of a tarball: this machine's and the device's.
sbuild_architectures() {
    local native
    native="$(dpkg --print-architecture)"
    if [ "$native" = armhf ]; then echo armhf; else echo "$native,armhf"; fi
}

# sbuild_sources RELEASE: the apt sources of the release's tarball, one line
# each (the release, its updates and its security updates, from this
# machine's mirror).
sbuild_sources() {
    local mirror
    mirror="$(host_mirror)"
    printf '%s\n' "deb $mirror $1 main" "deb $mirror $1-updates main" \
        "deb ${mirror%/debian}/debian-security $1-security main"
}

# sbuild_tarball RELEASE: the path of the release's tarball, made first if
# it is not there (as the build user, mmdebstrap in unshare mode; written
# under another name and renamed, under a lock, so that two builds at once
# make it once and never use half of it).
sbuild_tarball() {
    local release="$1" cache recipe hash tarball log include
    include="$(sbuild_include)" || return 1
    recipe="$(printf '%s\n' "$release" "$include" "$(sbuild_architectures)" &&
        sbuild_sources "$release" && declare -f sbuild_tarball)"
    hash="$(printf '%s' "$recipe" | sha256sum | cut -c1-12)"
    cache="$(sbuild_home)/.cache/sbuild"
    tarball="$cache/keycmd-$release-$hash.tar"
    log="$cache/keycmd-$release-$hash.log"
    as_build_user mkdir -p "$cache"
    local sources=()
    mapfile -t sources < <(sbuild_sources "$release")
    # shellcheck disable=SC2016 # expanded by the inner shell
    as_build_user flock "$cache/.lock" bash -c '
        tarball=$1 log=$2 release=$3 archs=$4 include=$5
        shift 5
        [ -f "$tarball" ] && exit 0
        echo "Making the Debian $release tarball for sbuild (mmdebstrap, once): $tarball" >&2
        mmdebstrap --mode=unshare --variant=buildd --format=tar --architectures="$archs" \
            --include="$include" "$release" "$tarball.part" "$@" >"$log" 2>&1 &&
            mv "$tarball.part" "$tarball" ||
            { tail -20 "$log" >&2; rm -f "$tarball.part"; exit 1; }
        # The tarballs of the release made by another recipe are not used again.
        for old in "${tarball%-*}"-*.tar; do
            [ "$old" = "$tarball" ] || rm -f "$old" "${old%.tar}.log"
        done' \
        sh "$tarball" "$log" "$release" "$(sbuild_architectures)" "$include" "${sources[@]}" ||
        return 1
    echo "$tarball"
}
