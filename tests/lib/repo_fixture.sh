# shellcheck shell=bash
# repo_fixture.sh -- what the repository tests build around scripts/repo: a
# newer version of the packages, the throw-away keys, the repositories and
# an expired copy. Needs scripts/lib/common.sh and scripts/lib/roots.sh; runs
# in the project root.

# next_version RELEASE: the versions of this and of the next release build:
# sets REPO_VERSION (the release's entry in debian/changelog), REPO_UPSTREAM
# (CMakeLists.txt's), NEXT_UPSTREAM (its last number one up) and
# NEXT_VERSION (with the release's suffix).
next_version() {
    REPO_VERSION="$(release_version "$1" debian/changelog)"
    REPO_UPSTREAM="$(sed -n 's/^project(keycmd VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
    NEXT_UPSTREAM="${REPO_UPSTREAM%.*}.$((${REPO_UPSTREAM##*.} + 1))"
    NEXT_VERSION="$NEXT_UPSTREAM${REPO_VERSION#"$REPO_UPSTREAM"}"
}

# next_build RELEASE WORK [ARCH]: the packages of the next version (the
# upstream version's last number one up, in CMakeLists.txt and in changelog
# entries as for a real version: the upstream entry, then the release's, a
# second later, since lintian wants the newest entry newer than the one
# before), without the test suite, into WORK/next/dist/RELEASE/, under
# umask 077. Sets NEXT_VERSION.
next_build() {
    local release=$1 work=$2 arch=${3:-} src
    next_version "$release"
    local upstream=$REPO_UPSTREAM next_upstream=$NEXT_UPSTREAM
    src="$work/next"
    rm -rf "$src"
    mkdir -p "$src"
    git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do
        [ -e "$f" ] && printf '%s\0' "$f"
    done | tar -c --null -T - | tar -x -C "$src"
    sed -i "s/^project(keycmd VERSION $upstream/project(keycmd VERSION $next_upstream/" "$src/CMakeLists.txt"
    # The new-version recipe (docs/packaging.md): the maintainer's name of debian/control, entries
    # a second apart.
    local maintainer
    maintainer="$(sed -n 's/^Maintainer: //p' debian/control)"
    (cd "$src" && export DEBFULLNAME="${maintainer% <*}" DEBEMAIL="${maintainer##*<}" &&
        DEBEMAIL="${DEBEMAIL%>}" &&
        dch -v "$next_upstream" --distribution unstable --force-distribution "Upgrade test build." &&
        sleep 1 &&
        dch -v "$NEXT_VERSION" --distribution "$release" --force-distribution "Built for $release.") \
        >/dev/null 2>&1
    echo "Building $NEXT_VERSION ${arch:-native} for the upgrade (log: $work/next.log)"
    # The copy lies inside this work tree: git must not take it for part of
    # it. It reuses this tree's roots, in a build directory of its own.
    # shellcheck disable=SC2086 # ARCH is one word or none
    # In the shell of the key's recipe (umask 077), as an operator runs it.
    (cd "$src" && umask 077 && GIT_CEILING_DIRECTORIES="$work" DEB_BUILD_OPTIONS=nocheck ROOTS_DIR="$ROOTS_DIR" \
        KEYCMD_PACKAGE_DIR=next scripts/package --release "$release" $arch) \
        >"$work/next.log" 2>&1 ||
        { tail -30 "$work/next.log"; return 1; }
}

# next_repack RELEASE WORK ARCH: the packages of the next version made from
# this version's packages of dist/RELEASE/ (ARCH and all) without a build:
# each unpacked, its version and the versions its relations name set to the
# next one, packed again, into WORK/next/dist/RELEASE/. What a device's
# upgrade and roll-back exercise (apt, the maintainer scripts, the data
# directory) is the same; the files differ from a real next build only in
# the version that keycmd and its man pages name. Sets NEXT_VERSION.
next_repack() {
    local release=$1 work=$2 arch=$3 deb name out tree
    next_version "$release"
    local version=$REPO_VERSION
    out="$work/next/dist/$release"
    tree="$work/next/tree"
    rm -rf "$work/next"
    mkdir -p "$out"
    echo "Making $NEXT_VERSION $arch for the upgrade from the $version packages (no build)"
    for deb in "dist/$release"/*_"${version}"_"$arch".deb "dist/$release"/*_"${version}"_all.deb; do
        [ -f "$deb" ] || continue
        case "$deb" in *-dbgsym_*) continue ;; esac
        name="${deb##*/}"
        rm -rf "$tree"
        dpkg-deb -R "$deb" "$tree"
        # The version as a whole word: in Version and in every relation.
        sed -i "s/\(^Version: \|[(=<> ]\)${version//./\\.}\([),]\|\$\)/\1$NEXT_VERSION\2/g" "$tree/DEBIAN/control"
        grep -q "^Version: $NEXT_VERSION\$" "$tree/DEBIAN/control" ||
            { echo "repo fixture: no version $version in $deb" >&2; return 1; }
        dpkg-deb --root-owner-group -Zxz --build "$tree" "$out/${name/_${version}_/_${NEXT_VERSION}_}" >/dev/null ||
            return 1
    done
    rm -rf "$tree"
    [ -n "$(ls "$out")" ] || { echo "repo fixture: no $version packages in dist/$release/" >&2; return 1; }
}

