// The run lock on Windows: the lock file opened with no sharing at all and
// deleted when its handle closes, which the system does for a process that
// crashed as well.
#include "run_lock.h"

#include <windows.h>

namespace {

HANDLE held = INVALID_HANDLE_VALUE;

}  // namespace

RunLockState TakeRunLock(const char* prefix) {
  std::string path = RunLockName(prefix);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return code == ERROR_SHARING_VIOLATION ? RunLockState::Busy : RunLockState::Unavailable;
  }
  held = file;
  return RunLockState::Held;
}

void ReleaseRunLock() {
  if (held == INVALID_HANDLE_VALUE) {
    return;
  }
  CloseHandle(held);
  held = INVALID_HANDLE_VALUE;
}
