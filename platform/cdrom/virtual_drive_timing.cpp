/*
 * Parses the timing text and works out when each command should end. CommandTimeline is arithmetic
 * and does not sleep: its user passes an arrival time to Deadline, sleeps until the result on a
 * DriveClock, then reports to Ended, on which the next Deadline builds. It takes no lock, so
 * callers must keep these steps together.
 */
#include "cdrom/virtual_drive_timing.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace cdrom {
namespace {

constexpr uint32_t kLongestCommandUs = 10000000;
constexpr uint32_t kFastestSpeed = 1000;
constexpr int64_t kSectorsPerSecondAt1x = 75;
constexpr int64_t kRawSectorBytes = 2352;

bool ParseBounded(const std::string& text, uint32_t lowest, uint32_t highest, uint32_t* value) {
  // Nine digits at most, so that result cannot overflow: 999999999 fits in 32 bits.
  if (text.empty() || text.size() > 9) {
    return false;
  }
  uint32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    result = result * 10 + static_cast<uint32_t>(c - '0');
  }
  if (result < lowest || result > highest) {
    return false;
  }
  *value = result;
  return true;
}

class SteadyClock : public DriveClock {
 public:
  int64_t NowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // The deadline must be on NowNs's scale, as both count from steady_clock's epoch.
  void SleepUntilNs(int64_t deadline) override {
    using Steady = std::chrono::steady_clock;
    std::this_thread::sleep_until(
        Steady::time_point(std::chrono::duration_cast<Steady::duration>(std::chrono::nanoseconds(deadline))));
  }
};

}  // namespace

bool ParseDriveTiming(const std::string& text, DriveTiming* timing) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) {
    return false;
  }
  DriveTiming parsed;
  if (!ParseBounded(text.substr(0, comma), 0, kLongestCommandUs, &parsed.commandUs) ||
      !ParseBounded(text.substr(comma + 1), 1, kFastestSpeed, &parsed.speed)) {
    return false;
  }
  *timing = parsed;
  return true;
}

DriveClock& SteadyDriveClock() {
  static SteadyClock clock;
  return clock;
}

int64_t CommandTimeline::CostNs(uint32_t sectors) const {
  if (timing_.speed == 0) {
    return 0;
  }
  // 27 sectors at speed 8 take 27 * 10^9 / 600 ns = 45 ms. A limit of 882 raises that to 72 ms;
  // one of 1764 would give 36 ms, so 45 stays.
  int64_t reading = static_cast<int64_t>(sectors) * 1000000000 / (kSectorsPerSecondAt1x * timing_.speed);
  if (limitKbps_ != 0) {
    // Sectors of 2352 bytes at limitKbps_ thousand bytes a second.
    reading = std::max(reading, static_cast<int64_t>(sectors) * kRawSectorBytes * 1000000 / limitKbps_);
  }
  return static_cast<int64_t>(timing_.commandUs) * 1000 + reading;
}

int64_t CommandTimeline::Deadline(int64_t arrival, uint32_t sectors) const {
  // With the last deadline at 100, its sleep over at 103 and an arrival at 110, the start is 107:
  // the 7 of waiting count, the 3 overslept do not. An arrival before lastEnd_ adds nothing.
  const int64_t start = started_ ? lastDeadline_ + std::max<int64_t>(0, arrival - lastEnd_) : arrival;
  return start + CostNs(sectors);
}

void CommandTimeline::Ended(int64_t deadline, int64_t now) {
  started_ = true;
  lastDeadline_ = deadline;
  lastEnd_ = now;
}

}  // namespace cdrom
