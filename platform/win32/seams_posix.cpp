/*
 * Gives storage to five pointers, which start null, and one flag, which starts false.
 */
#include "seams_posix.h"

namespace win32_seams {

DWORD (*tickCount)(void) = nullptr;
DWORD (*version)(void) = nullptr;
bool (*findModule)(const char*, HMODULE*) = nullptr;
bool (*findEntry)(HMODULE, const char*, void**) = nullptr;
const StandInDrives* drives = nullptr;
bool refuseEvents = false;

}  // namespace win32_seams
