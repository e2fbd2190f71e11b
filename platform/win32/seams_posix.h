// The places where a test may answer in place of the system. The library
// win32_stand_ins, linked only into tests, sets them; in a shipped program
// every one stays null and the system answers.
#pragma once

#include "win32.h"

// Drive letters for tests of the drive choice and the table-of-contents
// request, in place of the drive inventory.
struct StandInDrives {
  DWORD (*logicalDrives)(void);                 // answers GetLogicalDrives
  unsigned (*driveType)(const char* rootPath);  // answers GetDriveTypeA
  // Answers IOCTL_CDROM_READ_TOC on "\\.\X:": fills toc, true; or false
  // for a request that fails. nullptr: no device can be opened.
  BOOL (*readToc)(char letter, BYTE* toc, DWORD length);
};

namespace win32_seams {

extern DWORD (*tickCount)(void);
extern DWORD (*version)(void);

// Asked first by LoadLibraryA with the mapped file name ("wnaspi32.so").
// false: not stood in, the files are searched. true: *module is the
// stand-in's handle, or nullptr for a module that does not load.
extern bool (*findModule)(const char* soName, HMODULE* module);

// Asked first by GetProcAddress. false: module is no stand-in. true:
// *entry is the stand-in's entry point, or nullptr when it has none.
extern bool (*findEntry)(HMODULE module, const char* procName, void** entry);

extern const StandInDrives* drives;

// true: CreateEventA fails, as when the system has no room for one more.
extern bool refuseEvents;

}  // namespace win32_seams
