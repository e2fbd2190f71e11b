# Run by boot_wine_guest.sh as root, in the chroot into the host's files:
#
#   guest_cases.sh TEMPLATE WINDOWS_DIR PROBE BUILD_DIR DISC_DIR
#
# TEMPLATE is the Wine prefix made on the host (make_prefix.sh), WINDOWS_DIR
# holds morvane.exe, WNASPI32.DLL and lame_enc.dll, PROBE is the Windows
# build's drive_answers.exe, BUILD_DIR the Linux build (tests/drive_answers,
# tests/tcmu-drive) and DISC_DIR holds the discs: sample.cue and
# scratched.cue (the same disc with a sector that no drive can read).
#
# The disc becomes a drive of the guest's kernel: its SCSI target in user
# space (target_core_user) hands every command to tcmu-drive, which answers
# from the disc image, and tcm_loop presents the target to the kernel's
# SCSI layer, which attaches it as /dev/sr0. Wine's D: is that drive. Each
# case runs in a folder of its own under $RESULT with nothing typed, with a
# back end of its own whose log (CASE/drive.log) holds every command the
# drive answered.
set -u
template=$1
windows=$2
probe=$3
build=$4
discs=$5

say() { echo "@@ $(date +%s.%N) $*"; }

name=kelpa
config=/sys/kernel/config
target=$config/target
device=$target/core/user_0/$name
loopback=$target/loopback/naa.5001405000000001/tpgt_1
drive=/dev/sr0

# wait_for TEST...: up to 30 s for TEST to hold; 1 when it never does.
wait_for() {
  tries=0
  until "$@"; do
    [ $tries -lt 300 ] || return 1
    sleep 0.1
    tries=$((tries + 1))
  done
}

backend=
# backend LOG IMAGE: a back end over IMAGE for the device, in the
# background, in place of the one before.
backend() {
  if [ -n "$backend" ]; then
    kill -TERM "$backend"
    wait "$backend"
  fi
  "$build/tests/tcmu-drive" --log "$1" "$name" "$2" 2>>"$RESULT/backend.err" &
  backend=$!
}

for module in configfs target_core_user tcm_loop sr_mod; do
  modprobe $module || { echo "modprobe $module failed"; exit 1; }
done
mountpoint -q $config || mount -t configfs configfs $config || exit 1
mkdir -p "$device"
echo "dev_config=morvane/sample,dev_size=$(stat -L -c %s "$discs/sample.bin"),hw_block_size=2048" >"$device/control"
echo 1 >"$device/enable"
backend "$RESULT/attach.log" "$discs/sample.cue"
# The nexus comes first: a LUN linked before it gives no device.
mkdir -p "$loopback/lun/lun_0"
echo naa.5001405000000002 >"$loopback/nexus"
ln -s "$device" "$loopback/lun/lun_0/drive"
wait_for test -b $drive || { echo "no $drive"; dmesg; exit 1; }
ls -l $drive

# The programs in one folder, as a user puts them beside each other.
mkdir -p /tmp/bin
cp "$windows/morvane.exe" "$windows/WNASPI32.DLL" "$windows/lame_enc.dll" "$probe" /tmp/bin/

# prefix DIR UID: a prefix of the template's for one user. Its C: stays
# the template's, read only: the runs write only to their own folders.
prefix() {
  mkdir -p "$1/dosdevices" "$1/cdrom"
  cp "$template"/*.reg "$template/.update-timestamp" "$1/"
  ln -s "$template/drive_c" "$1/dosdevices/c:"
  ln -s / "$1/dosdevices/z:"
  ln -s "$1/cdrom" "$1/dosdevices/d:"
  ln -s $drive "$1/dosdevices/d::"
  chown -R "$2:$2" "$1"
}

# as UID COMMAND...: the command as that user (root for 0), with that
# user's prefix.
as() {
  who=$1
  shift
  if [ "$who" = 0 ]; then
    WINEPREFIX=/tmp/prefix-0 "$@"
  else
    setpriv --reuid="$who" --regid="$who" --clear-groups env HOME=/tmp WINEPREFIX=/tmp/prefix-$who "$@"
  fi
}
# Wine's own wnaspi32.dll would be loaded in place of the one beside the
# program unless told.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;wnaspi32=n"

# run CASE UID IMAGE COMMAND...: the command with a fresh back end over
# IMAGE; its standard output, error and exit status in $RESULT/CASE/out,
# err and status. A run that never ends is cut off (status 124) so that
# the other cases run.
run() {
  folder=$RESULT/$1
  who=$2
  image=$3
  shift 3
  mkdir -p "$folder"
  chown "$who:$who" "$folder"
  backend "$folder/drive.log" "$image"
  say "start $(basename "$folder")"
  (cd "$folder" && as "$who" timeout -k 5 240 "$@" </dev/null >out 2>err; echo $? >status)
  say "end $(basename "$folder")"
}

# A server that stays up between the runs; its first start brings up the
# prefix's system processes and takes the longest.
start_wine() {
  say "wine starts for user $1"
  as "$1" wineserver -p
  as "$1" wine cmd /c exit >/dev/null 2>&1
  say "wine ready for user $1"
}

sample=$discs/sample.cue
# Cheap audio where the read path is the point, not the encoder's time.
quick_audio="-audio -mono -br 32 -rs 8000 -q 0"

prefix /tmp/prefix-0 0
start_wine 0
run answers-linux 0 "$sample" "$build/tests/drive_answers"
run answers-windows 0 "$sample" wine /tmp/bin/drive_answers.exe
run rip 0 "$sample" wine /tmp/bin/morvane.exe $name
run deferred 0 "$sample" env WNASPI32_COMPLETION=deferred wine /tmp/bin/morvane.exe $quick_audio $name
run alt 0 "$sample" wine /tmp/bin/morvane.exe -alt $name
run scratched 0 "$discs/scratched.cue" wine /tmp/bin/morvane.exe $quick_audio $name
as 0 wineserver -k

# A user who may read the drive but not write to it: the pass-through
# goes through a handle opened for reading. Then one who may not open it.
# This user's E: is a disk (scsi_debug's), which no CD drive scan takes.
chgrp 24 $drive
chmod 0664 $drive
modprobe scsi_debug ptype=0 dev_size_mb=1 && modprobe sd_mod
wait_for test -b /dev/sda || { echo "no /dev/sda"; exit 1; }
chmod 0444 /dev/sda
prefix /tmp/prefix-65534 65534
mkdir "/tmp/prefix-65534/disk"
ln -s /tmp/prefix-65534/disk "/tmp/prefix-65534/dosdevices/e:"
ln -s /dev/sda "/tmp/prefix-65534/dosdevices/e::"
start_wine 65534
run read-only 65534 "$sample" wine /tmp/bin/drive_answers.exe
chmod 0660 $drive
run no-access 65534 "$sample" wine /tmp/bin/drive_answers.exe
run no-access-rip 65534 "$sample" wine /tmp/bin/morvane.exe $name
as 65534 wineserver -k
kill -TERM "$backend"
wait "$backend"
say "cases done"
