// Placeholder until the drive inventory lands: no drive at all.
#include "inventory.h"

namespace cdrom {
const std::vector<DriveSlot>& Drives() {
  static const std::vector<DriveSlot> none;
  return none;
}
Drive* DriveAtAddress(uint8_t, uint8_t, uint8_t) { return nullptr; }
Drive* DriveWithLetter(char) { return nullptr; }
}  // namespace cdrom
