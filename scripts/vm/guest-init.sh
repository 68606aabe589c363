#!/bin/sh
# PID 1 of the test guest. Mounts what a job needs, shares the job folder
# (9p tag "job"), brings up the loopback, starts an X server and runs the
# job's run.sh with a time limit. The exit code goes to out/exit-code, then
# the machine powers off. The kernel command line carries the limit
# (kra64.limit=SECONDS).
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH HOME=/root LANG=C.UTF-8

power_off() {
    sync
    echo o >/proc/sysrq-trigger
    sleep 60
}

# The initramfs has moved /proc, /sys and /dev already; mount what is missing.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mountpoint -q /dev/shm || mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
echo 1 >/proc/sys/kernel/sysrq

limit=600
for word in $(cat /proc/cmdline); do
    case "$word" in kra64.limit=*) limit="${word#kra64.limit=}" ;; esac
done

modprobe 9pnet_virtio 2>/dev/null
modprobe 9p 2>/dev/null
mkdir -p /job
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none job /job; then
    echo "kra64-init: the job share could not be mounted"
    power_off
fi
mkdir -p /job/out
ip link set lo up

echo "kra64-init: job starts $(cut -d' ' -f1 /proc/uptime) s after boot, limit $limit s"
Xvfb :0 -screen 0 1024x768x24 -nolisten tcp -noreset >/job/out/xvfb.log 2>&1 &
for _ in $(seq 1 100); do
    [ -e /tmp/.X11-unix/X0 ] && break
    sleep 0.1
done
export DISPLAY=:0 WINEPREFIX=/root/wine32 WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all

cd /job
timeout --kill-after=10 "$limit" sh /job/run.sh >/job/out/job.log 2>&1
status=$?
echo "$status" >/job/out/exit-code
echo "kra64-init: job ended with $status after $(cut -d' ' -f1 /proc/uptime) s"
wineserver -k 2>/dev/null
umount /job
power_off
