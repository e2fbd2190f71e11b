// Faults that the drive shows below the kernel, for tests of what a program
// makes of them: a unit attention (as after a disc was put in or the bus
// was reset) and a drive that is becoming ready (as while a disc spins up).
// Both begin when the plan starts, which the back end chooses: at once, or
// when it is told to (while the program waits at its drive prompt, say).
#pragma once

#include "cdrom/drive.h"

#include <chrono>
#include <cstdint>

namespace tcmu_drive {

using Clock = std::chrono::steady_clock;

struct FaultOptions {
  bool unitAttention = false;             // 06/28/00 once
  std::chrono::milliseconds notReady{0};  // 02/04/01 for this long
};

class FaultPlan {
 public:
  explicit FaultPlan(const FaultOptions& options) : options_(options) {}

  // The faults begin at now; before this, every command runs as it is.
  void Start(Clock::time_point now);
  bool Started() const { return started_; }

  // true: the command is to fail with *failure instead of running. The unit
  // attention goes to the first command after the start, then the drive is
  // not ready until the time is over. INQUIRY, REQUEST SENSE, GET
  // CONFIGURATION and GET EVENT STATUS NOTIFICATION run all the same, as
  // multimedia drives run them whatever their state.
  bool Intercept(uint8_t opcode, Clock::time_point now, cdrom::CommandResult* failure);

 private:
  FaultOptions options_;
  bool started_ = false;
  bool attentionPending_ = false;
  Clock::time_point readyAt_{};
};

}  // namespace tcmu_drive
