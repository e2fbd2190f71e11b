// A real CD drive behind the Linux kernel: SCSI commands through SG_IO on
// its /dev/srN node, the Windows-form table of contents through the
// kernel's CD-ROM ioctls.
#pragma once

#include "cdrom/drive.h"

#include <memory>
#include <string>
#include <vector>

namespace cdrom {

struct FoundDrive {
  std::string path;
  uint8_t target = 0;
  uint8_t lun = 0;
  std::unique_ptr<Drive> drive;
};

// Opens every srN node of deviceDir ("/dev" for the machine's own drives)
// in device order. A node that cannot be opened or is no CD drive is passed
// over, and one line saying why (ending in "\n") is added to *messages.
std::vector<FoundDrive> ScanLinuxDrives(const std::string& deviceDir, std::string* messages);

}  // namespace cdrom
