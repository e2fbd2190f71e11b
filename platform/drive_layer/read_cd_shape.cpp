#include "read_cd_shape.h"

namespace drive_layer {

using namespace scsi;

size_t SectorBytes(uint8_t expectedType, uint8_t fields) {
  if (fields & (kFieldC2Errors | kFieldReserved)) {
    return 0;
  }
  switch (expectedType) {
    case kAnySectorType:
      return fields == kFieldsWholeSector ? 2352 : 0;
    case kCddaSectorType:
      return (fields & kFieldUserData) ? 2352 : 0;
    case kMode1SectorType: {
      // A Mode 1 sector has no sub-header: that field (0x40) adds nothing.
      size_t bytes = 0;
      if (fields & kFieldSync) {
        bytes += 12;
      }
      if (fields & kFieldHeader) {
        bytes += 4;
      }
      if (fields & kFieldUserData) {
        bytes += 2048;
      }
      if (fields & kFieldEdcEcc) {
        bytes += 288;
      }
      return bytes;
    }
    default:
      return 0;
  }
}

uint32_t TransferLength(const uint8_t* cdb) { return GetBe24(cdb + 6); }

size_t ReadCdAnswerBytes(const uint8_t* cdb, size_t cdbLength) {
  if (cdb == nullptr || cdbLength < kReadCdLength || cdb[0] != kOpReadCd) {
    return 0;
  }
  size_t sector = SectorBytes(ExpectedSectorType(cdb), cdb[9]);
  if (sector == 0) {
    return 0;
  }
  switch (cdb[10] & 0x07) {
    case 0:
      break;
    case 2:
      sector += 16;
      break;
    default:
      sector += 96;
      break;
  }
  return sector * TransferLength(cdb);
}

bool OneSectorReadCd(const uint8_t* cdb, size_t cdbLength, size_t dataLength, ReadCdShape* shape, uint32_t* lba) {
  if (cdb == nullptr || cdbLength != kReadCdLength || cdb[0] != kOpReadCd) {
    return false;
  }
  // Only the expected type in byte 1; the control byte plain.
  if ((cdb[1] & ~0x1C) != 0 || cdb[10] != 0 || cdb[11] != 0 || TransferLength(cdb) != 1) {
    return false;
  }
  const size_t bytes = SectorBytes(ExpectedSectorType(cdb), cdb[9]);
  const uint32_t address = GetBe32(cdb + 2);
  if (bytes == 0 || bytes > dataLength || address > 0x00FFFFFFu) {
    return false;
  }
  shape->byte1 = cdb[1];
  shape->byte9 = cdb[9];
  shape->byte10 = cdb[10];
  shape->sectorBytes = bytes;
  *lba = address;
  return true;
}

void BuildReadCd(const ReadCdShape& shape, uint32_t lba, uint32_t count, uint8_t cdb[kReadCdLength]) {
  for (size_t k = 0; k < kReadCdLength; ++k) {
    cdb[k] = 0;
  }
  cdb[0] = kOpReadCd;
  cdb[1] = shape.byte1;
  PutBe32(cdb + 2, lba);
  PutBe24(cdb + 6, count);
  cdb[9] = shape.byte9;
  cdb[10] = shape.byte10;
}

}  // namespace drive_layer
