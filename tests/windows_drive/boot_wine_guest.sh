#!/bin/sh
# Boots a small Linux system under QEMU that runs this machine's own file
# system: the host's / is shared read-only into the guest over virtio-9p,
# and CASES (a shell script, by its host path) runs as root in a chroot
# into it, with the guest's own /proc, /sys and /dev, and the host's /tmp
# under an overlay that keeps the guest's writes in memory. So Wine and
# every program of the host run in the guest as they are, against the
# guest's drives: QEMU's IDE CD-ROM drive holding DISC ("-" for none), and
# whatever drives CASES attaches itself.
#
#   boot_wine_guest.sh WORK DISC CASES [ARGUMENT...]
#
# CASES gets the ARGUMENTs, and RESULT in its environment: a folder shared
# back to WORK/result (read and write). It may take what it needs from the
# host's files, which it sees at their own paths. WORK ends up holding
# console.log (the serial console), result/ and boot.time (seconds the boot
# and the cases took). MORVANE_QEMU_ACCEL names an accelerator other than
# software emulation ("kvm"); MORVANE_GUEST_TIMEOUT the seconds allowed
# (900).
#
# Exit status: 0 when CASES ran to its end (its own status is in
# result/cases.status); 1 otherwise, with the reason on standard error.
set -eu
boot_name=boot_wine_guest
. "$(dirname "$(realpath "$0")")/../qemu/boot_lib.sh"

[ $# -ge 3 ] || fail "usage: boot_wine_guest.sh WORK DISC CASES [ARGUMENT...]"
work=$1
disc=$2
cases=$(realpath "$3")
shift 3

boot_check_tools
cdrom=
if [ "$disc" != - ]; then
  [ -f "$disc" ] || fail "no disc image $disc"
  cdrom="-drive file=$(realpath "$disc"),format=raw,if=ide,index=2,media=cdrom,readonly=on"
fi
[ -f "$cases" ] || fail "no cases script $cases"

# The running system's own kernel version, so that the guest's modprobe in
# the chroot finds its modules where the host keeps them.
boot_find_kernel

rm -rf "$work"
mkdir -p "$work/root" "$work/result"
work=$(realpath "$work")
root=$work/root
mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/sys" "$root/modules" "$root/host" "$root/result"
cp "$busybox" "$root/bin/busybox"

# Only what mounting the share needs is in the initramfs; every other
# module comes from the host's /lib/modules through modprobe in the chroot.
boot_add_modules "$root" virtio_pci 9pnet_virtio 9p

# The cases and their arguments, quoted for the guest's shell.
quoted=
for argument in "$cases" "$@"; do
  quoted="$quoted '$(printf '%s' "$argument" | sed "s/'/'\\\\''/g")'"
done
echo "$quoted" >"$root/cases.args"

boot_init "$root"
cat >"$root/stage.sh" <<'EOF'
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /host || stop "mounting the host's / failed"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 result /result || stop "mounting the result folder failed"
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs tmpfs /host/dev/shm
# /tmp is the host's, with what the guest writes kept in memory: the
# host's test folders under /tmp stay in sight, and Wine's server finds a
# /tmp of its own.
mkdir -p /tmpfs
mount -t tmpfs -o size=512m tmpfs /tmpfs
mkdir -p /tmpfs/upper /tmpfs/work
chmod 1777 /tmpfs/upper
chroot /host /sbin/modprobe overlay || stop "modprobe overlay failed"
mount -t overlay -o lowerdir=/host/tmp,upperdir=/tmpfs/upper,workdir=/tmpfs/work overlay /host/tmp || stop "the overlay on /tmp failed"
mkdir -p /host/tmp/result
mount -o bind /result /host/tmp/result
echo "@@guest: chroot ready"
eval "set -- $(cat /cases.args)"
chroot /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp RESULT=/tmp/result \
  /bin/sh "$@" >/result/cases.log 2>&1
echo $? >/result/cases.status
dmesg >/result/dmesg.log
sync
umount /host/tmp/result
umount /result
EOF

boot_pack "$root"

boot_run "${MORVANE_GUEST_TIMEOUT:-900}" 1024 \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs local,path="$work/result",mount_tag=result,security_model=none,multidevs=remap \
  $cdrom
[ -f "$work/result/cases.status" ] || fail "the guest's results are incomplete"
exit 0
