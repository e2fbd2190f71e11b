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

fail() {
  echo "boot_wine_guest: $*" >&2
  exit 1
}

[ $# -ge 3 ] || fail "usage: boot_wine_guest.sh WORK DISC CASES [ARGUMENT...]"
work=$1
disc=$2
cases=$(realpath "$3")
shift 3

qemu=$(command -v qemu-system-x86_64 || true)
[ -n "$qemu" ] || fail "qemu-system-x86_64 is not installed (Debian package qemu-system-x86, listed in tools/packages/qemu.txt)"
busybox=/bin/busybox
[ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 \
  || fail "/bin/busybox is not the static busybox (install busybox-static, listed in tools/packages/qemu.txt)"
command -v cpio >/dev/null || fail "cpio is not installed (listed in tools/packages/qemu.txt)"
cdrom=
if [ "$disc" != - ]; then
  [ -f "$disc" ] || fail "no disc image $disc"
  cdrom="-drive file=$(realpath "$disc"),format=raw,if=ide,index=2,media=cdrom,readonly=on"
fi
[ -f "$cases" ] || fail "no cases script $cases"

# The running system's own kernel version, so that the guest's modprobe in
# the chroot finds its modules where the host keeps them.
kernel=
for image in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
  version=${image#/boot/vmlinuz-}
  if [ -f "/lib/modules/$version/modules.dep" ] && [ -r "$image" ]; then
    kernel=$image
    break
  fi
done
[ -n "$kernel" ] || fail "no readable /boot/vmlinuz-* with /lib/modules/<version> (Debian package linux-image-amd64, listed in tools/packages/qemu.txt)"
moddir=/lib/modules/$version

rm -rf "$work"
mkdir -p "$work/root" "$work/result"
work=$(realpath "$work")
root=$work/root
mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/sys" "$root/modules" "$root/host" "$root/result"
cp "$busybox" "$root/bin/busybox"

# Only what mounting the share needs is in the initramfs; every other
# module comes from the host's /lib/modules through modprobe in the chroot.
module_path() {
  for ext in .ko .ko.xz .ko.zst .ko.gz; do
    found=$(grep -m1 -E "(^|/)$1$ext:" "$moddir/modules.dep" | cut -d: -f1 || true)
    if [ -n "$found" ]; then
      echo "$found"
      return
    fi
  done
}
order=$work/modules.order
: >"$order"
for name in virtio_pci 9pnet_virtio 9p; do
  path=$(module_path "$name")
  if [ -z "$path" ]; then
    grep -qE "/$name\.ko" "$moddir/modules.builtin" 2>/dev/null && continue
    fail "kernel module $name is in neither $moddir/modules.dep nor modules.builtin"
  fi
  needs=$(grep -m1 -E "^$path:" "$moddir/modules.dep" | cut -d: -f2)
  for need in $(echo $needs | tr ' ' '\n' | tac) "$path"; do
    grep -qxF "$need" "$order" || echo "$need" >>"$order"
  done
done
: >"$root/modules/order"
while read -r path; do
  base=$(basename "$path")
  case "$base" in
    *.ko.xz) xz -dc "$moddir/$path" >"$root/modules/${base%.xz}"; base=${base%.xz} ;;
    *.ko.zst) zstd -qdc "$moddir/$path" >"$root/modules/${base%.zst}"; base=${base%.zst} ;;
    *.ko.gz) gzip -dc "$moddir/$path" >"$root/modules/${base%.gz}"; base=${base%.gz} ;;
    *) cp "$moddir/$path" "$root/modules/$base" ;;
  esac
  echo "$base" >>"$root/modules/order"
done <"$order"

# The cases and their arguments, quoted for the guest's shell.
quoted=
for argument in "$cases" "$@"; do
  quoted="$quoted '$(printf '%s' "$argument" | sed "s/'/'\\\\''/g")'"
done
echo "$quoted" >"$root/cases.args"

cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
stop() {
  echo "@@guest: $*"
  sync
  poweroff -f
}
for module in $(cat /modules/order); do
  insmod /modules/$module || stop "insmod $module failed"
done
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
stop "done"
EOF
chmod 755 "$root/init"

(cd "$root" && find . | sort | cpio -o -H newc --quiet) | gzip -1 >"$work/initramfs.gz"

accel="-accel ${MORVANE_QEMU_ACCEL:-tcg}"
limit=${MORVANE_GUEST_TIMEOUT:-900}

started=$(date +%s.%N)
status=0
timeout "$limit" "$qemu" $accel -machine pc -m 1024 -smp 1 -nographic -no-reboot -nodefaults \
  -serial file:"$work/console.log" -monitor none \
  -kernel "$kernel" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 panic=-1 loglevel=4 quiet" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs local,path="$work/result",mount_tag=result,security_model=none,multidevs=remap \
  $cdrom \
  </dev/null >"$work/qemu.log" 2>&1 || status=$?
finished=$(date +%s.%N)
echo "$started $finished" | awk '{ printf "%.1f\n", $2 - $1 }' >"$work/boot.time"

if [ $status -ne 0 ]; then
  cat "$work/qemu.log" >&2
  tail -n 40 "$work/console.log" >&2 || true
  [ $status -eq 124 ] && fail "the guest did not finish within $limit s"
  fail "qemu-system-x86_64 exited with status $status"
fi
grep -q "^@@guest: done" "$work/console.log" || {
  tail -n 40 "$work/console.log" >&2
  fail "the guest stopped before the end of its cases"
}
[ -f "$work/result/cases.status" ] || fail "the guest's results are incomplete"
exit 0
