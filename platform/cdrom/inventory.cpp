// The process-wide inventory: built on first use from the environment,
// its messages put on standard error that once.
#include "cdrom/inventory.h"

#include <cstdio>
#include <cstdlib>

namespace cdrom {
namespace {

const std::vector<DriveSlot>& TheInventory() {
  // A function-local static is initialised once even when several threads call first: the others
  // wait until the list is built. Later changes to the environment have no effect, and the drives
  // live until the process exits.
  static const std::vector<DriveSlot> slots = [] {
    std::string messages;
    std::vector<DriveSlot> built =
        BuildInventory(std::getenv("VIRTUAL_CDROMS"), std::getenv("VIRTUAL_CDROM_TIMING"), "/dev", &messages);
    if (!messages.empty()) {
      std::fputs(messages.c_str(), stderr);
      std::fflush(stderr);
    }
    return built;
  }();
  return slots;
}

}  // namespace

const std::vector<DriveSlot>& Drives() { return TheInventory(); }

Drive* DriveAtAddress(uint8_t hostAdapter, uint8_t target, uint8_t lun) {
  for (const DriveSlot& slot : TheInventory()) {
    if (slot.hostAdapter == hostAdapter && slot.target == target && slot.lun == lun) {
      // The slot keeps ownership; callers must not delete the drive.
      return slot.drive.get();
    }
  }
  return nullptr;
}

Drive* DriveWithLetter(char letter) {
  for (const DriveSlot& slot : TheInventory()) {
    // Drives without a letter hold '\0', so a request for '\0' must not match them.
    if (slot.letter && slot.letter == letter) {
      return slot.drive.get();
    }
  }
  return nullptr;
}

}  // namespace cdrom
