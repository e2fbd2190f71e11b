#!/bin/sh
# Makes the Wine prefix that the guest's runs start from, here on the host
# where a first start takes seconds, not the better part of a minute:
#
#   make_prefix.sh PREFIX
#
# Drives D: and E: are CD-ROM drives in Wine's registry; the guest links
# them to its own devices (dosdevices/d:: to the device, d: to a folder),
# since the host has no such device to link to; a letter with no links is
# no drive. Exit status 0, or 1 with the reason on standard error.
set -eu
[ $# -eq 1 ] || { echo "usage: make_prefix.sh PREFIX" >&2; exit 1; }
prefix=$1
rm -rf "$prefix" "$prefix.tmp"
# The server's folder goes beside the prefix, not into the system's
# temporary folder, so that it goes with the test's own folder.
mkdir -p "$prefix.tmp"
export WINEPREFIX="$prefix" TMPDIR="$prefix.tmp" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i </dev/null >/dev/null 2>&1 || { echo "make_prefix: wineboot -i failed" >&2; exit 1; }
for letter in d e; do
  wine reg add 'HKLM\Software\Wine\Drives' /v $letter: /t REG_SZ /d cdrom /f </dev/null >/dev/null 2>&1 \
    || { echo "make_prefix: wine reg add failed" >&2; exit 1; }
done
wineserver -w
for letter in d e; do
  grep -q "^\"$letter:\"=\"cdrom\"" "$prefix/system.reg" || { echo "make_prefix: $letter: is not in the registry" >&2; exit 1; }
done
