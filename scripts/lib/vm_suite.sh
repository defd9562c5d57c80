# shellcheck shell=bash
# vm_suite.sh -- the test suite for the armhf VM: cross-built in a root of
# the release with the armhf cross toolchain (build-deb/roots/
# RELEASE-armhf-cross, a copy of the base root, made once) under /vmsuite
# (source and build tree), with the release's compiler flags and without an
# emulator, so that in the VM, where the tree is mounted at the same path,
# every program runs natively.
# The end-to-end cases get four times their time limits: the VM runs them
# several times slower than a host.
# Needs common.sh and roots.sh. Runs as root.

# vm_suite_build RELEASE DEST: builds the suite and copies /vmsuite to DEST.
vm_suite_build() {
    local release="$1" dest="$2" root bits=32 log
    root="$ROOTS_DIR/$release-armhf-cross"
    [ "$release" = bookworm ] || bits=64
    log="$ROOTS_DIR/$release-vmsuite.log"
    if [ ! -f "$root/.keycmd-root-ok" ]; then
        echo "Making the $release armhf cross root (once): $root"
        ensure_base_root "$release"
        copy_root "$root" "$release"
        in_root "$root" "dpkg --add-architecture armhf && apt-get update -qq &&
            apt-get install -y -qq --no-install-recommends build-essential dpkg-dev \
                crossbuild-essential-armhf" >"$log" 2>&1 ||
            { tail -20 "$log"; return 1; }
        touch "$root/.keycmd-root-ok"
    fi
    rm -rf "${root:?}/vmsuite"
    mkdir -p "$root/vmsuite"
    git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do
        [ -e "$f" ] && printf '%s\0' "$f"
    done | tar -c --null -T - | tar -x -C "$root/vmsuite" --one-top-level=src
    echo "Cross-building the test suite for the $release VM (log: $log)"
    # The flags of the release's packages (the 64-bit time_t on trixie), for
    # the armhf host; the preprocessor's too, which CMake does not read.
    # pkgconf:armhf brings arm-linux-gnueabihf-pkg-config.
    in_root "$root" "apt-get install -y -qq --no-install-recommends libgtest-dev:armhf pkgconf:armhf \
            cmake liblog4cpp5-dev:armhf zlib1g-dev:armhf >/dev/null &&
        eval \"\$(dpkg-architecture -aarmhf -c dpkg-buildflags --export=sh)\" &&
        export CFLAGS=\"\$CFLAGS \$CPPFLAGS\" CXXFLAGS=\"\$CXXFLAGS \$CPPFLAGS\" &&
        cmake -S /vmsuite/src -B /vmsuite/build -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=armv7l \
            -DCMAKE_C_COMPILER=arm-linux-gnueabihf-gcc -DCMAKE_CXX_COMPILER=arm-linux-gnueabihf-g++ \
            -DCMAKE_LIBRARY_ARCHITECTURE=arm-linux-gnueabihf \
            -DCMAKE_NM=/usr/bin/arm-linux-gnueabihf-nm \
            -DPKG_CONFIG_EXECUTABLE=/usr/bin/arm-linux-gnueabihf-pkg-config \
            -DKEYCMD_TIME_BITS=$bits -DKEYCMD_E2E_TIMEOUT_SCALE=4 &&
        cmake --build /vmsuite/build -j$(build_jobs)" >"$log" 2>&1 || { tail -30 "$log"; return 1; }
    cp -a "$root/vmsuite" "$dest"
}