# test_keys WORK: the repository's key (WORK/repo-key.asc, its home
# WORK/gnupg) and another one that apt must not accept
# (WORK/other-key.gpg, public).
test_keys() {
    local work=$1
    mkdir -m 700 "$work/gnupg" "$work/gnupg-other"
    GNUPGHOME="$work/gnupg" gpg --batch --quiet --passphrase '' --quick-gen-key "keycmd test repository" ed25519 sign never
    GNUPGHOME="$work/gnupg" gpg --batch --quiet --export-secret-keys >"$work/repo-key.asc"
    GNUPGHOME="$work/gnupg-other" gpg --batch --quiet --passphrase '' --quick-gen-key "another repository" ed25519 sign never
    GNUPGHOME="$work/gnupg-other" gpg --batch --quiet --export >"$work/other-key.gpg"
}

# test_keys_stop WORK: ends the agents that the key generation started.
test_keys_stop() {
    local home
    for home in "$1/gnupg" "$1/gnupg-other"; do
        [ ! -d "$home" ] || gpgconf --homedir "$home" --kill gpg-agent 2>/dev/null || true
    done
}

# fixture_repo WORK RELEASE ARCH OUT DIST...: the packages of ARCH in the
# DISTs added to the repository OUT (its pool keeps what it held), signed
# with WORK's repository key.
fixture_repo() {
    local work=$1 release=$2 arch=$3 to=$4 d f
    shift 4
    local into="$work/dist/$release"
    rm -rf "$work/dist"
    mkdir -p "$into"
    for d in "$@"; do
        for f in "$d"/*_"$arch".deb "$d"/*_"$arch".buildinfo; do [ ! -f "$f" ] || cp "$f" "$into/"; done
    done
    # As a build in a shell of umask 077 may leave them: the owner's alone.
    chmod 600 "$into"/*.deb
    # As an operator runs it: in the shell of the key's recipe (umask 077).
    (umask 077 && scripts/repo --key "$work/repo-key.asc" --dist "$work/dist" --out "$to") 2>"$work/repo.log" ||
        { cat "$work/repo.log"; return 1; }
}

# expire WORK RELEASE REPO [DATE]: REPO's Release with a Valid-Until of
# yesterday, signed again with WORK's repository key; with DATE, a Date of
# DATE (a clock that is behind) and a Valid-Until a week after it.
expire() {
    local rel="$3/dists/$2/Release" until=yesterday
    if [ -n "${4:-}" ]; then
        until="$4 + 7 days"
        sed -i "s/^Date: .*/Date: $(LC_ALL=C date -u -R -d "$4" | sed 's/+0000$/UTC/')/" "$rel"
    fi
    sed -i "s/^Valid-Until: .*/Valid-Until: $(LC_ALL=C date -u -R -d "$until" | sed 's/+0000$/UTC/')/" "$rel"
    rm -f "${rel%/*}/InRelease" "${rel%/*}/Release.gpg"
    GNUPGHOME="$1/gnupg" gpg --batch --quiet --clearsign -o "${rel%/*}/InRelease" "$rel"
    GNUPGHOME="$1/gnupg" gpg --batch --quiet --armor --detach-sign -o "${rel%/*}/Release.gpg" "$rel"
}

# poll_repo REPO RELEASE STOP: looks at REPO as apt does, again and again
# until the file STOP exists: InRelease, then Release, Release.gpg and
# every index that InRelease names, by its name and, with Acquire-By-Hash,
# by its hash. Prints
# "LOOKS MISSES", and each missing file (at most 5) on standard error.
poll_repo() {
    local d="$1/dists/$2" looks=0 misses=0 text f h size path by_hash
    miss() {
        misses=$((misses + 1))
        [ "$misses" -gt 5 ] || echo "poll: look $looks: no $1" >&2
    }
    while [ ! -e "$3" ]; do
        looks=$((looks + 1))
        if ! text="$(cat "$d/InRelease" 2>/dev/null)" || [ -z "$text" ]; then
            miss InRelease
            continue
        fi
        by_hash=0
        ! grep -q '^Acquire-By-Hash: yes$' <<<"$text" || by_hash=1
        for f in Release Release.gpg; do [ -s "$d/$f" ] || miss "$f"; done
        while read -r h size path; do
            [ -n "$path" ] || continue
            [ -s "$d/$path" ] || miss "$path"
            [ "$by_hash" = 0 ] || [ -s "$d/${path%/*}/by-hash/SHA256/$h" ] || miss "${path%/*}/by-hash/SHA256/$h ($size bytes)"
        done < <(sed -n '/^SHA256:/,/^[^ ]/{/^ /p}' <<<"$text")
    done
    echo "$looks $misses"
}
