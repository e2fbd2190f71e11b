#include "scsi_commands.h"

#include "cdrom/scsi_bytes.h"

#include <cstring>

namespace {

// Expected sector type, bits 4-2 of byte 1: the drive refuses a sector of
// another kind instead of handing over its bytes.
constexpr uint8_t kExpectedCdda = 0x04;   // type 1
constexpr uint8_t kExpectedMode1 = 0x08;  // type 2

constexpr uint8_t kFieldsUserData = 0x10;
constexpr uint8_t kFieldsWholeSector = 0xF8;  // sync, headers, user data, EDC and ECC

}  // namespace

void BuildReadTocCommand(uint8_t* cdb, uint16_t allocationLength) {
  std::memset(cdb, 0, kReadTocCommandLength);
  cdb[0] = cdrom::kOpReadToc;
  cdrom::PutBe16(cdb + 7, allocationLength);
}

void BuildReadCdCommand(uint8_t* cdb, int32_t lba, bool dataForm) {
  std::memset(cdb, 0, kReadCdCommandLength);
  cdb[0] = cdrom::kOpReadCd;
  cdb[1] = dataForm ? kExpectedMode1 : kExpectedCdda;
  // Byte 2 stays 0: every address on a compact disc fits in 24 bits.
  cdrom::PutBe32(cdb + 2, static_cast<uint32_t>(lba) & 0x00FFFFFFu);
  cdrom::PutBe16(cdb + 7, 1);  // one sector
  cdb[9] = dataForm ? kFieldsUserData : kFieldsWholeSector;
}
