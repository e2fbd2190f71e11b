#!/usr/bin/env bash
# Installs what is missing on a fresh Debian 12 machine, builds the program,
# runs every test (the 32-bit Windows build under Wine among them), runs them
# again under AddressSanitizer and UndefinedBehaviorSanitizer. Any failure
# fails the whole command.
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
export TMPDIR=$run_tmp

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WINE_TEST=ON -DMORVANE_DOS_TEST=ON
cmake --build build -j "$jobs"
echo "== tests"
# The tests are built wherever their packages are installed (MORVANE_TESTS
# AUTO): a build folder without them is a failure here, not a quiet pass.
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900 --no-tests=error

echo "== Debian package"
bash tools/check-package.sh build

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 1800 -LE no_sanitize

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
