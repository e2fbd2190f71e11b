// How GetTickCount turns the monotonic clock into milliseconds.
#pragma once

#include "win32.h"

#include <cstdint>

// The tick count at a monotonic time: whole milliseconds, kept to their
// low 32 bits, so that it wraps to 0 every 2^32 ms (49.7 days) as on Windows.
DWORD TickCountAt(uint64_t seconds, uint32_t nanoseconds);
