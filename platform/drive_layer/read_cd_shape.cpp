/*
 * Works out how many bytes a READ CD answers with, and takes such commands apart and builds them
 * again. SectorBytes is the base of both checks: ReadCdAnswerBytes multiplies it over a whole
 * transfer, and OneSectorReadCd uses it to accept one plain sector and fill a ReadCdShape, which
 * BuildReadCd turns back into a command for another address and count. A length of 0 means "not
 * known" throughout.
 */
#include "read_cd_shape.h"

#include "scsi/mmc.h"

namespace drive_layer {

using namespace scsi;

namespace {

// The main channel's bytes of one sector of the type, or 0 when they
// depend on the sector met.
size_t MainChannelBytes(uint8_t expectedType, uint8_t fields) {
  // With all five fields chosen each type comes to 2352: Mode 1 is 12 + 4 + 0 + 2048 + 288, Form 2
  // is 12 + 4 + 8 + 2324 + 4.
  auto sum = [fields](size_t subheader, size_t user, size_t edcEcc) {
    size_t bytes = 0;
    if (fields & kFieldSync) {
      bytes += 12;
    }
    if (fields & kFieldHeader) {
      bytes += 4;
    }
    if (fields & kFieldSubheader) {
      bytes += subheader;
    }
    if (fields & kFieldUserData) {
      bytes += user;
    }
    if (fields & kFieldEdcEcc) {
      bytes += edcEcc;
    }
    return bytes;
  };
  switch (expectedType) {
    case kAnySectorType:
      return fields == kFieldsWholeSector ? 2352 : 0;
    case kCddaSectorType:
      return (fields & kFieldUserData) ? 2352 : 0;
    case kMode1SectorType:
      return sum(0, 2048, 288);  // a Mode 1 sector has no sub-header
    case kMode2Form1SectorType:
      return sum(8, 2048, 280);
    case kMode2Form2SectorType:
      return sum(8, 2324, 4);
    default:
      return 0;
  }
}

}  // namespace

size_t SectorBytes(uint8_t expectedType, uint8_t fields) {
  if ((fields & kFieldReserved) || (fields & kFieldC2Errors) == kFieldC2Errors) {
    return 0;
  }
  // The C2 bits are masked off first, or the comparison with kFieldsWholeSector would fail for a
  // whole sector with pointers.
  const size_t main = MainChannelBytes(expectedType, fields & static_cast<uint8_t>(~kFieldC2Errors));
  return main == 0 ? 0 : main + C2Bytes(fields);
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
  // Ten 2352-byte sectors with 16 bytes of Q each give 10 * 2368 = 23680.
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
  // The comparison is unsigned, so a negative address, such as 0xFFFFFFFF for -1, is refused too.
  // On false, *shape and *lba stay untouched.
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

void BuildReadCd(const ReadCdShape& shape, uint32_t lba, uint32_t count, uint8_t* cdb) {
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
