// Big-endian fields of SCSI command and answer bytes.
#pragma once

#include <cstdint>

namespace cdrom {

// Reads exactly two bytes, high one first: 12 34 gives 0x1234. The wider readers build on it, each
// adding one byte in front.
inline uint32_t GetBe16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
inline uint32_t GetBe24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | GetBe16(p + 1); }
// The cast comes before the shift, since a byte of 0x80 or more moved up 24 places would overflow
// a signed int.
inline uint32_t GetBe32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | GetBe24(p + 1); }
// Keeps only the low 16 bits of value; higher bits are dropped silently. PutBe32 relies on this
// for its lower half: 0x00012345 is written as 00 01, then 23 45.
inline void PutBe16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}
inline void PutBe32(uint8_t* p, uint32_t value) {
  PutBe16(p, value >> 16);
  PutBe16(p + 2, value);
}

// Operation codes and sense values that the drives use.
constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpReadToc = 0x43;
constexpr uint8_t kOpReadCd = 0xBE;

constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseIllegalRequest = 0x05;

constexpr uint8_t kAscUnrecoveredReadError = 0x11;
constexpr uint8_t kAscInvalidOperationCode = 0x20;
constexpr uint8_t kAscLbaOutOfRange = 0x21;
constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr uint8_t kAscIllegalModeForTrack = 0x64;

// Windows error codes that ReadTocMsf reports.
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorIoDevice = 1117;

}  // namespace cdrom
