// A module's line on standard error about settings it changed or ignores:
// said once for the whole process, however many streams ask for it.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

namespace encoder_api {

// Writes line (empty: nothing to say) the first time told is still false.
inline void SayOnce(std::atomic<bool>* told, const std::string& line) {
  if (!line.empty() && !told->exchange(true)) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace encoder_api
