#!/usr/bin/env bash
# Formats the tree's C and C++ files with .clang-format.
# Usage: tools/format.sh            rewrite the files in place
#        tools/format.sh --check    change nothing; list the files that differ
#                                   and fail when there is one
#        tools/format.sh [--check] FILE...   only these files
# Needs clang-format 16 or later (InsertBraces): tools/packages/format.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi

format=
for candidate in ${CLANG_FORMAT:-} clang-format-16 clang-format-17 clang-format-18 clang-format-19 clang-format; do
  command -v "$candidate" >/dev/null 2>&1 || continue
  major=$("$candidate" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
  if [ -n "$major" ] && [ "$major" -ge 16 ]; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "format.sh: needs clang-format 16 or later: bash tools/install-packages.sh format" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  # What git tracks: nothing built, nothing of another checkout.
  mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ $check -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$format" -i --style=file
  exit 0
fi
status=0
for file in "${files[@]}"; do
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then
    echo "$file"
    status=1
  fi
done
[ $status -eq 0 ] || echo "format.sh: these files are not formatted; run bash tools/format.sh" >&2
exit $status
