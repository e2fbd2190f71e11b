/*
 * Packs a transport failure as an ordinary CHECK CONDITION result plus a line for the user, and
 * later hands out that result, printing the line at most once per kind of trouble.
 */
#include "cdrom/driver_failure.h"

#include <cstdio>
#include <utility>

namespace cdrom {

DriverFailure MakeFailure(Transport transport, uint8_t key, uint8_t asc, uint8_t ascq, scsi::Trouble trouble,
                          std::string words, uint8_t hostStatus) {
  DriverFailure failure;
  failure.result = CheckCondition(key, asc, ascq);
  // CheckCondition leaves the transport as Delivered, so it is overwritten here.
  failure.result.transport = transport;
  failure.result.hostStatus = hostStatus;
  failure.trouble = trouble;
  failure.words = std::move(words);
  return failure;
}

CommandResult Told(const DriverFailure& failure, const std::string& name, scsi::ToldOnce* told) {
  if (told->First(failure.trouble)) {
    std::fprintf(stderr, "CD drive %s: %s\n", name.c_str(), failure.words.c_str());
    std::fflush(stderr);
  }
  return failure.result;
}

}  // namespace cdrom
