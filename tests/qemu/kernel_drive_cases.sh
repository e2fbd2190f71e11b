# Run by the guest's init as root, in /out; what it leaves in /out comes
# back to the host. The sample disc (in /files) becomes a drive of the
# kernel: the kernel's SCSI target in user space (target_core_user) hands
# every command to tcmu-drive, which answers it from the disc image, and
# tcm_loop presents the target to the kernel's own SCSI layer, which
# attaches it as /dev/sr1 beside QEMU's IDE drive (/dev/sr0). Each case then
# rips from it as a user in the cdrom group, through SG_IO, with a back end
# of its own whose options inject the case's faults and whose log
# (CASE/drive.log) holds every command it answered.
unset VIRTUAL_CDROMS
trap '' PIPE

name=kelpa
config=/sys/kernel/config
target=$config/target
device=$target/core/user_0/$name
loopback=$target/loopback/naa.5001405000000001/tpgt_1

note() { echo "@@ $*"; }

# Hundredths of a second since the guest started.
now() { cut -d' ' -f1 /proc/uptime | tr -d .; }

# wait_for TEST...: up to 30 s for TEST to hold; 1 when it never does.
wait_for() {
  tries=0
  until "$@"; do
    [ $tries -lt 600 ] || return 1
    usleep 50000
    tries=$((tries + 1))
  done
}

backend=
# start_backend LOG IMAGE [OPTION...]: a back end for the device, in the
# background.
start_backend() {
  log=$1
  image=$2
  shift 2
  tcmu-drive --log "$log" "$@" "$name" "$image" 2>>/out/backend.err &
  backend=$!
}
stop_backend() {
  kill -TERM "$backend"
  wait "$backend"
  echo "$backend_case $?" >>/out/backend.status
}

mount -t configfs configfs $config || exit 1
mkdir -p "$device"
echo "dev_config=morvane/sample,dev_size=$(stat -c %s /files/sample.bin),hw_block_size=2048" >"$device/control"
echo 1 >"$device/enable"
backend_case=attach
start_backend /out/attach.log /files/sample.cue
# The nexus comes first: a LUN linked before it gives no device.
mkdir -p "$loopback/lun/lun_0"
echo naa.5001405000000002 >"$loopback/nexus"
ln -s "$device" "$loopback/lun/lun_0/drive"
wait_for test -b /dev/sr1 || { note "no /dev/sr1"; dmesg; exit 1; }
# Both drives' nodes as udev leaves them, for the cdrom group.
chgrp cdrom /dev/sr0 /dev/sr1
chmod 0660 /dev/sr0 /dev/sr1
ls -l /dev/sr0 /dev/sr1
for field in type vendor model; do
  echo $field $(cat /sys/block/sr1/device/$field)
done >/out/attach.sysfs
# The kernel's own block reads (READ 10) of the data track, short of its
# last sector: the kernel reads whole pages, and the page of sector 132
# holds 133, the first audio sector, which a drive refuses as data.
dd if=/dev/sr1 of=/out/attach.iso bs=2048 count=132 2>/out/attach.dd
stop_backend
dmesg -c >/out/attach.kernel.log

# rip CASE ARM IMAGE BACKEND-OPTIONS MORVANE-ARGUMENTS: runs morvane as the
# user ripper in folder CASE, with a back end of the given options over
# IMAGE. The program lists both drives and waits at its prompt; with ARM
# "arm" the back end's faults start then, as a disc put in while a user
# reads the prompt; then drive 2 is chosen. Standard output, standard error
# and exit status go to CASE/out, err and status; a program that hangs is
# stopped after four minutes (status 143), so that the other cases run.
rip() {
  case_name=$1
  arm=$2
  image=$3
  options=$4
  arguments=$5
  folder=/out/$case_name
  mkdir -p "$folder"
  chown ripper:ripper "$folder"
  backend_case=$case_name
  started=$(now)
  start_backend "$folder/drive.log" "$image" $options
  answer=/tmp/answer.$case_name
  mkfifo "$answer"
  (cd "$folder" && su -s /bin/sh ripper -c "exec timeout 240 morvane $arguments" <"$answer" >out 2>err; echo $? >status) &
  program=$!
  exec 3>"$answer"
  wait_for grep -q "Please choose" "$folder/out" || note "$case_name: no drive prompt"
  if [ "$arm" = arm ]; then
    kill -USR1 "$backend"
    wait_for grep -q "faults start" "$folder/drive.log" || note "$case_name: the faults did not start"
  fi
  printf 2 >&3
  exec 3>&-
  wait "$program"
  stop_backend
  echo "$case_name $(( $(now) - started ))" >>/out/case.times
  dmesg -c >"$folder/kernel.log"
  rm -f "$answer"
}

# Cheap audio: the read path is the point here, not the encoder's time.
quick_audio="-audio -mono -br 32 -rs 8000 -q 0"

su -s /bin/sh ripper -c id
rip plain - /files/sample.cue "" "$name"
rip alt - /files/sample.cue "" "-alt $name"
rip attention arm /files/sample.cue "--faults-on-signal --unit-attention" "-data -cue $name"
rip not_ready arm /files/sample.cue "--faults-on-signal --not-ready-ms 2000" "-data -cue $name"
rip scratched - /files/scratched.cue "" "$quick_audio $name"
rip concealed - /files/concealed.cue "" "$quick_audio $name"
rip changed - /files/changed.cue "" "$quick_audio $name"
rip slow - /files/sample.cue "--command-delay-us 1000" "$quick_audio $name"
rip two_sessions - /files/two.cue "" "-cue -data $quick_audio extra"
rip short - /files/short.cue "" "-data -cue $name"
rip speed - /files/sample.cue "" "-speed 4 -data -cue $name"
# A node the ripper may only read: the kernel keeps SET CD SPEED from it.
chmod 0640 /dev/sr1
rip speed_read_only - /files/sample.cue "" "-speed 4 -data -cue $name"
chmod 0660 /dev/sr1
