// Interruptions on Windows: a console control handler that sets a flag.
// The handler runs on a thread of its own; for a closed console window the
// system ends the process once the handler returns, so that handler waits
// until the run has kept its file and ends the process itself.
#include "interruption.h"

#include <windows.h>

namespace {

volatile LONG requested = -1;  // the control event, -1 for none

BOOL WINAPI NoteControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      InterlockedCompareExchange(&requested, static_cast<LONG>(event), -1);
      if (event == CTRL_CLOSE_EVENT) {
        // The system allows a few seconds; the run's end comes first.
        Sleep(INFINITE);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void IgnoreBrokenOutputs() {}

void ArmInterruptions() { SetConsoleCtrlHandler(NoteControl, TRUE); }

bool InterruptRequested() { return requested != -1; }

const char* InterruptionName() {
  switch (requested) {
    case CTRL_C_EVENT:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
      return "the console window closed";
    default:
      return "";
  }
}

void EndAsInterrupted() {
  // What the system's own handler ends a process with.
  ExitProcess(static_cast<UINT>(0xC000013Aul));
}
