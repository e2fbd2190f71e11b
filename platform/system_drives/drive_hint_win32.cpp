/*
 * Picks a fixed line of advice for standard error, by the way the drives were looked for or by
 * whether a loaded module bears Wine's builtin mark. The lines are string literals, so a caller
 * frees nothing and may keep the pointer.
 */
#include "drive_hint.h"

#include <windows.h>

#include <cstring>

const char* NoDriveHint(DriveWay way) {
  if (way == DriveWay::kDriveLetters) {
    return "No CD drive: no drive letter from C: to Z: is a CD-ROM drive to Windows; a disc image is read "
           "without -alt, through this project's WNASPI32.DLL (set VIRTUAL_CDROMS=C:\\path\\game.cue)";
  }
  return "No CD drive: WNASPI32.DLL found none; this project's WNASPI32.DLL serves the drive letters that "
         "Windows calls CD-ROM drives, from an elevated prompt (Run as administrator), or disc images "
         "(set VIRTUAL_CDROMS=C:\\path\\game.cue)";
}

const char* ForeignManagerHint(const void* module) {
  // Wine's ntdll says what it is; its builtin modules carry this signature
  // just after their DOS header, where a program's stub message stands.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Without Wine's own export in ntdll the answer is nullptr before the module's memory is read.
  if (module == nullptr || ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
    return nullptr;
  }
  static const char kSignature[] = "Wine builtin DLL";
  // A module handle is the address its image is mapped at, so the bytes past the 0x40 of the DOS
  // header compare directly: 16 of them, without the literal's closing zero.
  if (std::memcmp(static_cast<const char*>(module) + 0x40, kSignature, sizeof kSignature - 1) != 0) {
    return nullptr;
  }
  return "WNASPI32.DLL: Wine's builtin wnaspi32 answered, not the one beside morvane.exe; run with "
         "WINEDLLOVERRIDES=wnaspi32=n";
}
