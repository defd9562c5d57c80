#!/bin/bash
# run.sh -- the test inside the armhf VM, from its second disk: the machine
# is 32-bit ARM with its own kernel; the release's armhf packages on this
# disk install with apt (no network: what they need is in the image), run
# (keycmd against keyd-sim on loopback) and purge without a trace; then the
# power cuts of powercut.sh, which boot the machine again and again; last,
# in the boot after the last cut, the test suite, cross-built for this
# release, runs here natively (but for the tests that check no kernel).
set -u
here=/mnt/test
# run_suite: the test suite, when the test disk brings it; a failure sets
# fail.
run_suite() {
    # The suite's tree holds the paths it was built at: /vmsuite.
    if [ -d "$here/suite/build" ]; then
        mkdir -p /vmsuite
        mount --bind "$here/suite" /vmsuite
        # One test for each CPU: under the emulator the suite computes
        # slowly and its 1 GiB is shared, so not four as on a host.
        echo "The test suite, natively on $(nproc) CPUs:"
        start=$(date +%s)
        # What this machine adds is its kernel; four kinds of test check
        # nothing of it, take a third to a half of the suite's time under
        # the emulator, and stay in the native, armhf and sanitizer suites:
        # - unit-leftovers, the whole unit binary again, one test after the
        #   other, in an empty TMPDIR and working directory: it checks what
        #   the tests leave behind, and its 300 s limit is a host's. The
        #   unit binary alone takes about 124 s here on bookworm and 364 s
        #   on trixie: under the emulator trixie's kernel makes a system
        #   call about four times dearer (200,000 one-byte writes: 4.3 s
        #   against 17.7 s; a loop without calls the same), and the
        #   crash-state tests make many;
        # - the e2e-iface label, the e2e cases again on the interface-only
        #   libraries: the same calls of this kernel, on other libraries;
        # - scripts, the project's shell scripts checked on the source tree:
        #   bash and coreutils only, nothing compiled (35 s here, 4 natively);
        # - CommitCrashTest.WeakStatesEndOldOrNew, the weak file system's
        #   model: 9,303 crash states written with plain writes, which its
        #   ext4 sibling and the fault matrix here make too (314 s of 687
        #   on trixie). The power cuts are this kernel's crash states.
        ctest --test-dir /vmsuite/build -j"$(nproc)" --output-on-failure --timeout 900 \
            -LE '^e2e-iface$' -E '^(unit-leftovers|scripts|CommitCrashTest\.WeakStatesEndOldOrNew)$' \
            >/tmp/ctest.log 2>&1 || fail=1
        grep -E '^[0-9]+% tests passed|\*\*\*|^Total Test time' /tmp/ctest.log
        if [ $fail != 0 ]; then
            # Each failed test's own output (--output-on-failure puts it
            # under the test's line), at most 150 lines of each, then the
            # summary: the console is all that leaves the VM.
            awk '/Test +#[0-9]+: .*\*\*\*/ { n = 0; show = 1; print "---- " $0; next }
                show && (/^ *Start +[0-9]+: / || /Test +#[0-9]+: / || /^[0-9]+% tests passed/) { show = 0 }
                show && n++ < 150 { print }' /tmp/ctest.log
            sed -n '/^[0-9]*% tests passed/,$p' /tmp/ctest.log
        fi
        # Where the suite's time goes on this kernel: its slowest tests.
        echo "The slowest tests (s):"
        awk '/Test +#[0-9]+: / && / sec$/ {
            t = $(NF - 1); sub(/^.*Test +#[0-9]+: /, ""); print t, $1 }' /tmp/ctest.log |
            sort -rn | head -n 8
        echo "suite: $(( $(date +%s) - start )) s"
    fi
}

# A boot after one of the power cuts goes on with them (tests/vm/powercut.sh);
# the boot after the last one comes back with their result, and the suite
# runs then. Each boot has a qemu of its own (scripts/lib/vm.sh): under TCG
# a boot in the qemu that had run the suite took 146 to 205 s to a cut, and
# one after only the cuts 77 to 97 s; in a new qemu it takes 7 to 15 s.
if [ -e "$here/powercut/cut" ]; then
    bash "$here/powercut.sh" resume
    fail=$?
    run_suite
    exit $fail
fi
fail=0
machine="$(uname -m)" bits="$(getconf LONG_BIT)"
if [ "$machine" = armv7l ] && [ "$bits" = 32 ]; then
    echo "ok: uname -m $machine, getconf LONG_BIT $bits ($(uname -r))"
else
    echo "FAILED: uname -m $machine, getconf LONG_BIT $bits: no 32-bit ARM system"
    fail=1
fi
mkdir -p /var/lib/apt/lists/partial
# The package test writes its logs beside itself: a copy in /tmp.
cp -r "$here" /tmp/pkgtest
KEYCMD_OFFLINE=1 KEYCMD_APPARMOR=1 bash /tmp/pkgtest/install_test.sh armhf "$(cat "$here/version")" \
    arm-linux-gnueabihf || fail=1
# The fleet's repository, when the test disk brings one.
[ ! -d /tmp/pkgtest/repo ] || bash /tmp/pkgtest/repo.sh || fail=1

# Then the power cuts: they reset the machine, and the boot after the last
# one runs the suite (above); here only when the first cut did not come.
if [ "$(cat "$here/powercuts" 2>/dev/null || echo 0)" -gt 0 ]; then
    bash "$here/powercut.sh" start "$fail"
    exit $?
fi
run_suite
exit $fail
