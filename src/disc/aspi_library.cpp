#include "aspi_library.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "system_drives/drive_hint.h"
#include "win32/win32.h"

namespace {

// FARPROC has a type of its own; going through a plain function pointer
// type is the cast that the compiler accepts without a warning.
template <typename Proc>
Proc ProcFrom(FARPROC address) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(address));
}

}  // namespace

bool InitAspi(AspiManager* manager) {
  HMODULE library = LoadLibraryA("WNASPI32.DLL");
  if (library == nullptr) {
    PrintLoadReason("WNASPI32.DLL");
    return false;
  }
  if (const char* hint = ForeignManagerHint(library)) {
    PrintError("%s\r\n", hint);
  }
  manager->GetASPI32SupportInfo = ProcFrom<GetASPI32SupportInfoProc>(GetProcAddress(library, "GetASPI32SupportInfo"));
  manager->SendASPI32Command = ProcFrom<SendASPI32CommandProc>(GetProcAddress(library, "SendASPI32Command"));
  if (manager->GetASPI32SupportInfo == nullptr || manager->SendASPI32Command == nullptr) {
    Print("Could not initialize ASPI layer.  Check your ASPI settings.\r\n");
    return false;
  }

  // The host adapter count in bits 0-7 is not trusted: the scan asks every
  // adapter whatever it says.
  uint8_t status = static_cast<uint8_t>(manager->GetASPI32SupportInfo() >> 8);
  switch (status) {
    case SS_COMP: {
      // Every request waits on an event of its own; find out now, before
      // any request, whether this system can make them.
      HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (event == nullptr) {
        Print("Could not create the event object.\r\n");
        return false;
      }
      CloseHandle(event);
      return true;
    }
    case SS_OLD_MANAGER:
      Print("Old ASPI manager.");
      return false;
    case SS_ILLEGAL_MODE:
      Print("ASPI for Windows does not support real mode.\r\n");
      return false;
    case SS_NO_ASPI:
      Print("Could not find the ASPI manager.\r\n");
      return false;
    default:
      Print("Error initializing ASPI.\r\n");
      return false;
  }
}
