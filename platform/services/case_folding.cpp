/*
 * Finds the last run starting at or before a code point by binary search, so kRuns must stay
 * sorted by first and free of overlaps.
 */
#include "case_folding.h"

#include <algorithm>
#include <iterator>

namespace {

struct FoldingRun {
  uint32_t first, last, stride;
  int32_t delta;
};

// Regenerated with tools/case-folding.py when Unicode adds foldings.
constexpr FoldingRun kRuns[] = {
#include "case_folding_table.inc"
};

}  // namespace

uint32_t FoldCase(uint32_t c) {
  const FoldingRun* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), c,
                                           [](uint32_t code, const FoldingRun& r) { return code < r.first; });
  if (run == std::begin(kRuns)) {
    return c;
  }
  --run;
  // With first 0x100 and stride 2, 0x102 takes delta but 0x101 stays.
  if (c > run->last || (c - run->first) % run->stride != 0) {
    return c;
  }
  return static_cast<uint32_t>(static_cast<int32_t>(c) + run->delta);
}
