// The machine's CD drives on Windows: every drive letter of type
// DRIVE_CDROM, in letter order, reached through the SCSI pass-through
// (spti_drive_win32.cpp).
#include "cdrom/real_drives.h"

#include "cdrom/spti_drive_win32.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

namespace cdrom {
namespace {

// Both ways of sharing: another program may hold the drive, and reading
// beside it is safe.
HANDLE OpenDevice(const char* path, DWORD access) {
  return ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

std::vector<FoundDrive> ScanRealDrives(const std::string&, std::string* messages) {
  std::vector<FoundDrive> found;
  const DWORD letters = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((letters & (1u << i)) == 0) {
      continue;
    }
    const char letter = static_cast<char>('A' + i);
    const char root[] = {letter, ':', '\\', '\0'};
    if (::GetDriveTypeA(root) != DRIVE_CDROM) {
      continue;
    }
    const std::string name = std::string(1, letter) + ":";
    const std::string path = "\\\\.\\" + name;
    auto passOver = [&](const std::string& why) { *messages += "CD drive " + name + " passed over: " + why + "\n"; };

    // The pass-through asks for read and write access; a drive that allows
    // only reading may still let it through.
    HANDLE handle = OpenDevice(path.c_str(), GENERIC_READ | GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE) {
      handle = OpenDevice(path.c_str(), GENERIC_READ);
    }
    if (handle == INVALID_HANDLE_VALUE) {
      passOver("cannot open " + path + " (" + DescribeWindowsError(::GetLastError()) + ")");
      continue;
    }
    // The ASPI address carries target and LUN 0-7; each drive has a host
    // adapter of its own, so folding the system's numbers into that range
    // cannot make two drives meet. A drive without an address stays at 0.
    SCSI_ADDRESS address = {};
    DWORD returned = 0;
    if (!::DeviceIoControl(handle, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address, &returned, nullptr)) {
      address = SCSI_ADDRESS{};
    }
    std::string whyNot;
    std::unique_ptr<Drive> drive = OpenSptiDrive(handle, name, &whyNot);
    if (!drive) {
      passOver(whyNot);
      continue;
    }
    FoundDrive entry;
    entry.path = path;
    entry.target = static_cast<uint8_t>(address.TargetId % 8);
    entry.lun = static_cast<uint8_t>(address.Lun % 8);
    entry.drive = std::move(drive);
    found.push_back(std::move(entry));
  }
  return found;
}

std::string RealDriveSearchWords(const std::string&) {
  return "looked for the drive letters that Windows calls CD-ROM drives and could use none; the SCSI "
         "pass-through needs an elevated prompt (Run as administrator)";
}

}  // namespace cdrom
