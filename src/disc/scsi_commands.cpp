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
  std::memset(cdb, 0, kReadCdCommandLength);
  cdb[0] = scsi::kOpReadCd;
  // The drive refuses a sector of another kind instead of handing over its
  // bytes: a Form 2 sector in a Form 1 track as well, though a whole
  // sector of either form is taken as it is.
  uint8_t type = scsi::kMode1SectorType;
  switch (form) {
    case SectorForm::Audio:
      type = scsi::kCddaSectorType;
      break;
    case SectorForm::Form1Data:
      type = scsi::kMode2Form1SectorType;
      break;
    case SectorForm::RawMode2Data:
      type = scsi::kMode2SectorType;
      break;
    case SectorForm::UserData:
    case SectorForm::RawData:
      break;
  }
  scsi::SetExpectedSectorType(cdb, type);
  // Byte 2 stays 0: every address on a compact disc fits in 24 bits.
  scsi::PutBe32(cdb + 2, static_cast<uint32_t>(lba) & 0x00FFFFFFu);
  scsi::PutBe16(cdb + 7, 1);  // one sector
  const bool userData = form == SectorForm::UserData || form == SectorForm::Form1Data;
  cdb[9] = userData ? scsi::kFieldUserData : scsi::kFieldsWholeSector;
}

void BuildSetCdSpeedCommand(uint8_t* cdb, uint16_t readKbps) {
  std::memset(cdb, 0, kSetCdSpeedCommandLength);
  cdb[0] = scsi::kOpSetCdSpeed;
  scsi::PutBe16(cdb + 2, readKbps);
  scsi::PutBe16(cdb + 4, 0xFFFF);
}
