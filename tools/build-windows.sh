#!/usr/bin/env bash
# tools/build-windows.sh OUTDIR: morvane.exe, WNASPI32.DLL and lame_enc.dll
# for 32-bit Windows, cross-compiled with Debian's mingw-w64, in OUTDIR.
# tools/build-windows.sh --install: only what needs root, below.
#
# Runs as the user. What it lacks (tools/packages/windows.txt, and a
# deb-src entry for libmp3lame's source) it installs through sudo, or,
# with no sudo, names the one command to run as root first.
# The build tree is build-win32/ in the checkout (MORVANE_WIN32_BUILD_DIR
# elsewhere); libmp3lame is built once and cached (see
# tools/build-libmp3lame-win32.sh).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: tools/build-windows.sh OUTDIR | --install" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_WIN32_BUILD_DIR:-$top/build-win32}
jobs=${MORVANE_JOBS:-$(nproc)}

# --- what needs root, gathered into one command
steps=()
mapfile -t packages < <(sed 's/#.*//' "$top/tools/packages/windows.txt" | tr -s ' \t' '\n' | sed '/^$/d')
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  steps+=("apt-get -o DPkg::Lock::Timeout=600 update")
  steps+=("DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 ${missing[*]}")
fi
if ! apt-get source --print-uris lame >/dev/null 2>&1; then
  # Debian's own source of the release this machine runs; only the new
  # entry's lists are fetched.
  src_list=/etc/apt/sources.list.d/morvane-deb-src.sources
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  steps+=("printf '%s\\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: $codename $codename-updates' 'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' >$src_list")
  steps+=("apt-get update -o Dir::Etc::SourceList=$src_list -o Dir::Etc::SourceParts=- -o APT::Get::List-Cleanup=0")
fi
if [ ${#steps[@]} -gt 0 ]; then
  script=$(printf '%s && ' "${steps[@]}")
  script=${script% && }
  echo "== build-windows.sh: as root: $script"
  if [ "$(id -u)" -eq 0 ]; then
    sh -c "$script"
  elif command -v sudo >/dev/null 2>&1 && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
    sudo sh -c "$script"
  else
    # No sudo, or one that would ask for a password with nobody to type it.
    echo "build-windows.sh: run this as root, then this script again:" >&2
    echo "  su -c \"$script\"" >&2
    exit 1
  fi
fi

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
