// GetTickCount: milliseconds of the monotonic clock, wrapping at 32 bits.
#include "clock_posix.h"

#include "seams_posix.h"

#include <ctime>

DWORD TickCountAt(uint64_t seconds, uint32_t nanoseconds) {
  // Summed in 64 bits, then cut: 4294967 s and 296000000 ns make 4294967296 ms, which gives 0.
  return static_cast<DWORD>(seconds * 1000u + nanoseconds / 1000000u);
}

extern "C" DWORD WINAPI GetTickCount(void) {
  // A function set here replaces the system clock entirely.
  if (win32_seams::tickCount != nullptr) {
    return win32_seams::tickCount();
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return TickCountAt(static_cast<uint64_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec));
}
