// GetVersion: this layer stands for a Windows of the NT family.
#include "seams_posix.h"

extern "C" DWORD WINAPI GetVersion(void) {
  if (win32_seams::version != nullptr) {
    return win32_seams::version();
  }
  // Bit 31 clear: the NT family; 5.1 (XP) in the low word, build 2600 above.
  return 0x0A280105u;
}
