// How the inventory is put together, apart from the process-wide instance
// (inventory.h), so that tests can build one from a list and a device
// folder of their own.
#pragma once

#include "cdrom/drive.h"

#include <memory>
#include <string>
#include <vector>

namespace cdrom {

// One drive of the inventory: where the ASPI layer and the drive letters
// find it, and what it reads from.
struct DriveSlot {
  uint8_t hostAdapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  char letter = 'D';             // '\0' for drives past Z:
  std::string source;            // the image path, "empty", or the device node
  std::unique_ptr<Drive> drive;  // never null
};

// virtualCdroms: the value of VIRTUAL_CDROMS, or nullptr when it is not
// set (then the real drives are scanned: on Linux the srN nodes of
// deviceDir). Empty elements of the list are skipped. timing: the value of
// VIRTUAL_CDROM_TIMING for the virtual drives, or nullptr (or "") for
// drives that take no time. Messages for a bad timing, images that cannot
// be read and drives that are passed over go to *messages, one line each.
std::vector<DriveSlot> BuildInventory(const char* virtualCdroms, const char* timing, const std::string& deviceDir,
                                      std::string* messages);

// For a user whose inventory holds no drive: one line (without its end)
// that says what was looked for and what to do. virtualCdroms and
// deviceDir as for BuildInventory: a VIRTUAL_CDROMS that lists no image
// says so; else the system's own search (RealDriveSearchWords), and how to
// rip a disc image instead.
std::string NoDriveWords(const char* virtualCdroms, const std::string& deviceDir);

}  // namespace cdrom
