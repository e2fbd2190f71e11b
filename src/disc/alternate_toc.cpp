/*
 * Finds the CD-ROM drives by letter, has the user pick one, and reads its table of contents
 * through the system's device control. The letter that ChooseCdDrive stores is what
 * ReadTocDeviceIo builds its device path from. The table is then checked in two steps, its bounds
 * before the starts are converted and its entries after.
 */
#include "alternate_toc.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "disc_toc.h"
#include "drive_prompt.h"
#include "system_drives/drive_hint.h"
#include "win32/win32.h"

#include <cstdint>
#include <cstdio>

bool ChooseCdDrive(char* selectedDrive) {
  uint32_t CdDriveMask = 0;
  unsigned count = 0;
  char rootPath[4] = "C:\\";

  DWORD drives = GetLogicalDrives();
  if (drives == 0) {
    Print("Could not locate logical drives...aborting\r\n");
    return false;
  }
  // Bit i stands for the letter 'A' + i, so bits 2 to 25 are C to Z. The letter in rootPath
  // advances with i and must stay in step: at i = 3 bit 3 and "D:\" are tested together.
  for (unsigned i = 2; i <= 25; ++i, ++rootPath[0]) {
    if ((drives & (1u << i)) != 0 && GetDriveTypeA(rootPath) == DRIVE_CDROM) {
      CdDriveMask |= 1u << i;
      ++count;
    }
  }
  if (count == 0) {
    Print("Could not locate any CD-ROM drives.\r\n");
    PrintError("%s\r\n", NoDriveHint(DriveWay::kDriveLetters));
    return false;
  }

  unsigned choice = 1;
  if (count > 1) {
    unsigned ordinal = 0;
    char firstDrive[4] = "";
    for (unsigned i = 2; i <= 25; ++i) {
      if ((CdDriveMask & (1u << i)) != 0) {
        if (ordinal == 0) {
          std::snprintf(firstDrive, sizeof firstDrive, "%c:\\", static_cast<char>('A' + i));
        }
        Print("%u : %c:\\\r\n", ++ordinal, static_cast<char>('A' + i));
      }
    }
    choice = PromptForDrive(count, firstDrive);
  }

  // The choice counts only the CD-ROM letters, from 1. With D and F present (bits 3 and 5), choice
  // 2 passes D at seen = 1 and takes F. A choice outside 1 to count would leave *selectedDrive
  // unset.
  unsigned seen = 0;
  for (unsigned i = 2; i <= 25; ++i) {
    if ((CdDriveMask & (1u << i)) != 0 && ++seen == choice) {
      *selectedDrive = static_cast<char>('A' + i);
      break;
    }
  }
  return true;
}

bool ReadTocDeviceIo(char selectedDrive, DiscTocImage* toc) {
  char devicePath[8];
  std::snprintf(devicePath, sizeof devicePath, "\\\\.\\%c:", selectedDrive);

  HANDLE device = CreateFileA(devicePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    Print("Error while trying to open device %s\r\n", devicePath);
    PrintError("Drive %c: %s\r\n", selectedDrive, DriveErrorWords(error).c_str());
    return false;
  }
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, toc, sizeof *toc, &returned, nullptr)) {
    // Saved before CloseHandle and the prints, which may replace the error code.
    DWORD error = GetLastError();
    CloseHandle(device);
    Print("Could not read TOC from device %s\r\n", devicePath);
    PrintError("Drive %c: %s\r\n", selectedDrive, DriveErrorWords(error).c_str());
    return false;
  }
  CloseHandle(device);

  // Must come before the loop below, which takes its indexes into TrackData from the table's own
  // track numbers.
  if (!CheckTocBounds(*toc)) {
    return false;
  }
  // The device gives each start as minutes, seconds and frames from the
  // start of the disc; the rest of the program counts from 00:02:00. The
  // lead-out's entry, after the last track's, is where the last track ends.
  int leadOut = TrackEntryIndex(*toc, toc->LastTrack) + 1;
  for (int i = TrackEntryIndex(*toc, toc->FirstTrack); i <= leadOut; ++i) {
    const uint8_t* address = toc->TrackData[i].Address;
    // A minute is 4500 frames (60 x 75), and the 150 taken off are the first two seconds: 00:02:00
    // gives 0, and 10:03:20 gives 45000 + 225 + 20 - 150 = 45095.
    int32_t lba = address[1] * 4500 + address[2] * 75 + address[3] - 150;
    SetEntryLba(toc, i, lba);
  }
  return CheckTocEntries(*toc);
}
