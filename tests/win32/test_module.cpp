// A module that tells where it was found and signals an event from a thread
// of its own, as a manager finishing a request does.
#include "win32/win32.h"

#include <thread>

extern "C" const char* ModuleWhere() { return MODULE_WHERE; }

extern "C" void SignalLater(HANDLE event, unsigned milliseconds) {
  std::thread([event, milliseconds] {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    SetEvent(event);
  }).detach();
}
