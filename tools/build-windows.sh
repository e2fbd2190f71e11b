#!/usr/bin/env bash
# tools/build-windows.sh OUTDIR: morvane.exe, WNASPI32.DLL and lame_enc.dll
# for 32-bit Windows, cross-compiled with Debian's mingw-w64, in OUTDIR.
# tools/build-windows.sh OUTDIR --zip: also OUTDIR/morvane-1.0-win32.zip, what
# a Windows user downloads: the three files and a short README.txt (CRLF).
# tools/build-windows.sh --install: only what needs root, below.
#
# Runs as the user. What it lacks (tools/packages/windows.txt, and a
# deb-src entry for libmp3lame's source) tools/install-packages.sh installs
# through sudo, or, with no sudo, names the one command to run as root.
# The build tree is build-win32/ in the checkout (MORVANE_WIN32_BUILD_DIR
# elsewhere); libmp3lame is built once and cached (see
# tools/build-libmp3lame-win32.sh).
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != --zip ]; }; then
  echo "usage: tools/build-windows.sh OUTDIR [--zip] | --install" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_WIN32_BUILD_DIR:-$top/build-win32}
jobs=${MORVANE_JOBS:-$(nproc)}

# --- what needs root (tools/packages/windows.txt, and a deb-src entry for
# libmp3lame's source), in one command
MORVANE_RERUN=${MORVANE_RERUN:-bash tools/build-windows.sh $*} bash "$top/tools/install-packages.sh" windows

if [ "$1" = --install ]; then
  exit 0
fi

# --- libmp3lame, then the program and the two DLLs
mkdir -p "$1"
out=$(cd "$1" && pwd)
lame=$(bash "$top/tools/build-libmp3lame-win32.sh")
cmake -S "$top" -B "$build" --preset windows \
  -DLAME_INCLUDE_DIR="$lame/include" -DLAME_LIBRARY="$lame/lib/libmp3lame.a" >/dev/null
cmake --build "$build" -j "$jobs"
for file in morvane.exe WNASPI32.DLL lame_enc.dll; do
  cp "$build/$file" "$out/$file"
done
echo "== built in $out: morvane.exe WNASPI32.DLL lame_enc.dll"

if [ "${2:-}" = --zip ]; then
  zip=$out/morvane-1.0-win32.zip
  stage=$(mktemp -d "${TMPDIR:-/tmp}/morvane-zip-XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  mkdir "$stage/morvane"
  cp "$out/morvane.exe" "$out/WNASPI32.DLL" "$out/lame_enc.dll" "$stage/morvane/"
  # Notepad of older Windows shows a file with bare LF line ends as one line.
  sed 's/\r*$/\r/' "$top/doc/README-windows.txt" >"$stage/morvane/README.txt"
  rm -f "$zip"
  # -X: no Unix owners and times of access, only what Windows keeps.
  (cd "$stage" && zip -q -X -r "$zip" morvane)
  echo "== zip for Windows users: $zip"
fi
