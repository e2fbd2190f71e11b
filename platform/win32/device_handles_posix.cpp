// The handles CreateFileA gives for device paths. CloseHandle has to know
// them, and it lives in this layer, below the drives the handles stand for.
#include "handles_posix.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace {

// What a device handle stands for: one drive letter. Closed ones are kept
// for the next open, never freed, so that CloseHandle can look at a stale
// handle of either kind without reading freed memory.
struct DeviceHandle {
  uint32_t tag = 0x44455631u;  // "DEV1": never taken for an event
  char letter = 0;
  DeviceHandle* nextSpare = nullptr;
};

std::mutex handleLock;
std::set<DeviceHandle*> openHandles;
// A plain list: nothing frees it at exit, so the kept handles stay
// reachable to a leak checker.
DeviceHandle* spareHandles = nullptr;

}  // namespace

HANDLE OpenDeviceHandle(char letter) {
  std::lock_guard<std::mutex> guard(handleLock);
  DeviceHandle* handle = spareHandles;
  if (handle == nullptr) {
    handle = new DeviceHandle;
  } else {
    spareHandles = handle->nextSpare;
  }
  handle->letter = letter;
  openHandles.insert(handle);
  return handle;
}

char DeviceHandleLetter(HANDLE device) {
  auto* handle = static_cast<DeviceHandle*>(device);
  std::lock_guard<std::mutex> guard(handleLock);
  return openHandles.count(handle) != 0 ? handle->letter : 0;
}

unsigned CountOpenDeviceHandles() {
  std::lock_guard<std::mutex> guard(handleLock);
  return static_cast<unsigned>(openHandles.size());
}

bool CloseDeviceHandle(HANDLE device) {
  auto* handle = static_cast<DeviceHandle*>(device);
  std::lock_guard<std::mutex> guard(handleLock);
  if (openHandles.erase(handle) == 0) {
    return false;
  }
  handle->nextSpare = spareHandles;
  spareHandles = handle;
  return true;
}
