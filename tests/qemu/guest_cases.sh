# Run by the guest's init as root, in /out; what it leaves in /out comes
# back to the host. Each case runs in a folder of its own with nothing typed,
# and the drive is the machine's own /dev/sr0.
unset VIRTUAL_CDROMS

# The kernel logs every SCSI command it sends the drive, and each one that
# fails: proof that the commands went through the kernel, and of where the
# drive refused.
echo $((3 | (3 << 9) | (1 << 12))) >/proc/sys/dev/scsi/logging_level

# run CASE COMMAND...: the command's standard output, standard error and exit
# status go to CASE/out, CASE/err and CASE/status, the kernel's messages
# while it ran to CASE/kernel.log.
run() {
  folder=/out/$1
  shift
  mkdir -p "$folder"
  dmesg -c >/dev/null
  (cd "$folder" && "$@" </dev/null >out 2>err; echo $? >status)
  dmesg -c >"$folder/kernel.log"
}

dd if=/dev/sr0 of=/out/dd.iso bs=2048
echo $? >/out/dd.status

run answers drive_answers
run aspi morvane -data -cue kelpa
run alt morvane -alt kelpa

# A user who is neither root nor in the cdrom group, with the drive's node
# as a distribution leaves it.
chgrp cdrom /dev/sr0
chmod 0660 /dev/sr0
ls -l /dev/sr0
mkdir -p /out/no_access
chown 1000:1000 /out/no_access
su -s /bin/sh player -c id
run no_access su -s /bin/sh player -c 'exec morvane -data -cue kelpa'
