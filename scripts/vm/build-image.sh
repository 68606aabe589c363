#!/usr/bin/env bash
# Builds the test guest once: a Debian bookworm amd64 system with 32-bit Wine
# (wine32), Xvfb and Wine's fonts, booted by QEMU to run 32-bit Windows
# programs where the host's kernel cannot. The image lands in
# .deps/vm/<recipe-hash>/ (root.img, vmlinuz, initrd.img); a change of this
# recipe (this script, guest-init.sh, guest-prepare.sh) makes a new one.
# Packages come from the machine's own Debian mirror, as configured for apt.
#
# Usage: scripts/vm/build-image.sh          builds the image unless present
#        scripts/vm/build-image.sh --dir    prints the image folder only
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

recipe_hash="$(cat "$here/build-image.sh" "$here/guest-init.sh" "$here/guest-prepare.sh" | sha256sum | cut -c1-16)"
image_dir="$root/.deps/vm/$recipe_hash"
if [ "${1:-}" = "--dir" ]; then
    echo "$image_dir"
    exit 0
fi

say() { echo "build-image: $*"; }
[ -f "$image_dir/ready" ] && { say "image present: $image_dir"; exit 0; }
[ "$(id -u)" -eq 0 ] || { say "needs root (debootstrap, chroot)"; exit 1; }

# Packages of the guest. Plain "wine" with wine32 named leaves out wine64.
guest_packages=(
    linux-image-amd64 initramfs-tools kmod iproute2 procps
    wine wine32:i386 xvfb xauth fonts-wine
)

# The mirror of Debian's main archive that apt on this machine uses.
debian_mirror() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            /^[[:space:]]*$/ { if (uri != "" && suite) { print uri; exit } uri = ""; suite = 0; next }
            /^URIs:/ { uri = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
            END { if (uri != "" && suite) print uri }
        ' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
        awk '$1 == "deb" && $3 == "bookworm" { print ($2 ~ /^\[/ ? $3 : $2); exit }' /etc/apt/sources.list
    fi
}
mirror="$(debian_mirror | head -n 1)"
[ -n "$mirror" ] || { say "no bookworm entry in the machine's apt sources"; exit 1; }

# The guest's packages are installed in a chroot inside a mount namespace of
# its own (in_guest below). Find out now, not after debootstrap, whether this
# machine allows that: in a chroot or a container whose / is no mount point,
# unshare cannot make the namespace's mounts private.
if ! unshare_error="$(unshare --mount --propagation private -- true 2>&1)"; then
    unshare_error="${unshare_error:-unshare failed without a message}"
    say "this machine cannot run the image build: it installs the guest's"
    say "packages in a chroot in a mount namespace with private mounts, and"
    say "'unshare --mount --propagation private' fails here:"
    say "  $unshare_error"
    say "(in a chroot or a container, / must be a mount point; build the"
    say "image on the machine itself or in a container started with its own"
    say "mount namespace)"
    exit 1
fi

# The build runs in a mount namespace of its own, which holds the guest's
# root in memory where there is room (KRA64_VM_BUILD_IN_MEMORY=0 keeps it
# on disk): dpkg writes tens of thousands of small files, which a disk
# shared with busy builds takes minutes to take in, and the memory is given
# back however the build ends.
if [ -z "${KRA64_VM_BUILD_NAMESPACE:-}" ]; then
    KRA64_VM_BUILD_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$here/build-image.sh" "$@"
fi
available_mb="$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)"
in_memory=0
if [ "${KRA64_VM_BUILD_IN_MEMORY:-1}" = 1 ] && [ "${available_mb:-0}" -ge 6144 ]; then in_memory=1; fi

mkdir -p "$root/.deps/vm"
exec 9>"$root/.deps/vm/$recipe_hash.lock"
flock 9
[ -f "$image_dir/ready" ] && { say "image present: $image_dir"; exit 0; }

