#!/usr/bin/env bash
# The Debian package as a user gets it: cpack makes the .deb from a build
# folder, its Depends field must carry what the binaries link against (the
# encoder module's libmp3lame0 above all), and the program unpacked from it,
# with the modules unpacked beside it, must rip the sample disc exactly as
# the build folder's own program does.
# Usage: tools/check-package.sh [BUILD]   (default: ./build, already built)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvane-test-package-XXXXXX")
# Gone when the check passes; kept, and named, when it fails.
trap 'if [ $? -eq 0 ]; then rm -rf "$scratch"; else echo "Kept for a look: $scratch" >&2; fi' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

echo "== package: cpack"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/cpack" > "$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libstdc++6 libmp3lame0 libvorbisenc2 libflac12; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] \
    || fail "the Depends field lacks $needed"
done

dpkg-deb -x "$deb" "$scratch/root"
for file in usr/bin/morvane usr/lib/morvane/wnaspi32.so usr/lib/morvane/lame_enc.so usr/lib/morvane/vorbis_enc.so \
  usr/lib/morvane/flac_enc.so usr/share/man/man1/morvane.1; do
  [ -f "$scratch/root/$file" ] || fail "the package lacks /$file"
done

for file in usr/bin/morvane usr/lib/morvane/wnaspi32.so usr/lib/morvane/lame_enc.so usr/lib/morvane/vorbis_enc.so \
  usr/lib/morvane/flac_enc.so; do
  # What a user installs carries no debugging symbols.
  file "$scratch/root/$file" | grep -q ', stripped' || fail "/$file is not stripped"
done

echo "== package: the unpacked program rips the sample disc"
rip() {
  mkdir "$2"
  local status=0
  (cd "$2" && VIRTUAL_CDROMS="$build/sample/sample.cue" "$1" kelpa > console.txt 2> errors.txt) || status=$?
  [ $status -eq 0 ] || { cat "$2/errors.txt"; fail "$1 ended with status $status"; }
}
rip "$scratch/root/usr/bin/morvane" "$scratch/unpacked"
rip "$build/morvane" "$scratch/built"
[ ! -s "$scratch/unpacked/errors.txt" ] || { cat "$scratch/unpacked/errors.txt"; fail "the unpacked program wrote errors"; }
# The progress lines carry times: the consoles are compared without them.
for dir in built unpacked; do
  sed -E 's/\.\.\..*done!/...done!/' "$scratch/$dir/console.txt" > "$scratch/$dir.screen"
  rm "$scratch/$dir/console.txt"
done
grep -q '^All Done!' "$scratch/unpacked.screen" || { cat "$scratch/unpacked.screen"; fail "the unpacked program did not finish"; }
diff "$scratch/built.screen" "$scratch/unpacked.screen" || fail "the unpacked program's console differs from the build's"
diff -r "$scratch/built" "$scratch/unpacked" || fail "the unpacked program's rip differs from the build's"
cmp "$scratch/unpacked/kelpa01.iso" "$build/sample/reference/track01.iso" || fail "the data track differs from the disc's"
for track in 02 03 04; do
  file -b "$scratch/unpacked/kelpa$track.mp3" | grep -q 'layer III' || fail "kelpa$track.mp3 is not an MP3 file"
done
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) kB) rips the sample disc"
