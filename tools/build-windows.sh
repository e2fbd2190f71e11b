#!/usr/bin/env bash
# tools/build-windows.sh OUTDIR: morvane.exe, WNASPI32.DLL and the encoder
# DLLs (lame_enc.dll, vorbis_enc.dll, flac_enc.dll) for 32-bit Windows,
# cross-compiled with Debian's mingw-w64, in OUTDIR.
# tools/build-windows.sh OUTDIR --zip: also OUTDIR/morvane-1.0-win32.zip, what
# a Windows user downloads: those files and a short README.txt (CRLF).
# tools/build-windows.sh --install: only what needs root, below.
#
# Runs as the user. What it lacks (tools/packages/windows.txt, and a
# deb-src entry for libmp3lame's source) tools/install-packages.sh installs
# through sudo, or, with no sudo, names the one command to run as root.
# The build tree is build-win32/ in the checkout (MORVANE_WIN32_BUILD_DIR
# elsewhere); libmp3lame, libogg, libvorbis and libFLAC are built once and
# cached (see tools/build-libmp3lame-win32.sh, tools/build-audio-libs-win32.sh).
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

# --- the encoders' libraries, then the program and the DLLs
mkdir -p "$1"
out=$(cd "$1" && pwd)
lame=$(bash "$top/tools/build-libmp3lame-win32.sh")
audio=$(bash "$top/tools/build-audio-libs-win32.sh")
cmake -S "$top" -B "$build" --preset windows \
  -DLAME_INCLUDE_DIR="$lame/include" -DLAME_LIBRARY="$lame/lib/libmp3lame.a" \
  -DVORBIS_INCLUDE_DIR="$audio/include" -DVORBISENC_LIBRARY="$audio/lib/libvorbisenc.a" \
  -DVORBIS_LIBRARY="$audio/lib/libvorbis.a" -DOGG_LIBRARY="$audio/lib/libogg.a" \
  -DFLAC_INCLUDE_DIR="$audio/include" -DFLAC_LIBRARY="$audio/lib/libFLAC.a" >/dev/null
cmake --build "$build" -j "$jobs"
files=(morvane.exe WNASPI32.DLL lame_enc.dll vorbis_enc.dll flac_enc.dll)
for file in "${files[@]}"; do
  cp "$build/$file" "$out/$file"
done
echo "== built in $out: ${files[*]}"

if [ "${2:-}" = --zip ]; then
  zip=$out/morvane-1.0-win32.zip
  stage=$(mktemp -d "${TMPDIR:-/tmp}/morvane-zip-XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  mkdir "$stage/morvane"
  for file in "${files[@]}"; do
    cp "$out/$file" "$stage/morvane/"
  done
  # Notepad of older Windows shows a file with bare LF line ends as one line.
  sed 's/\r*$/\r/' "$top/doc/README-windows.txt" >"$stage/morvane/README.txt"
  rm -f "$zip"
  # -X: no Unix owners and times of access, only what Windows keeps.
  (cd "$stage" && zip -q -X -r "$zip" morvane)
  echo "== zip for Windows users: $zip"
fi
