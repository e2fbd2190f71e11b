// The machine's own CD drives, found by the system's own means: on Linux
// the /dev/srN nodes (linux_drive.cpp: SCSI commands through SG_IO, the
// Windows-form table of contents through the kernel's CD-ROM ioctls); on
// Windows the drive letters whose drive is a CD-ROM (real_drives_win32.cpp:
// commands through the SCSI pass-through, spti_drive_win32.cpp).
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

// Opens every drive in device order: on Linux every srN node of deviceDir
// ("/dev" for the machine's own drives), on Windows every CD-ROM drive
// letter from A: to Z: (deviceDir is not used there). A drive that cannot be opened or
// is no CD drive is passed over, and one line saying why (ending in "\n")
// is added to *messages.
std::vector<FoundDrive> ScanRealDrives(const std::string& deviceDir, std::string* messages);

// For a user whose scan found no drive: where the system's drives were
// looked for and what makes one usable, in one line without its end. On
// Linux: the srN nodes of deviceDir, whether any exists (if one does, the
// line before said why it was passed over) and the group cdrom.
std::string RealDriveSearchWords(const std::string& deviceDir);

}  // namespace cdrom
