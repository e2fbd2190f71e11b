#include "cdrom/drive.h"

namespace cdrom {

CommandResult CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  CommandResult result;
  result.status = kStatusCheckCondition;
  result.sense[0] = 0x70;  // current error, fixed form
  result.sense[2] = senseKey & 0x0F;
  result.sense[7] = kSenseLength - 8;
  result.sense[12] = asc;
  result.sense[13] = ascq;
  return result;
}

uint8_t SenseKey(const CommandResult& result) {
  return result.status == kStatusGood ? 0 : static_cast<uint8_t>(result.sense[2] & 0x0F);
}
uint8_t SenseAsc(const CommandResult& result) { return result.status == kStatusGood ? 0 : result.sense[12]; }
uint8_t SenseAscq(const CommandResult& result) { return result.status == kStatusGood ? 0 : result.sense[13]; }

}  // namespace cdrom
