// How long a virtual drive takes, when it is asked to take a real drive's
// time (VIRTUAL_CDROM_TIMING=CMD_US,SPEED): CMD_US microseconds for every
// command, plus its sectors at SPEED x 75 sectors a second. The drive
// serves one command at a time and sleeps until each command's deadline on
// an absolute timeline, so that sleeping too long now and then does not add
// up over a disc.
#pragma once

#include <cstdint>
#include <string>

namespace cdrom {

struct DriveTiming {
  uint32_t commandUs = 0;
  uint32_t speed = 0;  // 0: the drive takes no time at all
};

// Reads "CMD_US,SPEED": two decimal numbers, CMD_US 0 to 10000000 (ten
// seconds), SPEED 1 to 1000. true: *timing holds them. false: anything
// else, *timing unchanged.
bool ParseDriveTiming(const std::string& text, DriveTiming* timing);

// What the timing model reads and sleeps on; tests put in a clock of their
// own, so that deadlines are checked without time passing.
class DriveClock {
 public:
  virtual ~DriveClock() = default;
  virtual int64_t NowNs() = 0;  // a monotonic clock, in nanoseconds
  virtual void SleepUntilNs(int64_t deadline) = 0;
};

// The system's monotonic clock.
DriveClock& SteadyDriveClock();

// One drive's timeline, as arithmetic. A command begins when the drive
// takes it (arrival); its deadline follows the previous command's deadline
// by its cost, plus however long the drive then waited for the command.
// The time the drive slept past a deadline is not waiting: it is forgiven.
class CommandTimeline {
 public:
  explicit CommandTimeline(DriveTiming timing) : timing_(timing) {}

  // What a command of that many sectors costs, in nanoseconds.
  int64_t CostNs(uint32_t sectors) const;

  // Reads from now on at readKbps kB/s (SET CD SPEED's number: 176.4 is
  // single speed, 0xFFFF the drive's fastest), never faster than the
  // drive's own speed; 0 lifts the limit.
  void LimitSpeed(uint16_t readKbps) { limitKbps_ = readKbps; }

  // The deadline of a command of that many sectors that arrived at
  // arrival (both in nanoseconds of the drive's clock).
  int64_t Deadline(int64_t arrival, uint32_t sectors) const;

  // The command with that deadline ended (its sleep returned) at now.
  void Ended(int64_t deadline, int64_t now);

 private:
  DriveTiming timing_;
  uint16_t limitKbps_ = 0;
  bool started_ = false;
  int64_t lastDeadline_ = 0;
  int64_t lastEnd_ = 0;
};

}  // namespace cdrom
