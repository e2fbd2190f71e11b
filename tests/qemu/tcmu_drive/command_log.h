// The back end's record of every command it answered, one line each:
//
//   MS CDB-BYTES -> good BYTES       a command that moved BYTES
//   MS CDB-BYTES -> K/AA/QQ BYTES    a refusal with its sense key, ASC, ASCQ
//   MS EVENT                         "faults start", "stopped"
//
// A SET CD SPEED's line ends in "read speed N kB/s", the speed it asked for.
//
// MS counts milliseconds from the back end's start. Tests read it to count
// commands and to see where a fault was answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fault_plan.h"

namespace tcmu_drive {

class CommandLog {
 public:
  CommandLog() = default;
  ~CommandLog();
  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // Starts a log at path, times counted from start. false (errno set) when
  // the file cannot be written. A log never opened records nothing.
  bool Open(const std::string& path, Clock::time_point start);

  void Command(Clock::time_point at, const uint8_t* cdb, size_t cdbLength, const cdrom::CommandResult& result);

  // An event line, written through at once: scripts wait for them.
  void Event(Clock::time_point at, const char* what);

 private:
  long long Milliseconds(Clock::time_point at) const;

  Clock::time_point start_{};
  FILE* file_ = nullptr;
};

}  // namespace tcmu_drive
