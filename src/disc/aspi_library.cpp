#include "aspi_library.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "win32/drive_hint.h"
#include "win32/win32.h"

GetASPI32SupportInfoProc GetASPI32SupportInfo = nullptr;
SendASPI32CommandProc SendASPI32Command = nullptr;

namespace {

// FARPROC has a type of its own; going through a plain function pointer
// type is the cast that the compiler accepts without a warning.
template <typename Proc>
Proc ProcFrom(FARPROC address) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(address));
}

}  // namespace

uint8_t InitAspi() {
  HMODULE manager = LoadLibraryA("WNASPI32.DLL");
  if (manager == nullptr) {
    PrintLoadReason("WNASPI32.DLL");
    return 1;
  }
  if (const char* hint = ForeignManagerHint(manager)) {
    PrintError("%s\r\n", hint);
  }
  GetASPI32SupportInfo = ProcFrom<GetASPI32SupportInfoProc>(GetProcAddress(manager, "GetASPI32SupportInfo"));
  SendASPI32Command = ProcFrom<SendASPI32CommandProc>(GetProcAddress(manager, "SendASPI32Command"));
  if (GetASPI32SupportInfo == nullptr || SendASPI32Command == nullptr) {
    Print("Could not initialize ASPI layer.  Check your ASPI settings.\r\n");
    return 1;
  }

  // The host adapter count in bits 0-7 is not trusted: the scan asks every
  // adapter whatever it says.
  uint8_t status = static_cast<uint8_t>(GetASPI32SupportInfo() >> 8);
  switch (status) {
    case SS_COMP: {
      // Every request waits on an event of its own; find out now, before
      // any request, whether this system can make them.
      HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (event == nullptr) {
        Print("Could not create the event object.\r\n");
        return 1;
      }
      CloseHandle(event);
      return 0;
    }
    case SS_OLD_MANAGER:
      Print("Old ASPI manager.");
      return 1;
    case SS_ILLEGAL_MODE:
      Print("ASPI for Windows does not support real mode.\r\n");
      return 1;
    case SS_NO_ASPI:
      Print("Could not find the ASPI manager.\r\n");
      return 1;
    default:
      Print("Error initializing ASPI.\r\n");
      return 1;
  }
}
