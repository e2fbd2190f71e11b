#!/usr/bin/env bash
# The main job on the sample disc: installs what is missing, builds, makes
# the sample disc (a data track and three audio tracks) and rips it with
# morvane into a fresh folder, then lists what it wrote.
# Usage: tools/rip-sample.sh [FOLDER]   (default: ./sample-rip)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-sample-rip}")
bash "$top/tools/install-packages.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" >/dev/null
rm -rf "$out"
mkdir -p "$out"
cd "$out"
VIRTUAL_CDROMS="$top/build/sample/sample.cue" "$top/build/morvane" kelpa
echo
ls -l "$out"
