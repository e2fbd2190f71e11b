// The program takes its command and sense bytes from the platform's SCSI
// vocabulary (scsi/mmc.h, through scsi_commands.h) on purpose, and from no
// other platform header: it is the contract of the bytes the program sends
// and reads, the same one the drives that answer them are written against,
// so the two cannot drift apart.
#include "scsi_commands.h"

#include <cstring>

void BuildReadTocCommand(uint8_t* cdb, uint16_t allocationLength) {
  scsi::ReadTocFields fields;
  fields.allocationLength = allocationLength;
  scsi::BuildReadToc(fields, cdb);
}

void BuildReadCdCommand(uint8_t* cdb, int32_t lba, SectorForm form) {
  const bool dataForm = form != SectorForm::Audio;
  std::memset(cdb, 0, kReadCdCommandLength);
  cdb[0] = scsi::kOpReadCd;
  // The drive refuses a sector of another kind instead of handing over its
  // bytes.
  scsi::SetExpectedSectorType(cdb, dataForm ? scsi::kMode1SectorType : scsi::kCddaSectorType);
  // Byte 2 stays 0: every address on a compact disc fits in 24 bits.
  scsi::PutBe32(cdb + 2, static_cast<uint32_t>(lba) & 0x00FFFFFFu);
  scsi::PutBe16(cdb + 7, 1);  // one sector
  cdb[9] = form == SectorForm::UserData ? scsi::kFieldUserData : scsi::kFieldsWholeSector;
}

void BuildSetCdSpeedCommand(uint8_t* cdb, uint16_t readKbps) {
  std::memset(cdb, 0, kSetCdSpeedCommandLength);
  cdb[0] = scsi::kOpSetCdSpeed;
  scsi::PutBe16(cdb + 2, readKbps);
  scsi::PutBe16(cdb + 4, 0xFFFF);
}
