#!/usr/bin/env bash
# The whole rip of the sample disc under valgrind's memcheck, once with the
# manager completing requests at once and once completing them later on its
# worker thread: any memory error, or any block of ours lost, fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
for completion in immediate deferred; do
  dir=$(mktemp -d "${TMPDIR:-/tmp}/morvane-test-memcheck-XXXXXX")
  echo "== memcheck: rip of the sample disc, $completion completion"
  if ! (cd "$dir" && VIRTUAL_CDROMS="$build/sample/sample.cue" WNASPI32_COMPLETION=$completion \
        valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect \
                 --errors-for-leak-kinds=definite,indirect --error-exitcode=9 \
                 "$build/morvane" kelpa > console.txt 2> memcheck.txt); then
    cat "$dir/memcheck.txt"
    echo "Kept for a look: $dir"
    exit 1
  fi
  if ! grep -q 'All Done!' "$dir/console.txt" || ! cmp "$dir/kelpa01.iso" "$build/sample/reference/track01.iso"; then
    echo "Kept for a look: $dir"
    exit 1
  fi
  rm -rf "$dir"
done
echo "memcheck: no errors, no leaks"
