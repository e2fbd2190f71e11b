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
. "$top/tools/rip-files.sh"

# The folder is the rip's own: an earlier rip's files are replaced (the
# program replaces whole files, outdoes a NAME.part with the whole file and
# sweeps what runs that died left); anything else in it is kept out of
# harm's way by refusing, before anything is installed or built.
out=$(realpath -m "${1:-sample-rip}")
if [ -e "$out" ] && [ ! -d "$out" ]; then
  echo "$out is not a folder: give a new or empty folder" >&2
  exit 1
fi
if [ -d "$out" ]; then
  others=$(other_files "$out" kelpa)
  if [ -n "$others" ]; then
    count=$(printf '%s\n' "$others" | wc -l)
    shown=$(printf '%s\n' "$others" | head -n 5 | paste -sd ' ' | sed 's/ /, /g')
    [ "$count" -le 5 ] || shown+=" and $((count - 5)) more"
    echo "$out holds files other than a sample rip's ($shown): give a new or empty folder" >&2
    exit 1
  fi
fi

MORVANE_RERUN="bash tools/rip-sample.sh" bash "$top/tools/install-packages.sh" rip
. "$top/tools/as-checkout-owner.sh"
as_checkout_owner "$top" "$top/tools/rip-sample.sh" "$@"

writable_by_me "$build" "$out"

# Only what the rip needs is built. The tests are left to the test command
# (they are configured only where their packages are installed).
echo "== building morvane, its modules (wnaspi32, lame_enc, vorbis_enc, flac_enc) and the sample disc in $build"
cmake -S "$top" -B "$build" --preset tests >/dev/null
cmake --build "$build" -j "$(nproc)" --target morvane wnaspi32 lame_enc vorbis_enc flac_enc sample_disc |
  sed -n 's/^\[ *[0-9]*%\] Built target \(.*\)/   built \1/p'

mkdir -p "$out"
cd "$out"
echo "== ripping the sample disc into $out"
status=0
VIRTUAL_CDROMS="$build/sample/sample.cue" "$build/morvane" kelpa || status=$?
echo
ls -l "$out"
exit $status
