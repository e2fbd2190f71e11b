// Real drives on Windows are not reached yet: only virtual drives exist.
#include "cdrom/real_drives.h"

namespace cdrom {

std::vector<FoundDrive> ScanRealDrives(const std::string&, std::string*) { return {}; }

}  // namespace cdrom
