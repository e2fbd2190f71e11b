# What the scripts that boot a test guest under QEMU share (sourced, POSIX
# sh): the host's tools, the kernel, the kernel modules in the initramfs,
# the initramfs and its init, and the run of QEMU with its time and its checks.
# The sourcing script sets boot_name (for its messages) and work (its
# folder) first.

fail() {
  echo "$boot_name: $*" >&2
  exit 1
}

# qemu-system-x86_64, the static busybox and cpio; sets qemu and busybox.
boot_check_tools() {
  qemu=$(command -v qemu-system-x86_64 || true)
  [ -n "$qemu" ] || fail "qemu-system-x86_64 is not installed (Debian package qemu-system-x86, listed in tools/packages/qemu.txt)"
  busybox=/bin/busybox
  [ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 \
    || fail "/bin/busybox is not the static busybox (install busybox-static, listed in tools/packages/qemu.txt)"
  command -v cpio >/dev/null || fail "cpio is not installed (listed in tools/packages/qemu.txt)"
}

# The newest kernel image that has its modules installed beside it; sets
# kernel, version and moddir.
boot_find_kernel() {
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
}

boot_module_path() {
  for ext in .ko .ko.xz .ko.zst .ko.gz; do
    found=$(grep -m1 -E "(^|/)$1$ext:" "$moddir/modules.dep" | cut -d: -f1 || true)
    if [ -n "$found" ]; then
      echo "$found"
      return
    fi
  done
}

# boot_add_modules ROOT NAME...: each module, after those it needs in the
# order modules.dep gives (its lists put a module's deepest needs last),
# uncompressed into ROOT/modules, their names in ROOT/modules/order for the
# guest's init to load. A module built into the kernel is passed over.
boot_add_modules() {
  modules_root=$1
  shift
  order=$work/modules.order
  : >"$order"
  for name in "$@"; do
    built_in=$(grep -E "/$name\.ko" "$moddir/modules.builtin" 2>/dev/null || true)
    path=$(boot_module_path "$name")
    if [ -z "$path" ]; then
      [ -n "$built_in" ] && continue
      fail "kernel module $name is in neither $moddir/modules.dep nor modules.builtin"
    fi
    needs=$(grep -m1 -E "^$path:" "$moddir/modules.dep" | cut -d: -f2)
    for need in $(echo $needs | tr ' ' '\n' | tac) "$path"; do
      grep -qxF "$need" "$order" || echo "$need" >>"$order"
    done
  done
  mkdir -p "$modules_root/modules"
  : >"$modules_root/modules/order"
  while read -r path; do
    base=$(basename "$path")
    case "$base" in
      *.ko.xz) xz -dc "$moddir/$path" >"$modules_root/modules/${base%.xz}"; base=${base%.xz} ;;
      *.ko.zst) zstd -qdc "$moddir/$path" >"$modules_root/modules/${base%.zst}"; base=${base%.zst} ;;
      *.ko.gz) gzip -dc "$moddir/$path" >"$modules_root/modules/${base%.gz}"; base=${base%.gz} ;;
      *) cp "$moddir/$path" "$modules_root/modules/$base" ;;
    esac
    echo "$base" >>"$modules_root/modules/order"
  done <"$order"
}

# boot_init ROOT: the guest's init, ROOT/init, the same for every guest:
# busybox's commands, /proc, /sys and /dev, the modules of
# ROOT/modules/order, then the guest's own steps, ROOT/stage.sh, which the
# boot script writes. The steps may end the guest early with stop REASON;
# when they return, the guest says "@@guest: done" and powers off.
boot_init() {
  cat >"$1/init" <<'EOF'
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
[ -f /stage.sh ] || stop "no /stage.sh"
. /stage.sh
stop "done"
EOF
  chmod 755 "$1/init"
}

# boot_pack ROOT: ROOT as work/initramfs.gz.
boot_pack() {
  (cd "$1" && find . | sort | cpio -o -H newc --quiet) | gzip -1 >"$work/initramfs.gz"
}

# boot_run SECONDS MEMORY_MIB QEMU_ARGUMENT...: boots the kernel with the
# initramfs and the given drives, and fails unless the guest's init said
# "@@guest: done". Software emulation unless MORVANE_QEMU_ACCEL names
# another accelerator ("kvm"): a /dev/kvm that opens is no proof that KVM
# works, and in a nested virtual machine it can hang the guest before its
# kernel prints a line, which would cost the whole timeout. Writes
# work/console.log, work/qemu.log and work/boot.time (seconds).
boot_run() {
  seconds=$1
  memory=$2
  shift 2
  started=$(date +%s.%N)
  status=0
  timeout "$seconds" "$qemu" -accel "${MORVANE_QEMU_ACCEL:-tcg}" -machine pc -m "$memory" -smp 1 -nographic \
    -no-reboot -nodefaults -serial file:"$work/console.log" -monitor none \
    -kernel "$kernel" -initrd "$work/initramfs.gz" -append "console=ttyS0 panic=-1 loglevel=4 quiet" \
    "$@" </dev/null >"$work/qemu.log" 2>&1 || status=$?
  finished=$(date +%s.%N)
  echo "$started $finished" | awk '{ printf "%.1f\n", $2 - $1 }' >"$work/boot.time"
  if [ $status -ne 0 ]; then
    cat "$work/qemu.log" >&2
    tail -n 40 "$work/console.log" >&2 || true
    [ $status -eq 124 ] && fail "the guest did not finish within $seconds s"
    fail "qemu-system-x86_64 exited with status $status"
  fi
  grep -q "^@@guest: done" "$work/console.log" || {
    tail -n 40 "$work/console.log" >&2
    fail "the guest stopped before the end of its cases"
  }
}
