/*
 * Writes a drive's commands and events as text, one line each, stamped with milliseconds since the
 * start given to Open; until a file is open, records are silently dropped.
 */
#include "command_log.h"

#include "scsi/mmc.h"

namespace tcmu_drive {

CommandLog::~CommandLog() {
  if (file_) {
    std::fclose(file_);
  }
}

bool CommandLog::Open(const std::string& path, Clock::time_point start) {
  start_ = start;
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

// A refused command ends in sense key, ASC and ASCQ in hex, then the decimal byte count, as in "->
// 5/21/00 0".
void CommandLog::Command(Clock::time_point at, const uint8_t* cdb, size_t cdbLength,
                         const cdrom::CommandResult& result) {
  if (!file_) {
    return;
  }
  std::fprintf(file_, "%lld", Milliseconds(at));
  for (size_t i = 0; i < cdbLength; ++i) {
    std::fprintf(file_, " %02x", cdb[i]);
  }
  if (result.status == cdrom::kStatusGood) {
    std::fprintf(file_, " -> good %zu", result.transferred);
  } else {
    std::fprintf(file_, " -> %x/%02x/%02x %zu", cdrom::SenseKey(result), cdrom::SenseAsc(result),
                 cdrom::SenseAscq(result), result.transferred);
  }
  // The length check keeps bytes 2 and 3 within the CDB; 02 c2 prints 706.
  if (cdbLength >= 4 && cdb[0] == scsi::kOpSetCdSpeed) {
    std::fprintf(file_, " read speed %u kB/s", static_cast<unsigned>(scsi::GetBe16(cdb + 2)));
  }
  std::fputc('\n', file_);
}

void CommandLog::Event(Clock::time_point at, const char* what) {
  if (!file_) {
    return;
  }
  std::fprintf(file_, "%lld %s\n", Milliseconds(at), what);
  // Also pushes out command lines still buffered, since Command does not flush.
  std::fflush(file_);
}

// Drops fractions: 1999 microseconds gives 1.
long long CommandLog::Milliseconds(Clock::time_point at) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
}

}  // namespace tcmu_drive
