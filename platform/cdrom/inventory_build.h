// How the inventory is put together, apart from the process-wide instance,
// so that tests can build one from a list and a device folder of their own.
#pragma once

#include "cdrom/inventory.h"

#include <string>
#include <vector>

namespace cdrom {

// virtualCdroms: the value of VIRTUAL_CDROMS, or nullptr when it is not
// set (then the srN nodes of deviceDir are scanned). Empty elements of the
// list are skipped. Messages for images that cannot be read and drives
// that are passed over go to *messages, one line each.
std::vector<DriveSlot> BuildInventory(const char* virtualCdroms, const std::string& deviceDir, std::string* messages);

}  // namespace cdrom