work="$root/.deps/vm/$recipe_hash.tmp"
rootfs="$work/rootfs"
# Nothing is mounted in the work folder outside this build's namespaces;
# --one-file-system all the same, so that no removal ever crosses a mount.
cleanup() {
    umount "$rootfs" 2>/dev/null || true
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
rm -rf --one-file-system "$work"
mkdir -p "$rootfs"
if [ $in_memory -eq 1 ]; then mount -t tmpfs -o size=4G,mode=755 kra64-guest "$rootfs"; fi
started=$SECONDS
# Each part's time goes to the terminal and to times.txt, kept with the image.
part_started=$SECONDS
part_done() {
    local line="$1: $((SECONDS - part_started)) s"
    say "$line"
    echo "$line" >>"$work/times.txt"
    part_started=$SECONDS
}

# A command in the guest's root. The chroot keeps the device nodes that
# debootstrap made and gets a devpts instance of its own, all in a mount
# namespace of its own: no package script can reach the machine's /dev (a
# bind of it left this machine's /dev/null a plain file once), and the mounts
# end with the command.
in_guest() {
    unshare --mount --propagation private -- sh -c '
        root="$1"
        shift
        mount -t proc proc "$root/proc" &&
            mount -t sysfs sysfs "$root/sys" &&
            mount -t devpts -o newinstance,ptmxmode=666,mode=620 devpts "$root/dev/pts" &&
            exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"
    ' sh "$rootfs" "$@"
}
say "debootstrap bookworm (minbase) from $mirror"
# In two stages, so that the second one, dpkg's installation of the base
# system, runs without a sync for every file it writes (as the guest's
# packages do below): the image is written once, from a folder that is thrown
# away when anything fails.
# debootstrap fetches the packages one after the other, which took minutes
# on a busy machine; apt fetches them in one go beforehand, into the folder
# where debootstrap looks first. debootstrap checks each against its own
# index and fetches again what differs or is missing.
debootstrap_options=(--variant=minbase --arch=amd64 bookworm)
# shellcheck disable=SC2086  # base_packages: a list of package names
{
    base_packages="$(debootstrap --print-debs "${debootstrap_options[@]}" "$work/print-debs" "$mirror")" &&
    mkdir -p "$rootfs/var/cache/apt/archives/partial" &&
    (cd "$rootfs/var/cache/apt/archives/partial" && apt-get download -q $base_packages </dev/null)
} >"$work/debootstrap.log" 2>&1 || say "apt could not fetch the base system's packages; debootstrap fetches them"
rm -rf "$work/print-debs"
{
    debootstrap --foreign "${debootstrap_options[@]}" "$rootfs" "$mirror" &&
    mkdir -p "$rootfs/etc/dpkg/dpkg.cfg.d" &&
    echo force-unsafe-io >"$rootfs/etc/dpkg/dpkg.cfg.d/kra64-unsafe-io" &&
    in_guest /debootstrap/debootstrap --second-stage
} >>"$work/debootstrap.log" 2>&1 || { tail -n 30 "$work/debootstrap.log"; exit 1; }
part_done "debootstrap (download and unpack of the base system)"

say "guest packages: ${guest_packages[*]}"
cat >"$rootfs/etc/apt/apt.conf.d/90kra64" <<'CONF'
APT::Install-Recommends "false";
APT::Install-Suggests "false";
CONF
in_guest dpkg --add-architecture i386
# The guest boots one kind of machine: QEMU's virtio disk with ext4 on it.
# The initramfs holds the modules for that alone. Debian's default takes
# them all, a walk of the whole module tree that took minutes of the image
# build on a busy machine and makes a larger initramfs for every boot.
mkdir -p "$rootfs/etc/initramfs-tools/conf.d" "$rootfs/etc/initramfs-tools/hooks"
cat >"$rootfs/etc/initramfs-tools/conf.d/kra64" <<'CONF'
MODULES=list
COMPRESS=gzip
CONF
cat >"$rootfs/etc/initramfs-tools/hooks/kra64" <<'HOOK'
#!/bin/sh
[ "$1" = prereqs ] && exit 0
. /usr/share/initramfs-tools/hook-functions
for module in virtio_pci virtio_blk crc32c_generic ext4; do
    force_load "$module"
done
HOOK
chmod 755 "$rootfs/etc/initramfs-tools/hooks/kra64"
# Not unpacked at all: the manuals, which nobody reads in the guest, and
# the kernel's drivers but those of the virtio disk and the 9p share (four
# fifths of the kernel's files; Debian's cloud kernel would be smaller, but
# has no 9p).
cat >"$rootfs/etc/dpkg/dpkg.cfg.d/kra64-excludes" <<'CONF'
path-exclude /usr/share/doc/*
path-exclude /usr/share/man/*
path-exclude /usr/share/info/*
path-exclude /usr/share/lintian/*
path-exclude /lib/modules/*/kernel/drivers/*
path-include /lib/modules/*/kernel/drivers/virtio/*
path-include /lib/modules/*/kernel/drivers/block/virtio_blk.ko
path-exclude /lib/modules/*/kernel/sound/*
path-exclude /lib/modules/*/kernel/net/*
path-include /lib/modules/*/kernel/net/9p/*
CONF
{
    in_guest apt-get update -q &&
    in_guest apt-get install -y -q --download-only "${guest_packages[@]}"
} >"$work/packages.log" 2>&1 || { tail -n 30 "$work/packages.log"; exit 1; }
part_done "guest packages: download"
# The kernel's package makes its initramfs, and the trigger of the packages
# that add to it makes it again: INITRD=No leaves the first out, and the
# initramfs is made once, here, unless the trigger made it.
{
    in_guest env INITRD=No apt-get install -y -q "${guest_packages[@]}" &&
    if ! ls "$rootfs"/boot/initrd.img-* >/dev/null 2>&1; then in_guest update-initramfs -c -k all; fi
} >>"$work/packages.log" 2>&1 || { tail -n 30 "$work/packages.log"; exit 1; }
in_guest apt-get clean
rm "$rootfs/etc/dpkg/dpkg.cfg.d/kra64-unsafe-io"
part_done "guest packages: unpack and configure"

install -m 755 "$here/guest-init.sh" "$rootfs/sbin/kra64-init"
rm -rf "$rootfs"/usr/share/doc/* "$rootfs"/usr/share/man/* "$rootfs"/var/lib/apt/lists/*
echo kra64-guest >"$rootfs/etc/hostname"

kernel="$(ls "$rootfs"/boot/vmlinuz-* | sort -V | tail -n 1)"
initrd="$(ls "$rootfs"/boot/initrd.img-* | sort -V | tail -n 1)"
cp "$kernel" "$work/vmlinuz"
cp "$initrd" "$work/initrd.img"

# The file system is written from the folder, with room for the prefix and
# the jobs' temporary files.
used_mb="$(du -sm "$rootfs" | cut -f1)"
size_mb=$((used_mb + 1024))
say "file system: ${used_mb} MB of files in a ${size_mb} MB ext4 image"
mke2fs -q -t ext4 -L kra64-guest -d "$rootfs" "$work/root.img" "${size_mb}M" >/dev/null
if [ $in_memory -eq 1 ]; then umount "$rootfs"; fi
rm -rf --one-file-system "$rootfs"
part_done "kernel, initrd and file system image"

# The first boot creates the Wine prefix and keeps it in the image.
say "first boot: creating the Wine prefix"
job="$work/prepare-job"
first_boot() {
    rm -rf "$job"
    mkdir -p "$job"
    cp "$here/guest-prepare.sh" "$job/run.sh"
    # More processors than a test job: the prefix's setup runs several
    # Wine processes at once.
    KRA64_VM_CPUS=4 KRA64_VM_IMAGE_DIR="$work" KRA64_VM_WRITABLE=1 "$here/run-job.sh" "$job" 900
}
# The job's folder goes with the unfinished image, so its log is shown here.
show_first_boot() {
    for log in job.log console.log; do
        [ -f "$job/out/$log" ] || continue
        say "the first boot's $log, its end:"
        tail -n 15 "$job/out/$log" | sed 's/^/    /'
    done
}
# Should the prefix's setup still fail, it is made anew once before the
# image is given up.
if ! first_boot; then
    show_first_boot
    say "first boot: creating the Wine prefix again"
    first_boot || { show_first_boot; say "the first boot failed"; exit 1; }
fi
part_done "first boot (the Wine prefix, under emulation)"

cp "$job/out/job.log" "$work/first-boot.log"
cp "$job/out/console.log" "$work/first-boot-console.log"
rm -rf "$job"
touch "$work/ready"
rm -rf "$image_dir"
mv "$work" "$image_dir"
say "image ready in $((SECONDS - started)) s: $image_dir ($(du -sh --apparent-size "$image_dir/root.img" | cut -f1) apparent, $(du -sh "$image_dir/root.img" | cut -f1) on disk)"
