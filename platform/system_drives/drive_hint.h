// What the system can tell a user whose machine showed the program no CD
// drive: where it looked and what to do, beside the program's own message.
#pragma once

enum class DriveWay {
  kAspi,          // the ASPI manager's scan found no CD-ROM device
  kDriveLetters,  // no drive letter is a CD-ROM drive (-alt)
};

// One line, without its end, for standard error. On Linux: the device
// nodes looked for, the group cdrom and VIRTUAL_CDROMS for disc images; on
// Windows: the drive letters, the access the pass-through needs and disc
// images through this project's WNASPI32.DLL.
const char* NoDriveHint(DriveWay way);

// One line, without its end, for standard error when the module the system
// loaded for "WNASPI32.DLL" is Wine's own builtin stand-in, which has no
// drives, rather than the ASPI manager beside the program: it names the
// override that loads ours. nullptr for any other module, and off Windows.
const char* ForeignManagerHint(const void* module);
