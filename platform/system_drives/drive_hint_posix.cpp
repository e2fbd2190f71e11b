#include "drive_hint.h"

#include "cdrom/inventory_build.h"

#include <cstdlib>
#include <string>

// The ASPI module and the drive letters serve the one inventory, so both
// ways looked in the same places. The inventory is not built again here:
// that would open the drives a second time.
const char* NoDriveHint(DriveWay) {
  static const std::string words = cdrom::NoDriveWords(std::getenv("VIRTUAL_CDROMS"), "/dev");
  return words.c_str();
}

// The module loader here only ever loads the file it names.
const char* ForeignManagerHint(const void*) { return nullptr; }
