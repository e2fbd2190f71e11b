#!/bin/sh
# Boots a small Linux system under QEMU with DISC attached as an IDE CD-ROM
# drive, runs CASES (a shell script) in it as root, and brings back what the
# script left in the guest's /out folder.
#
#   boot_guest.sh [--module NAME]... [--file PATH]... [--seconds N] WORK DISC CASES [PROGRAM...]
#
# The guest is Debian's own kernel and busybox-static with an initramfs made
# here, holding the kernel modules the IDE CD-ROM drive needs and each
# PROGRAM (with every shared library it uses) in /opt/morvane. The drive is
# reached through the kernel, the way it is on a user's machine. Each
# --module is loaded too (after the modules it needs), once the drive's are;
# each --file is copied to the guest's /files. The guest is stopped after
# N seconds (300 unless --seconds says otherwise).
#
# Results come back on a second IDE disk, a raw image that the guest writes a
# tar archive to: no line discipline or console noise can touch the bytes.
# WORK ends up holding console.log (the serial console), result/ (the guest's
# /out) and boot.time (seconds the boot and the cases took).
#
# Exit status: 0 when the guest ran CASES to its end and its files came back;
# 1 otherwise, with the reason on standard error.
set -eu
boot_name=boot_guest
. "$(dirname "$0")/boot_lib.sh"

extra_modules=
extra_files=
seconds=300
while [ $# -gt 0 ]; do
  case "$1" in
    --module) [ $# -ge 2 ] || fail "--module needs a name"; extra_modules="$extra_modules $2"; shift 2 ;;
    --file) [ $# -ge 2 ] || fail "--file needs a path"; extra_files="$extra_files $2"; shift 2 ;;
    --seconds) [ $# -ge 2 ] || fail "--seconds needs a number"; seconds=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] || fail "usage: boot_guest.sh [--module NAME]... [--file PATH]... [--seconds N] WORK DISC CASES [PROGRAM...]"
work=$1
disc=$2
cases=$3
shift 3

boot_check_tools
"$busybox" --list 2>/dev/null | grep -qx setpriv || fail "this busybox has no setpriv (install busybox-static)"
[ -f "$disc" ] || fail "no disc image $disc"
[ -f "$cases" ] || fail "no cases script $cases"

boot_find_kernel

rm -rf "$work"
mkdir -p "$work/root" "$work/result"
root=$work/root
mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/sys" "$root/etc" "$root/out" "$root/modules" "$root/opt/morvane" "$root/tmp" "$root/files"
cp "$busybox" "$root/bin/busybox"

# A user without access to the drive, and one in the cdrom group as a
# distribution makes its desktop users: su finds them by name, ls and id
# print the names.
cat >"$root/etc/passwd" <<'EOF'
root:x:0:0:root:/:/bin/sh
player:x:1000:1000:player:/out:/bin/sh
ripper:x:1001:1001:ripper:/out:/bin/sh
EOF
cat >"$root/etc/group" <<'EOF'
root:x:0:
cdrom:x:24:ripper
player:x:1000:
ripper:x:1001:
EOF

# The IDE CD-ROM drive's modules, then the extra ones.
boot_add_modules "$root" scsi_mod libata ata_piix cdrom sr_mod sg sd_mod $extra_modules

# The programs and every shared library they load, at the paths the dynamic
# loader looks for them.
for program in "$@"; do
  [ -f "$program" ] || fail "no program $program (build it first)"
  cp "$program" "$root/opt/morvane/"
  for lib in $(ldd "$program" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p'); do
    if [ ! -e "$root$lib" ]; then
      mkdir -p "$root$(dirname "$lib")"
      cp -L "$lib" "$root$lib"
    fi
  done
done
cp "$cases" "$root/cases.sh"
for file in $extra_files; do
  [ -f "$file" ] || fail "no file $file"
  cp "$file" "$root/files/"
done

boot_init "$root"
cat >"$root/stage.sh" <<'EOF'
export PATH=/bin:/opt/morvane
mount -t tmpfs tmpfs /tmp
waited=0
while [ ! -b /dev/sr0 ] || [ ! -b /dev/sda ]; do
  [ $waited -lt 300 ] || { dmesg; stop "no /dev/sr0 or /dev/sda after 30 s"; }
  usleep 100000
  waited=$((waited + 1))
done
echo "@@guest: drives ready"
cd /out
sh /cases.sh >/out/cases.log 2>&1
echo $? >/out/cases.status
dmesg >/out/dmesg.log
tar -cf /dev/sda -C /out . || stop "writing the results failed"
EOF

boot_pack "$root"

# Room for the tar archive of /out: twice the disc (an image and a copy of
# it) plus the logs, and as much again for the files the cases work from.
disc_bytes=$(stat -c %s "$disc")
for file in $extra_files; do
  disc_bytes=$((disc_bytes + $(stat -c %s "$file")))
done
result_mib=$((disc_bytes * 3 / 1048576 + 16))
truncate -s "${result_mib}M" "$work/result.img"

boot_run "$seconds" 512 \
  -drive file="$work/result.img",format=raw,if=ide,index=0,media=disk \
  -drive file="$disc",format=raw,if=ide,index=2,media=cdrom,readonly=on
tar -xf "$work/result.img" -C "$work/result" || fail "the guest's results do not read back"
[ -f "$work/result/cases.status" ] || fail "the guest's results are incomplete"
exit 0
