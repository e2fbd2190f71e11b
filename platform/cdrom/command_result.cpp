/*
 * Builds CHECK CONDITION results whose sense is in fixed form, and picks key, code and qualifier
 * back out of them. Whatever form a drive wrote is converted first, so the readers can rely on
 * fixed offsets.
 */
#include "cdrom/drive.h"

#include "scsi/mmc.h"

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

// A drive with no way to send data refuses the command as one it does not know.
CommandResult Drive::ExecuteOut(const uint8_t*, size_t, const uint8_t*, size_t) {
  return CheckCondition(scsi::kSenseIllegalRequest, scsi::kAscInvalidOperationCode, 0);
}

uint8_t SenseKey(const CommandResult& result) {
  // The key is the low four bits of byte 2; the upper bits are flags, so 0x25 reads as key 5.
  return result.status == kStatusGood ? 0 : static_cast<uint8_t>(result.sense[2] & 0x0F);
}
uint8_t SenseAsc(const CommandResult& result) { return result.status == kStatusGood ? 0 : result.sense[12]; }
uint8_t SenseAscq(const CommandResult& result) { return result.status == kStatusGood ? 0 : result.sense[13]; }

}  // namespace cdrom
