// What a READ CD command asks for, in the terms the drive layer needs:
// which sectors, of which expected type, with which fields, and how many
// bytes each sector's answer takes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drive_layer {

// The bytes that tell one READ CD's kind of answer from another's: byte 1
// (expected sector type), byte 9 (fields) and byte 10 (sub-channel).
struct ReadCdShape {
  uint8_t byte1 = 0;
  uint8_t byte9 = 0;
  uint8_t byte10 = 0;
  size_t sectorBytes = 0;  // the length of one sector's answer
};

inline bool operator==(const ReadCdShape& a, const ReadCdShape& b) {
  return a.byte1 == b.byte1 && a.byte9 == b.byte9 && a.byte10 == b.byte10;
}
inline bool operator!=(const ReadCdShape& a, const ReadCdShape& b) { return !(a == b); }

// The bytes of one sector's answer for an expected sector type and the
// fields of byte 9, when every sector the drive would return gives the same
// length: 2352 for CD-DA with its user data, the sum of the chosen fields
// for Mode 1 and for either form of Mode 2, 2352 for the whole sector
// (0xF8) of any type; and the C2 error pointers asked for (294 or 296
// bytes) after them. 0 when the length depends on the sector met (formless
// Mode 2), or the choice sets the reserved bit or both C2 bits.
size_t SectorBytes(uint8_t expectedType, uint8_t fields);

// true when cdb is a 12-byte READ CD of exactly one sector, without
// sub-channel data, whose answer has a fixed length that fits in
// dataLength: *shape and *lba are then set.
bool OneSectorReadCd(const uint8_t* cdb, size_t cdbLength, size_t dataLength, ReadCdShape* shape, uint32_t* lba);

// A READ CD of count sectors from lba in the given shape: all
// scsi::kReadCdLength bytes of cdb.
void BuildReadCd(const ReadCdShape& shape, uint32_t lba, uint32_t count, uint8_t* cdb);

// The bytes that a READ CD's whole answer takes: its sectors times
// SectorBytes, plus the sub-channel data asked for with each (96 bytes raw
// or R-W, 16 of Q). 0 when that is not known beforehand (SectorBytes is
// 0), or cdb is no READ CD.
size_t ReadCdAnswerBytes(const uint8_t* cdb, size_t cdbLength);

// The transfer length (bytes 6-8) of a READ CD command.
uint32_t TransferLength(const uint8_t* cdb);

}  // namespace drive_layer
