# shellcheck shell=bash
# vm_suite.sh -- the test suite for the armhf VM: cross-built in a root of
# the release with the armhf cross toolchain (a copy of the base root with
# the packages, made once and cached: cache.sh; each build works in a copy
# of it, build-deb/roots/RELEASE-armhf-suite) under /vmsuite
# (source and build tree), with the release's compiler flags and without an
# emulator, so that in the VM, where the tree is mounted at the same path,
# every program runs natively.
# The end-to-end cases get four times their time limits: the VM runs them
# several times slower than a host. The compiler's results are kept in a
# cache of the release's own (KEYCMD_CACHE/ccache-vmsuite-RELEASE, bound
# into the root at /ccache): the tree sits at the same path in every copy,
# so another clone of the same sources compiles again only what changed.
# Needs scripts/lib/common.sh and scripts/lib/roots.sh. Runs as root.

# The cross root's packages: the native build tools, the armhf cross
# toolchain and the armhf libraries the suite links.
VM_SUITE_PACKAGES="build-essential dpkg-dev crossbuild-essential-armhf cmake ccache pkgconf:armhf \
libgtest-dev:armhf liblog4cpp5-dev:armhf unicode-data"

# cross_root_recipe RELEASE: what the release's cross root is made of: its
# base root's recipe, the packages and the functions that make it.
cross_root_recipe() {
    printf '%s\n' "armhf cross root: $VM_SUITE_PACKAGES"
    base_root_recipe "$1"
    declare -f make_cross_root
}

# make_cross_root DIR RELEASE: a copy of the base root with the packages.
make_cross_root() {
    local dir="$1" release="$2" log="$KEYCMD_CACHE/cross-$2.log"
    echo "Making the $release armhf cross root (once): $dir"
    ensure_base_root "$release" || return 1
    rmdir "$dir" && cp -a "$(base_root "$release")" "$dir" && rm -f "$dir/.keycmd-recipe" || return 1
    in_root "$dir" "dpkg --add-architecture armhf && apt-get update -qq &&
        apt-get install -y -qq --no-install-recommends $VM_SUITE_PACKAGES && apt-get clean" >"$log" 2>&1 ||
        { tail -20 "$log"; return 1; }
}

# vm_cross_root RELEASE: sets CROSS_ROOT to the release's cross root (in
# the cache, made once).
vm_cross_root() {
    cached "cross-$1" "$(cross_root_recipe "$1")" make_cross_root "$1" || return 1
    CROSS_ROOT="$CACHED"
}

# vm_suite_build RELEASE DEST: builds the suite in a copy of the release's
# cross root and copies /vmsuite to DEST.
vm_suite_build() {
    local release="$1" dest="$2" root bits log
    bits="$(release_time_bits "$release")"
    log="$ROOTS_DIR/$release-vmsuite.log"
    vm_cross_root "$release" || return 1
    root="$ROOTS_DIR/$release-armhf-suite"
    copy_root "$root" "$release" "$CROSS_ROOT"
    mkdir -p "$root/vmsuite"
    git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do
        [ -e "$f" ] && printf '%s\0' "$f"
    done | tar -c --null -T - | tar -x -C "$root/vmsuite" --one-top-level=src
    mkdir -p "$KEYCMD_CACHE/ccache-vmsuite-$release" "$root/ccache"
    mount --bind "$KEYCMD_CACHE/ccache-vmsuite-$release" "$root/ccache"
    echo "Cross-building the test suite for the $release VM (log: $log)"
    # The flags of the release's packages (the 64-bit time_t on trixie), for
    # the armhf host; the preprocessor's too, which CMake does not read.
    # pkgconf:armhf brings arm-linux-gnueabihf-pkg-config.
    in_root "$root" "eval \"\$(dpkg-architecture -aarmhf -c dpkg-buildflags --export=sh)\" &&
        export CFLAGS=\"\$CFLAGS \$CPPFLAGS\" CXXFLAGS=\"\$CXXFLAGS \$CPPFLAGS\" &&
        export CCACHE_DIR=/ccache CCACHE_MAXSIZE=1G &&
        cmake -S /vmsuite/src -B /vmsuite/build -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=armv7l \
            -DCMAKE_C_COMPILER=arm-linux-gnueabihf-gcc -DCMAKE_CXX_COMPILER=arm-linux-gnueabihf-g++ \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
            -DCMAKE_LIBRARY_ARCHITECTURE=arm-linux-gnueabihf \
            -DCMAKE_NM=/usr/bin/arm-linux-gnueabihf-nm \
            -DPKG_CONFIG_EXECUTABLE=/usr/bin/arm-linux-gnueabihf-pkg-config \
            -DKEYCMD_TIME_BITS=$bits -DKEYCMD_E2E_TIMEOUT_SCALE=4 &&
        cmake --build /vmsuite/build -j$(build_jobs)" >"$log" 2>&1 || { tail -30 "$log"; remove_root "$root"; return 1; }
    cp -a "$root/vmsuite" "$dest"
    remove_root "$root"
}
