# shellcheck shell=bash
# vm.sh -- a whole Debian armhf system for qemu-system-arm: the image made
# once per release and recipe and cached (cache.sh: kernel, initrd, root
# disk), and one boot of it with a second disk that brings the test; the
# boots' consoles and test disks are in build-vm/.
# Needs common.sh and roots.sh. Everything here runs as root.

VM_DIR="${VM_DIR:-$PWD/build-vm}"
# What the image holds beyond the minimal base: the kernel, what keycmd
# needs at run time and what libklog-dev needs (apt brings nothing: the VM
# has no network), ip, AppArmor's tools (the armmp kernels' default LSM:
# keycmd's package loads its profile) and busybox, whose syslogd receives
# the log on /dev/log (the VM has no journald), and
# what the test suite runs besides the programs: ctest and cmake -P, nm.
VM_INCLUDE="linux-image-armmp-lpae,liblog4cpp5v5,liblog4cpp5-dev,iproute2,apparmor,busybox,cmake,binutils,jq"

# An entry for 32-bit ARM ELF files, with the interpreter opened now ("F"),
# so that it also works inside the root. Only for the second stage. Each run
# registers and removes its own entry (named with its process id): two image
# builds at once never remove each other's.
VM_BINFMT=keycmd-vm-arm-$$
vm_binfmt_on() {
    local dir=/proc/sys/fs/binfmt_misc
    [ -e "$dir/register" ] || mount -t binfmt_misc binfmt_misc "$dir"
    [ -e "$dir/$VM_BINFMT" ] && return 0
    printf '%s' ":$VM_BINFMT:M::"'\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'":"'\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'":/usr/bin/qemu-arm-static:F" \
        >"$dir/register"
}
vm_binfmt_off() {
    local entry=/proc/sys/fs/binfmt_misc/$VM_BINFMT
    [ ! -e "$entry" ] || echo -1 >"$entry"
}

# vm_image_recipe RELEASE: what the release's image is made of: the
# release and its sources, the packages, PID 1 and the functions that make
# it. A change makes it anew.
vm_image_recipe() {
    printf '%s\n' "armhf VM image: Debian $1, $(host_mirror), $VM_INCLUDE"
    release_sources "$1"
    cat tests/vm/init.sh
    declare -f make_vm_image vm_configure_root vm_binfmt_on vm_binfmt_off
}

# vm_image RELEASE: sets VM_IMAGE to the release's image (in the cache,
# made once): root.img (ext4, label kcroot), vmlinuz and initrd.img.
vm_image() {
    ensure_packages debootstrap debian-archive-keyring qemu-user-static e2fsprogs
    cached "vm-$1" "$(vm_image_recipe "$1")" make_vm_image "$1" || return 1
    VM_IMAGE="$CACHED"
}

# make_vm_image DIR RELEASE: makes the image in DIR.
make_vm_image() {
    local dir="$1" release="$2" root="$1/root"
    echo "Making the armhf $release image for the VM (once): $dir"
    local log="$KEYCMD_CACHE/vm-$release.log" start=$SECONDS
    : >"$log"
    debootstrap --foreign --arch=armhf --variant=minbase --include="$VM_INCLUDE" \
        "$release" "$root" "$(host_mirror)" >"$log" 2>&1 || { tail -20 "$log"; return 1; }
    fix_root_proc "$root"
    # The default initramfs takes every module and many minutes of emulated
    # forks; the VM needs only its disks and their file system.
    mkdir -p "$root/etc/initramfs-tools/conf.d"
    echo MODULES=list >"$root/etc/initramfs-tools/conf.d/keycmd-vm"
    vm_binfmt_on
    mount_root_dev "$root"
    local rc=0
    chroot "$root" /debootstrap/debootstrap --second-stage >>"$log" 2>&1 || rc=$?
    if [ $rc = 0 ]; then
        printf '%s\n' virtio_mmio virtio_blk ext4 >>"$root/etc/initramfs-tools/modules"
        chroot "$root" update-initramfs -u -k all >>"$log" 2>&1 || rc=$?
    fi
    roots_umount_all "$root"
    vm_binfmt_off
    [ $rc = 0 ] || { tail -20 "$log"; return 1; }
    vm_configure_root "$root" "$release"
    cp -L "$root/vmlinuz" "$dir/vmlinuz"
    cp -L "$root/initrd.img" "$dir/initrd.img"
    # The packages and the test come on the second disk; the image keeps
    # no package lists and no downloaded packages.
    rm -f "$root/var/cache/apt/archives/"*.deb "$root/var/lib/apt/lists/"*_*
    mkfs.ext4 -q -L kcroot -d "$root" "$dir/root.img" 2048M >>"$log" 2>&1 ||
        { tail -5 "$log"; return 1; }
    remove_root "$root"
    echo "  made in $((SECONDS - start)) s"
}

