// Prints the process-wide inventory as a program sees it, for tests that
// check what reaches standard error.
#include "cdrom/inventory.h"

#include <cstdio>

int main() {
  for (int pass = 0; pass < 2; ++pass) {
    for (const cdrom::DriveSlot& slot : cdrom::Drives()) {
      uint8_t toc[804];
      uint32_t error = 0;
      const bool read = slot.drive->ReadTocMsf(toc, sizeof toc, &error);
      std::printf("%u:%u:%u %c %s %s\n", slot.hostAdapter, slot.target, slot.lun, slot.letter ? slot.letter : '-',
                  slot.source.c_str(), read ? "disc" : "no disc");
    }
  }
  return cdrom::DriveWithLetter('D') ? 0 : 3;
}
