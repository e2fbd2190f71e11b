#!/usr/bin/env bash
# Installs what is missing on a fresh Debian 12 machine, builds the program,
# runs every test (the unit tests first, so that a fault shows in seconds;
# the 32-bit Windows build under Wine among the rest), runs them again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded ones under
# ThreadSanitizer, and builds for arm64 and runs the unit tests there under
# qemu-user. Any failure fails the whole command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

# Every list, and the Windows build's deb-src entry for libmp3lame's
# source: what needs root is one command.
MORVANE_RERUN="bash tools/test-all.sh" bash tools/install-packages.sh test
# Root in a user's checkout (sudo) builds and tests as that user from here on.
. tools/as-checkout-owner.sh
as_checkout_owner "$top" "$top/tools/test-all.sh" "$@"
writable_by_me build build-sanitize build-fuzz
# A temporary folder of this run's own: whatever the tests leave behind in
# it is a fault, found at the end.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/morvane-test-all-XXXXXX")
# The guest tests' other users read their prefix and discs in it, as they
# would in /tmp; mktemp's 0700 would stop them at this folder.
chmod 0755 "$run_tmp"
export TMPDIR=$run_tmp

echo "== build"
cmake --preset tests -DMORVANE_WINE_TEST=ON -DMORVANE_DOS_TEST=ON
cmake --build --preset tests -j "$jobs"
# The tests are built wherever their packages are installed (MORVANE_TESTS
# AUTO): a build folder without them is a failure here, not a quiet pass.
echo "== unit tests (ctest -L fast)"
ctest --preset fast -j "$jobs"
echo "== the other tests"
ctest --preset tests -j "$jobs" -LE fast

echo "== Debian package"
bash tools/check-package.sh build

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "== tests that start threads, under ThreadSanitizer"
writable_by_me build-tsan
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

echo "== arm64: build, and the unit tests under qemu-user"
writable_by_me build-arm64
cmake --preset arm64
cmake --build --preset arm64 -j "$jobs"
ctest --preset arm64 -j "$jobs"

echo "== memcheck"
bash tools/memcheck.sh build

echo "== fuzzing"
bash tools/fuzz.sh

echo "== nothing left in the temporary folder"
left=$(find "$run_tmp" -mindepth 1 -maxdepth 1 -printf '  %f\n')
if [ -n "$left" ]; then
  echo "test-all: the tests left these in $run_tmp:" >&2
  echo "$left" >&2
  exit 1
fi
rmdir "$run_tmp"

echo "== all checks passed"
