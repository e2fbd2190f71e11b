// The figures of the progress line that depend on the machine's speed.
#pragma once

#include <string>

enum class ProgressMask {
  kClock,            // "mm:ss elapsed" and "mm:ss remaining" as "##:##"
  kClockAndPercent,  // and the "nn%" before them as "##%"
};

// console with every such figure of every progress line masked; all else,
// control bytes too, as it was.
std::string MaskProgress(const std::string& console, ProgressMask mask = ProgressMask::kClock);
