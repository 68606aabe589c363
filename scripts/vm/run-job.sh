#!/usr/bin/env bash
# Runs a job folder in a throw-away boot of the test guest (see
# build-image.sh): QEMU with software emulation boots the image with
# snapshot=on, shares the job folder over 9p, and the guest runs the
# folder's run.sh as root with DISPLAY, WINEPREFIX (32-bit) and a time limit
# set. The job writes its results under out/; out/job.log holds its output,
# out/console.log the guest's console.
#
# Usage: scripts/vm/run-job.sh <job-dir> [limit-seconds]   (default 600)
# Exits with the job's exit code, or 124 when the job or the boot ran out of
# time.
# Environment: KRA64_VM_IMAGE_DIR (default: the current image),
# KRA64_VM_WRITABLE=1 keeps the guest's writes (used by the first boot),
# KRA64_VM_CPUS the emulated cores (default 2).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
job="$(cd "${1:?usage: run-job.sh <job-dir> [limit-seconds]}" && pwd)"
limit="${2:-600}"
image_dir="${KRA64_VM_IMAGE_DIR:-$("$here/build-image.sh" --dir)}"

say() { echo "run-job: $*"; }
for file in root.img vmlinuz initrd.img; do
    [ -f "$image_dir/$file" ] || { say "$image_dir/$file is missing (scripts/vm/build-image.sh makes it)"; exit 1; }
done
[ -f "$job/run.sh" ] || { say "$job/run.sh is missing"; exit 1; }

rm -rf "$job/out"
mkdir -p "$job/out"
snapshot=on
[ "${KRA64_VM_WRITABLE:-0}" = 1 ] && snapshot=off

qemu_pid=""
stop_qemu() {
    if [ -n "$qemu_pid" ]; then
        kill "$qemu_pid" 2>/dev/null || true
        wait "$qemu_pid" 2>/dev/null || true
        qemu_pid=""
    fi
}
trap stop_qemu EXIT
trap 'exit 130' INT TERM

# The guest's own limit ends the job; the boot and the power-off get two
# more minutes before QEMU itself is ended.
started=$SECONDS
timeout --kill-after=10 $((limit + 120)) qemu-system-x86_64 \
    -accel tcg,thread=multi -cpu max,-smap -smp "${KRA64_VM_CPUS:-2}" -m 2G \
    -nodefaults -no-reboot -display none -monitor none \
    -serial "file:$job/out/console.log" \
    -kernel "$image_dir/vmlinuz" -initrd "$image_dir/initrd.img" \
    -append "console=ttyS0 root=/dev/vda rw rootfstype=ext4 init=/sbin/kra64-init panic=-1 quiet kra64.limit=$limit" \
    -drive "file=$image_dir/root.img,format=raw,if=virtio,snapshot=$snapshot" \
    -virtfs "local,path=$job,mount_tag=job,security_model=none,id=job" \
    >"$job/out/qemu.log" 2>&1 &
qemu_pid=$!
qemu_status=0
wait "$qemu_pid" || qemu_status=$?
qemu_pid=""

seconds=$((SECONDS - started))
if [ ! -f "$job/out/exit-code" ]; then
    if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
        say "the guest did not finish within $((limit + 120)) s"
    else
        say "the guest ended without a result (QEMU status $qemu_status; see $job/out/console.log)"
    fi
    tail -n 20 "$job/out/console.log" 2>/dev/null | sed 's/^/  | /'
    exit 124
fi
status="$(tr -d '[:space:]' <"$job/out/exit-code")"
say "job ended with $status; boot and job took $seconds s"
exit "$status"
