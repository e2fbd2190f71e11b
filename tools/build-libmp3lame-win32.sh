#!/usr/bin/env bash
# tools/build-libmp3lame-win32.sh: libmp3lame for 32-bit Windows, from
# Debian's own source package, for lame_enc.dll to link statically.
# Prints the folder it is installed in (include/lame/lame.h, lib/libmp3lame.a).
#
# The build is kept in a cache (MORVANE_CACHE_DIR, else ~/.cache/morvane)
# under the source version and the flags, so only the first run builds.
# The source is the version of the Linux build's libmp3lame when that is
# installed, so that both builds encode with the same code.
# Needs a deb-src entry for `apt-get source` (tools/build-windows.sh adds it).
set -euo pipefail

cc=i686-w64-mingw32-gcc-posix
# SSE arithmetic like the 64-bit Linux build's: with the x87 unit's wider
# intermediate results the MP3 bytes differ.
cflags="-O2 -msse2 -mfpmath=sse"

wanted=lame
version=$(dpkg-query -W -f='${source:Version}' "libmp3lame0:$(dpkg --print-architecture)" 2>/dev/null || true)
if [ -n "$version" ]; then
  wanted="lame=$version"
fi
dsc=$(apt-get source --print-uris "$wanted" 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2 }')
if [ -z "$dsc" ]; then
  echo "build-libmp3lame-win32.sh: apt-get source finds no $wanted (no deb-src entry?)" >&2
  exit 1
fi

# Run as a user by root (runuser), HOME may still be root's.
home=$HOME
[ -w "$home" ] || home=$(getent passwd "$(id -u)" | cut -d: -f6)
cache=${MORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$home/.cache}/morvane}
key=$(printf '%s\n' "$dsc" "$cc" "$("$cc" -dumpfullversion)" "$cflags" | sha256sum | cut -c1-12)
prefix="$cache/libmp3lame-win32-${dsc%.dsc}-$key"
mkdir -p "$cache"

# One build at a time per cache; a second caller waits and then finds it.
exec 9>"$cache/libmp3lame-win32.lock"
flock 9
if [ ! -f "$prefix/lib/libmp3lame.a" ]; then
  work=$(mktemp -d "$cache/libmp3lame-build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "== libmp3lame for Windows from apt-get source $wanted (log: $cache/libmp3lame-win32.log)" >&2
  if ! (
    cd "$work"
    apt-get source -q "$wanted"
    cd lame-*/
    ./configure --host=i686-w64-mingw32 CC="$cc" CFLAGS="$cflags" --disable-shared --disable-frontend \
      --prefix="$work/install"
    make -j "$(nproc)"
    make install
  ) >"$cache/libmp3lame-win32.log" 2>&1; then
    tail -n 30 "$cache/libmp3lame-win32.log" >&2
    echo "build-libmp3lame-win32.sh: the build failed; the whole log is $cache/libmp3lame-win32.log" >&2
    exit 1
  fi
  rm -rf "$prefix"
  mv "$work/install" "$prefix"
fi
echo "$prefix"
