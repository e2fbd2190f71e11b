#!/usr/bin/env bash
# Installs what is missing on a fresh Debian 12 machine, builds the program,
# runs every test (the 32-bit Windows build under Wine among them), runs them
# again under AddressSanitizer and UndefinedBehaviorSanitizer. Any failure
# fails the whole command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

bash tools/install-packages.sh test
# The Windows build's own needs: libmp3lame's Debian source (a deb-src entry).
bash tools/build-windows.sh --install
# Root in a user's checkout (sudo) builds and tests as that user from here on.
. tools/as-checkout-owner.sh
as_checkout_owner "$top" "$top/tools/test-all.sh" "$@"
writable_by_me build build-sanitize build-fuzz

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

echo "== all checks passed"
