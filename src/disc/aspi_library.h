// The program's side of the ASPI for Win32 manager: loading the library
// and its two entry points (the manager itself is platform/wnaspi32).
#pragma once

#include "aspi/aspi_records.h"

#include <cstdint>

// Set by InitAspi (found or not) and kept for the rest of the process.
extern GetASPI32SupportInfoProc GetASPI32SupportInfo;
extern SendASPI32CommandProc SendASPI32Command;

// Loads "WNASPI32.DLL" and tests the manager's status.
// 0: ready. 1: failure, its message printed (when the library itself does
// not load, only the loader's reason, on standard error).
uint8_t InitAspi();
