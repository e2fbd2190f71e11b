// drive_answers: sends the first drive of the inventory the commands that a
// rip of a one-track data disc of 133 sectors depends on, and prints one
// line per answer. Run against QEMU's drive inside the guest and against
// the virtual drive over the same image on the host, the two transcripts
// must be the same: the virtual drive answers the way a real one does.
#include "cdrom/inventory.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* bytes, size_t length) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// FNV-1a: enough to tell two sectors apart in a transcript.
uint32_t Digest(const uint8_t* bytes, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    hash = (hash ^ bytes[i]) * 16777619u;
  }
  return hash;
}

void Send(cdrom::Drive* drive, const char* what, std::vector<uint8_t> cdb, size_t room, bool showData) {
  std::vector<uint8_t> data(room, 0);
  cdrom::CommandResult result = drive->Execute(cdb.data(), cdb.size(), data.data(), data.size());
  std::printf("%s: status %02x sense %x/%02x/%02x", what, result.status, cdrom::SenseKey(result),
              cdrom::SenseAsc(result), cdrom::SenseAscq(result));
  if (result.status == cdrom::kStatusGood) {
    std::printf(" bytes %zu", result.transferred);
    if (showData) {
      // A table of contents says how long it is; the rest of the buffer is
      // whatever the transfer left there.
      size_t length = result.transferred >= 2 ? 2u + (data[0] << 8 | data[1]) : 0;
      if (length > result.transferred) {
        length = result.transferred;
      }
      std::printf(" data %s", Hex(data.data(), length).c_str());
    } else {
      std::printf(" digest %08x", Digest(data.data(), result.transferred));
    }
  }
  std::printf("\n");
}

std::vector<uint8_t> ReadCd(uint8_t sectorType, uint32_t lba, uint8_t fields) {
  return {0xBE,
          static_cast<uint8_t>(sectorType << 2),
          static_cast<uint8_t>(lba >> 24),
          static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8),
          static_cast<uint8_t>(lba),
          0,
          0,
          1,
          fields,
          0,
          0};
}

}  // namespace

int main() {
  const std::vector<cdrom::DriveSlot>& drives = cdrom::Drives();
  if (drives.empty()) {
    std::printf("no drive\n");
    return 1;
  }
  cdrom::Drive* drive = drives[0].drive.get();
  std::printf("drives %zu, first at host adapter %u target %u lun %u letter %c\n", drives.size(), drives[0].hostAdapter,
              drives[0].target, drives[0].lun, drives[0].letter);

  Send(drive, "READ TOC LBA", {0x43, 0x00, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804, true);
  Send(drive, "READ TOC MSF", {0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804, true);
  Send(drive, "READ TOC 12 bytes", {0x43, 0x00, 0, 0, 0, 0, 0, 0x00, 0x0C, 0}, 804, true);
  Send(drive, "READ CD 0", ReadCd(2, 0, 0x10), 2048, false);
  Send(drive, "READ CD 16", ReadCd(2, 16, 0x10), 2048, false);
  Send(drive, "READ CD 132 any type", ReadCd(0, 132, 0x10), 2048, false);
  Send(drive, "READ CD 133", ReadCd(2, 133, 0x10), 2048, false);
  Send(drive, "READ CD 0 as audio", ReadCd(1, 0, 0x10), 2352, false);

  uint8_t toc[804] = {};
  uint32_t error = 0;
  bool read = drive->ReadTocMsf(toc, sizeof toc, &error);
  size_t length = read ? 2u + (toc[0] << 8 | toc[1]) : 0;
  std::printf("device-control TOC: %s error %u data %s\n", read ? "read" : "failed", error, Hex(toc, length).c_str());
  return 0;
}
