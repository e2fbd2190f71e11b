// Lets a test stand its own code in for a module that the program loads by
// name ("WNASPI32.DLL", "lame_enc.dll"), without building a file for it.
#pragma once

#ifndef _WIN32
#include "win32.h"

extern "C" {

// Resolves one entry point of a stand-in module; nullptr means "not there".
typedef void* (*StandInLookup)(const char* procName);

// From now on LoadLibraryA(dllName) gives a module whose entry points come
// from lookup; the name is matched as LoadLibraryA maps it (case-insensitive,
// ".dll" and ".so" alike). A null lookup makes the library fail to load.
void RegisterStandInModule(const char* dllName, StandInLookup lookup);

// Forget every stand-in module.
void ClearStandInModules(void);

// Tests of the tick wrap and the version check put their own clock and
// version in place of the system's; nullptr restores the system's.
void SetStandInTickCount(DWORD (*tickCount)(void));
void SetStandInVersion(DWORD (*version)(void));

// Drive letters for tests of the drive choice and the table-of-contents
// request, in place of the drive inventory.
struct StandInDrives {
  DWORD (*logicalDrives)(void);                // answers GetLogicalDrives
  unsigned (*driveType)(const char* rootPath);  // answers GetDriveTypeA
  // Answers IOCTL_CDROM_READ_TOC on "\\.\X:": fills toc, true; or false
  // for a request that fails. nullptr: no device can be opened.
  BOOL (*readToc)(char letter, BYTE* toc, DWORD length);
};
// nullptr: the inventory's drives again.
void SetStandInDrives(const struct StandInDrives* drives);

// Device handles from CreateFileA not yet closed.
unsigned OpenDeviceHandleCount(void);
}
#endif
