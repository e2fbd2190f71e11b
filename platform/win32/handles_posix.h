// How the POSIX layer tells its kinds of handle apart. An event handle is
// its eventfd number in the value itself (low bit set), so any copy of this
// layer, in the program or in a module, understands it; a device handle is
// a pointer to the open drive (low bits clear).
#pragma once

#include "win32.h"

#include <cstdint>

extern "C" void SetLastErrorValue(DWORD error);

inline HANDLE MakeEventHandle(int fd, bool manualReset) {
  uintptr_t value = (static_cast<uintptr_t>(fd) << 2) | (manualReset ? 0x2u : 0x0u) | 0x1u;
  return reinterpret_cast<HANDLE>(value);
}

// The eventfd behind an event handle, or -1 for any other handle.
inline int EventHandleFd(HANDLE handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || (value & 0x1u) == 0) {
    return -1;
  }
  return static_cast<int>(value >> 2);
}

inline bool EventHandleIsManualReset(HANDLE handle) {
  return (reinterpret_cast<uintptr_t>(handle) & 0x2u) != 0;
}

// Closes a handle made by CreateFileA; false when it is not one.
bool CloseDeviceHandle(HANDLE handle);

// Handles from CreateFileA not yet closed.
unsigned CountOpenDeviceHandles();
