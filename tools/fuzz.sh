#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a while
# (FUZZ_SECONDS, 60 by default), starting from its corpus in the tree. New
# inputs go to a scratch folder; a crash fails the run and leaves its input
# in build-fuzz/artifacts/ (copy it into the target's corpus as a regression).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build-fuzz/artifacts
status=0
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  name=${fuzzer##*/fuzz_}
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvane-test-fuzz-$name-XXXXXX")
  cp -r "tests/fuzz/corpus/$name/." "$scratch/"
  echo "== fuzzing $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/artifacts/$name-" "$scratch" > "build-fuzz/$name.log" 2>&1; then
    echo "fuzz target $name failed:"
    tail -40 "build-fuzz/$name.log"
    echo "Kept for a look: $scratch"
    status=1
  else
    grep -E '^Done|^#[0-9]+.*DONE' "build-fuzz/$name.log" | tail -1 || true
    rm -rf "$scratch"
  fi
done
exit $status
