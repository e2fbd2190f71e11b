#!/usr/bin/env bash
# tools/build-audio-libs-win32.sh: libogg, libvorbis and libFLAC for 32-bit
# Windows, from Debian's own source packages, for vorbis_enc.dll and
# flac_enc.dll to link statically. Prints the folder they are installed in
# (include/ogg, include/vorbis, include/FLAC; lib/libogg.a, libvorbis.a,
# libvorbisenc.a, libFLAC.a).
#
# Built once into a cache (MORVANE_CACHE_DIR, else ~/.cache/morvane) under
# the source versions and the flags, as tools/build-libmp3lame-win32.sh does
# for libmp3lame. The sources are the versions of the Linux build's
# libraries where those are installed, so that both builds encode with the
# same code. Needs a deb-src entry for `apt-get source` (tools/build-windows.sh
# adds it).
set -euo pipefail

cc=i686-w64-mingw32-gcc-posix
# SSE arithmetic like the 64-bit Linux build's, not the x87 unit's wider
# intermediate results.
cflags="-O2 -msse2 -mfpmath=sse"

# Source package for each library, at the version the Linux build links.
wanted=()
for pair in libogg:libogg0 libvorbis:libvorbis0a flac:libflac12; do
  source=${pair%%:*}
  binary=${pair#*:}
  version=$(dpkg-query -W -f='${source:Version}' "$binary:$(dpkg --print-architecture)" 2>/dev/null || true)
  wanted+=("$source${version:+=$version}")
done
dscs=()
for w in "${wanted[@]}"; do
  dsc=$(apt-get source --print-uris "$w" 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2 }')
  if [ -z "$dsc" ]; then
    echo "build-audio-libs-win32.sh: apt-get source finds no $w (no deb-src entry?)" >&2
    exit 1
  fi
  dscs+=("$dsc")
done

home=$HOME
[ -w "$home" ] || home=$(getent passwd "$(id -u)" | cut -d: -f6)
cache=${MORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$home/.cache}/morvane}
key=$(printf '%s\n' "${dscs[@]}" "$cc" "$("$cc" -dumpfullversion)" "$cflags" | sha256sum | cut -c1-12)
prefix="$cache/audio-libs-win32-$key"
mkdir -p "$cache"

exec 9>"$cache/audio-libs-win32.lock"
flock 9
if [ ! -f "$prefix/lib/libFLAC.a" ] || [ ! -f "$prefix/lib/libvorbisenc.a" ] || [ ! -f "$prefix/lib/libogg.a" ]; then
  work=$(mktemp -d "$cache/audio-libs-build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  log=$cache/audio-libs-win32.log
  echo "== libogg, libvorbis and libFLAC for Windows from apt-get source ${wanted[*]} (log: $log)" >&2
  if ! (
    set -x
    cd "$work" || exit 1
    apt-get source -q "${wanted[@]}" || exit 1
    # Only the libraries built here: never the Linux build's .pc files.
    export PKG_CONFIG_LIBDIR="$work/install/lib/pkgconfig" PKG_CONFIG_PATH=
    common=(--host=i686-w64-mingw32 CC="$cc" CFLAGS="$cflags" --disable-shared --enable-static
            --prefix="$work/install")
    (cd libogg-*/ && ./configure "${common[@]}" && make -j "$(nproc)" && make install) || exit 1
    (cd libvorbis-*/ && ./configure "${common[@]}" OGG_CFLAGS="-I$work/install/include" \
      OGG_LIBS="-L$work/install/lib -logg" --disable-docs --disable-examples --disable-oggtest &&
      make -C lib -j "$(nproc)" && make -C lib install && make -C include install) || exit 1
    (cd flac-*/ && ./configure "${common[@]}" --disable-ogg --disable-programs --disable-examples --disable-cpplibs \
      --disable-doxygen-docs --disable-xmms-plugin --disable-stack-smash-protection &&
      make -C src/libFLAC -j "$(nproc)" && make -C src/libFLAC install && make -C include install) || exit 1
  ) >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "build-audio-libs-win32.sh: the build failed; the whole log is $log" >&2
    exit 1
  fi
  rm -rf "$prefix"
  mv "$work/install" "$prefix"
fi
echo "$prefix"
