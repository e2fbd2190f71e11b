/*
 * Makes the CHECK CONDITION results of failed commands and reads key, ASC and ASCQ back out of
 * them at fixed byte offsets, which works because both makers leave fixed-form sense in the
 * result.
 */
#include "cdrom/drive.h"

namespace cdrom {

CommandResult CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  CommandResult result;
  result.status = kStatusCheckCondition;
  scsi::MakeFixedSense(senseKey, asc, ascq, result.sense);
  return result;
}

CommandResult DriveSense(const uint8_t* sense, size_t written) {
  CommandResult result;
  result.status = kStatusCheckCondition;
  if (!scsi::ToFixedSense(sense, written, result.sense)) {
    scsi::MakeFixedSense(scsi::kSenseAbortedCommand, 0, 0, result.sense);
  }
  return result;
}

uint8_t SenseKey(const CommandResult& result) {
  // The upper four bits of byte 2 are flags, not key: 0x25 gives key 5.
  return result.status == kStatusGood ? 0 : static_cast<uint8_t>(result.sense[2] & 0x0F);
}
uint8_t SenseAsc(const CommandResult& result) { return result.status == kStatusGood ? 0 : result.sense[12]; }
uint8_t SenseAscq(const CommandResult& result) { return result.status == kStatusGood ? 0 : result.sense[13]; }

}  // namespace cdrom
