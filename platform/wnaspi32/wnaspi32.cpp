// wnaspi32.so: the ASPI for Win32 manager's entry points over this
// machine's CD drives (the inventory of platform/cdrom), each behind the
// drive layer (readiness, repeats, read-ahead).
//
// Nothing here is ever destroyed. At the end of a Windows process the
// system has already ended the manager's threads when it unloads the
// module, and a destructor that woke or joined them would wait forever; at
// the end of a Linux process a thread may still be reading ahead from a
// drive. So the drives, their layers and the manager live until the
// process itself is gone.
#include "aspi_manager.h"
#include "cdrom/inventory_build.h"
#include "served_drive.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Read once, for the drives' layers and the manager alike.
wnaspi32::Completion ProcessCompletion() {
  static const wnaspi32::Completion completion = wnaspi32::CompletionFromSetting(std::getenv("WNASPI32_COMPLETION"));
  return completion;
}

struct ServedDrives {
  std::vector<cdrom::DriveSlot> slots;
  std::vector<std::unique_ptr<drive_layer::ServedDrive>> layers;  // one per slot, in slot order
};

ServedDrives& Drives() {
  static ServedDrives* const drives = [] {
    auto* built = new ServedDrives;
    std::string messages;
    built->slots =
        cdrom::BuildInventory(std::getenv("VIRTUAL_CDROMS"), std::getenv("VIRTUAL_CDROM_TIMING"), "/dev", &messages);
    if (!messages.empty()) {
      std::fputs(messages.c_str(), stderr);
      std::fflush(stderr);
    }
    drive_layer::LayerOptions options;
    options.readAhead = drive_layer::ReadAheadFromSetting(std::getenv("WNASPI32_READ_AHEAD"));
    // A request that read-ahead does not hold yet goes to the manager's
    // worker and back: reading on ahead keeps every block held by the time
    // it is asked for, however fast the drive.
    options.aheadOnThread = ProcessCompletion() == wnaspi32::Completion::Deferred;
    for (cdrom::DriveSlot& slot : built->slots) {
      built->layers.push_back(std::make_unique<drive_layer::ServedDrive>(*slot.drive, slot.source, options));
    }
    return built;
  }();
  return *drives;
}

cdrom::Drive* DriveAt(uint8_t hostAdapter, uint8_t target, uint8_t lun) {
  ServedDrives& drives = Drives();
  for (size_t k = 0; k < drives.slots.size(); ++k) {
    const cdrom::DriveSlot& slot = drives.slots[k];
    if (slot.hostAdapter == hostAdapter && slot.target == target && slot.lun == lun) {
      return drives.layers[k].get();
    }
  }
  return nullptr;
}

wnaspi32::AspiManager& Manager() {
  static wnaspi32::AspiManager* const manager = new wnaspi32::AspiManager(
      DriveAt,
      [] {
        unsigned count = 0;
        for (const cdrom::DriveSlot& slot : Drives().slots) {
          count = slot.hostAdapter + 1u > count ? slot.hostAdapter + 1u : count;
        }
        return static_cast<uint8_t>(count);
      }(),
      ProcessCompletion());
  return *manager;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) { return Manager().SupportInfo(); }

__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* srb) { return Manager().Send(srb); }
}
