/*
 * Decides from the two settings alone, with the parser that the inventory uses, so a timing
 * ignored there counts as no timing here too.
 */
#include "cdrom/source_kind.h"

#include "cdrom/virtual_drive_timing.h"

#include <cstdlib>

namespace cdrom {

bool DrivesAreImagesInMemory(const char* virtualCdroms, const char* timing) {
  if (virtualCdroms == nullptr) {
    return false;
  }
  DriveTiming parsed;
  return timing == nullptr || *timing == '\0' || !ParseDriveTiming(timing, &parsed);
}

bool ProcessDrivesAreImagesInMemory() {
  return DrivesAreImagesInMemory(std::getenv("VIRTUAL_CDROMS"), std::getenv("VIRTUAL_CDROM_TIMING"));
}

}  // namespace cdrom
