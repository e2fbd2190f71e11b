// Placeholder until the drive calls land: a machine with no drive letters.
#include "win32.h"
#include "handles_posix.h"

extern "C" {
DWORD WINAPI GetLogicalDrives(void) { return 0; }
unsigned WINAPI GetDriveTypeA(LPCSTR) { return DRIVE_NO_ROOT_DIR; }
HANDLE WINAPI CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  SetLastErrorValue(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}
BOOL WINAPI DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
  SetLastErrorValue(ERROR_INVALID_HANDLE);
  return FALSE;
}
}
bool CloseDeviceHandle(HANDLE) { return false; }