# vm_configure_root ROOT RELEASE: the VM's own settings: its apt sources
# (never used: no network), a host name, the mount points, and PID 1.
vm_configure_root() {
    release_sources "$2" >"$1/etc/apt/sources.list.d/debian.sources"
    rm -f "$1/etc/apt/sources.list"
    echo keycmd-vm >"$1/etc/hostname"
    printf '127.0.0.1 localhost\n::1 localhost\n127.0.1.1 keycmd-vm\n' >"$1/etc/hosts"
    mkdir -p "$1/mnt/test"
    install -m 0755 tests/vm/init.sh "$1/sbin/keycmd-vm-init"
}

# vm_boot RELEASE TESTDIR LOG TIMEOUT [RESETS]: boots a temporary copy of
# the image's root disk (VM_IMAGE, from vm_image; the cache's copy is never
# written) with TESTDIR as a second disk (label kctest; both on
# virtio-mmio, whose order is not fixed: the labels find them), the serial
# console in LOG. A reset of the guest (a power cut) ends qemu, and a new
# qemu boots the VM again on the same disks, at most RESETS times: under
# TCG, a boot in the qemu that ran the reset takes about five times as
# long (trixie, from the reset to the next cut: 108 s against 21). Fails
# when the VM does not power off within TIMEOUT seconds in all (it is
# killed then), resets once more, or the console shows no passed run.
vm_boot() {
    local dir="$VM_IMAGE" testdir="$2" log="$3" timeout="$4" resets="${5:-0}" disk root boot left rc=0
    disk="$(mktemp "$VM_DIR/test-XXXXXX.img")"
    root="$(mktemp "$VM_DIR/root-XXXXXX.img")"
    { mkfs.ext4 -q -L kctest -d "$testdir" "$disk" "$(($(du -sm "$testdir" | cut -f1) * 2 + 256))M" &&
        cp --sparse=always "$dir/root.img" "$root"; } || { rm -f "$disk" "$root"; return 1; }
    : >"$log"
    local deadline=$((SECONDS + timeout)) boot_start what
    for ((boot = 0; boot <= resets; boot++)); do
        boot_start=$SECONDS
        left=$((deadline - SECONDS))
        [ "$left" -gt 0 ] || { rc=124; break; }
        timeout --kill-after=5 "$left" qemu-system-arm -M virt -cpu cortex-a15 -smp 2 -m 1024 \
            -accel tcg -nic none -display none -monitor none -no-reboot \
            -chardev "file,id=console,path=$log,append=on" -serial chardev:console \
            -kernel "$dir/vmlinuz" -initrd "$dir/initrd.img" \
            -append "root=LABEL=kcroot rw init=/sbin/keycmd-vm-init console=ttyAMA0 panic=-1 quiet" \
            -drive "file=$root,format=raw,if=none,id=root" \
            -device virtio-blk-device,drive=root \
            -drive "file=$disk,format=raw,if=none,id=test" \
            -device virtio-blk-device,drive=test || rc=$?
        # Where the time goes: each boot's, from qemu's start to its end.
        if [ "$boot" = 0 ]; then what="the package and repository tests"
        else what="after power cut $boot"; fi
        if grep -q '^KEYCMD-VM-RESULT: ' "$log"; then what+=", the suite (if any) and the result"
        elif [ $rc = 0 ]; then what+=", to power cut $((boot + 1))"; fi
        echo "VM: boot $((boot + 1)) ($what) took $((SECONDS - boot_start)) s"
        [ $rc = 0 ] || break
        ! grep -q '^KEYCMD-VM-RESULT: ' "$log" || break
    done
    rm -f "$disk" "$root"
    if [ $rc = 124 ] || [ $rc = 137 ]; then
        echo "test-vm: the VM did not power off within $timeout s: killed" >&2
        return 1
    fi
    [ $rc = 0 ] || { echo "test-vm: qemu-system-arm ended with status $rc" >&2; return 1; }
    if [ "$boot" -gt "$resets" ]; then
        echo "test-vm: the VM reset after the last of its $resets power cuts" >&2
        return 1
    fi
    grep -q '^KEYCMD-VM-RESULT: 0' "$log"
}
