# Run by boot_wine_guest.sh as root, in the chroot into the host's files:
#
#   guest_cases.sh TEMPLATE WINDOWS_DIR PROBE BUILD_DIR
#
# TEMPLATE is the Wine prefix made on the host (make_prefix.sh), WINDOWS_DIR
# holds morvane.exe, WNASPI32.DLL and lame_enc.dll, PROBE is the Windows
# build's drive_answers.exe and BUILD_DIR the Linux build (morvane and
# tests/drive_answers). Each case runs in a folder of its own under $RESULT
# with nothing typed; Wine's D: is the guest's drive.
set -u
template=$1
windows=$2
probe=$3
build=$4

say() { echo "@@ $(date +%s.%N) $*"; }

# The guest's IDE CD-ROM drive, through the kernel as on any machine.
modprobe ata_piix
modprobe sr_mod
waited=0
while [ ! -b /dev/sr0 ] && [ $waited -lt 100 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
drive=/dev/sr0
ls -l $drive || exit 1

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

# as UID COMMAND...: the command as that user (root for 0), with Wine's
# settings for that user's prefix. Wine's own wnaspi32.dll would be loaded
# in place of the one beside the program unless told.
as() {
  who=$1
  shift
  if [ "$who" = 0 ]; then
    WINEPREFIX=/tmp/prefix-0 "$@"
  else
    setpriv --reuid="$who" --regid="$who" --clear-groups env HOME=/tmp WINEPREFIX=/tmp/prefix-$who "$@"
  fi
}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;wnaspi32=n"

# run CASE UID COMMAND...: standard output, error and exit status of the
# command in $RESULT/CASE/out, err and status.
run() {
  folder=$RESULT/$1
  who=$2
  shift 2
  mkdir -p "$folder"
  chown "$who:$who" "$folder"
  say "start $(basename "$folder")"
  # A run that never ends is cut off (status 124) and the cases go on.
  (cd "$folder" && as "$who" timeout -k 5 300 "$@" </dev/null >out 2>err; echo $? >status)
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

prefix /tmp/prefix-0 0
start_wine 0

run answers-linux 0 "$build/tests/drive_answers"
run answers-windows 0 wine /tmp/bin/drive_answers.exe
run rip-linux 0 "$build/morvane" kelpa
run rip 0 wine /tmp/bin/morvane.exe kelpa
run rip-deferred 0 env WNASPI32_COMPLETION=deferred wine /tmp/bin/morvane.exe kelpa
run alt-linux 0 "$build/morvane" -alt kelpa
run alt 0 wine /tmp/bin/morvane.exe -alt kelpa
as 0 wineserver -k

# A user who may read the drive but not write to it: the pass-through
# goes through a handle opened for reading. Then one who may not open it.
chgrp 24 $drive
chmod 0664 $drive
prefix /tmp/prefix-65534 65534
start_wine 65534
run read-only 65534 wine /tmp/bin/drive_answers.exe
chmod 0660 $drive
run no-access 65534 wine /tmp/bin/drive_answers.exe
run no-access-rip 65534 wine /tmp/bin/morvane.exe kelpa
as 65534 wineserver -k
say "cases done"
