// What tests put in place of the system: modules that the program loads by
// name ("WNASPI32.DLL", "lame_enc.dll") without a file for them, a clock, a
// version and drive letters of their own. These live in the library
// win32_stand_ins, which only tests link; a shipped program has none.
#pragma once

#ifndef _WIN32
#include "seams_posix.h"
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

// Drive letters in place of the inventory's; nullptr: the inventory's again.
void SetStandInDrives(const struct StandInDrives* drives);

// TRUE: CreateEventA fails from now on, as when the system has no room
// for one more event; FALSE: events are made again.
void RefuseNewEvents(BOOL refuse);

// Device handles from CreateFileA not yet closed.
unsigned OpenDeviceHandleCount(void);
}
#endif
