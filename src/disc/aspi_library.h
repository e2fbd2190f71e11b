// The program's side of the ASPI for Win32 manager: loading the library
// and its two entry points (the manager itself is platform/wnaspi32).
#pragma once

#include "aspi/aspi_records.h"

// The manager's two entry points, both set once InitAspi has loaded it.
struct AspiManager {
  GetASPI32SupportInfoProc GetASPI32SupportInfo = nullptr;
  SendASPI32CommandProc SendASPI32Command = nullptr;
};

// Loads "WNASPI32.DLL", finds its entry points into *manager and tests the
// manager's status.
// true: ready. false: failure, its message printed (when the library itself
// does not load, only the loader's reason, on standard error).
bool InitAspi(AspiManager* manager);
