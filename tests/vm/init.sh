#!/bin/sh
# init.sh -- PID 1 of the test VM: mounts what a system needs, brings up
# loopback, runs /mnt/test/run.sh from the second disk (label kctest) and
# powers off. The console (ttyAMA0) carries the output and, last, the line
# "KEYCMD-VM-RESULT: STATUS" that the host reads.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
# AppArmor's interface, where apparmor_parser loads profiles and aa-enabled
# looks (systemd mounts it on other systems).
mountpoint -q /sys/kernel/security || mount -t securityfs securityfs /sys/kernel/security
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
ip link set lo up
status=1
if mount LABEL=kctest /mnt/test; then
    cd /tmp && HOME=/root LC_ALL=C.UTF-8 sh /mnt/test/run.sh </dev/null 2>&1
    status=$?
else
    echo "init: no test disk (label kctest)"
fi
echo "KEYCMD-VM-RESULT: $status"
sync
echo o >/proc/sysrq-trigger
sleep 60
