#!/usr/bin/env bash
# The main job on the sample disc: installs what building and ripping need
# and is missing, builds the program and its modules, makes the sample disc
# (a data track and three audio tracks) and rips it with morvane into a
# fresh folder, then lists what it wrote.
# Usage: tools/rip-sample.sh [FOLDER]   (default: ./sample-rip)
# Run it as yourself: only the package install asks for root (through sudo).
# The exit status is morvane's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build

MORVANE_RERUN="bash tools/rip-sample.sh" bash "$top/tools/install-packages.sh" rip
. "$top/tools/as-checkout-owner.sh"
as_checkout_owner "$top" "$top/tools/rip-sample.sh" "$@"

out=$(realpath -m "${1:-sample-rip}")
writable_by_me "$build" "$out"

# Only what the rip needs is built. The tests are left to the test command
# (they are configured only where their packages are installed).
echo "== building morvane and the sample disc in $build"
cmake -S "$top" -B "$build" --preset tests >/dev/null
cmake --build "$build" -j "$(nproc)" --target morvane wnaspi32 lame_enc sample_disc >/dev/null

# The folder is the rip's own: an earlier rip's files are replaced, anything
# else in it is kept out of harm's way by refusing.
if [ -d "$out" ] && [ -n "$(find "$out" -mindepth 1 ! -name 'kelpa.cue' ! -name 'kelpa.mount.cue' ! -name 'kelpa[0-9][0-9].iso' ! -name 'kelpa[0-9][0-9].mp3' -print -quit)" ]; then
  echo "$out holds files other than a sample rip's: give a new or empty folder" >&2
  exit 1
fi
mkdir -p "$out"
rm -f "$out"/kelpa.cue "$out"/kelpa.mount.cue "$out"/kelpa[0-9][0-9].iso "$out"/kelpa[0-9][0-9].mp3
cd "$out"
status=0
VIRTUAL_CDROMS="$build/sample/sample.cue" "$build/morvane" kelpa || status=$?
echo
ls -l "$out"
exit $status
