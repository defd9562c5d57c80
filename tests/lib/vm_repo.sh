# shellcheck shell=bash
# vm_repo.sh -- the repositories that the armhf VM installs from, on its test
# disk: the release's armhf packages, then those and a newer version beside
# them, and an expired copy (tests/vm/repo.sh runs the device's steps).
# Needs scripts/lib/common.sh, scripts/lib/roots.sh and repo_fixture.sh. Runs
# as root.

# vm_repo_fixture RELEASE DIST OUT: OUT/old, OUT/both and OUT/expired, the
# key that apt must refuse (OUT/other-key.gpg), and OUT/versions and
# OUT/release for the VM.
vm_repo_fixture() {
    local release=$1 dist=$2 out=$3 work="$VM_DIR/$1-repo" rc=0
    ensure_packages apt-utils gnupg devscripts
    rm -rf "$work" "$out"
    mkdir -p "$work" "$out"
    next_repack "$release" "$work" armhf || return 1
    test_keys "$work"
    {
        fixture_repo "$work" "$release" armhf "$out/old" "$dist" &&
            cp -a "$out/old" "$out/both" &&
            fixture_repo "$work" "$release" armhf "$out/both" "$work/next/dist/$release" &&
            cp -a "$out/both" "$out/expired" &&
            expire "$work" "$release" "$out/expired"
    } || rc=1
    test_keys_stop "$work"
    [ $rc = 0 ] || return 1
    cp "$work/other-key.gpg" "$out/"
    echo "$(release_version "$release" debian/changelog) $NEXT_VERSION" >"$out/versions"
    echo "$release" >"$out/release"
}
