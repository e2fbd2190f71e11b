// A real CD drive behind Windows NT: SCSI commands through the SCSI
// pass-through interface (IOCTL_SCSI_PASS_THROUGH_DIRECT) on the drive's
// \\.\X: handle, the table of contents through IOCTL_CDROM_READ_TOC.
#pragma once

#include "cdrom/drive.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cdrom {

// The drive behind handle (a HANDLE from CreateFileA on "\\.\X:"), which
// it takes over; name ("D:") goes into its messages on standard error.
// Sends it an INQUIRY first. Returns nullptr, with the handle closed and
// one phrase in *whyNot, when the system refuses the pass-through (access
// denied, no SCSI device behind the letter) or the device is no CD drive.
std::unique_ptr<Drive> OpenSptiDrive(void* handle, const std::string& name, std::string* whyNot);

// A few words for a Windows error code, for the reasons on standard error
// ("access denied", "the device is not ready", or the system's own text).
std::string DescribeWindowsError(uint32_t code);

}  // namespace cdrom
