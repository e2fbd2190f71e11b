// GetLastError: one value per thread, as on Windows.
#include "handles_posix.h"

namespace {
thread_local DWORD lastError = 0;
}

extern "C" {

void SetLastErrorValue(DWORD error) { lastError = error; }

DWORD WINAPI GetLastError(void) { return lastError; }

}  // extern "C"
