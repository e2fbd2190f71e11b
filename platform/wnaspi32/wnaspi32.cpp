// wnaspi32.so: the ASPI for Win32 manager's entry points over this
// machine's CD drives (the inventory of platform/cdrom).
#include "aspi_manager.h"
#include "cdrom/inventory.h"

#include <cstdlib>

namespace {

wnaspi32::AspiManager& Manager() {
  // Built on first use: the inventory is built inside the constructor's
  // arguments, so it outlives the manager and its worker thread at exit.
  static wnaspi32::AspiManager manager(
      [](uint8_t hostAdapter, uint8_t target, uint8_t lun) { return cdrom::DriveAtAddress(hostAdapter, target, lun); },
      [] {
        unsigned count = 0;
        for (const cdrom::DriveSlot& slot : cdrom::Drives()) {
          count = slot.hostAdapter + 1u > count ? slot.hostAdapter + 1u : count;
        }
        return static_cast<uint8_t>(count);
      }(),
      wnaspi32::CompletionFromSetting(std::getenv("WNASPI32_COMPLETION")));
  return manager;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) { return Manager().SupportInfo(); }

__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* srb) { return Manager().Send(srb); }
}
