#include "drive_hint.h"

const char* NoDriveHint(DriveWay way) {
  if (way == DriveWay::kDriveLetters) {
    return "No CD drive: no drive letter from C: to Z: is a CD-ROM drive to Windows; a disc image is read "
           "without -alt, through this project's WNASPI32.DLL (set VIRTUAL_CDROMS=C:\\path\\game.cue)";
  }
  return "No CD drive: WNASPI32.DLL found none; this project's WNASPI32.DLL serves the drive letters that "
         "Windows calls CD-ROM drives, from an elevated prompt (Run as administrator), or disc images "
         "(set VIRTUAL_CDROMS=C:\\path\\game.cue)";
}
