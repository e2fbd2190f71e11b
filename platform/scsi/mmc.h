// The SCSI and multimedia (MMC) bytes that every part of the program speaks:
// the program's requests, the virtual drive's answers, the drive layer's
// reading of them, the real drivers and the kernel-drive test back end. One
// definition of each, so that what one side sends is what the other reads.
#pragma once

#include "scsi/status.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace scsi {

// Big-endian fields of command and answer bytes.
inline uint32_t GetBe16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
inline uint32_t GetBe24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | GetBe16(p + 1); }
inline uint32_t GetBe32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | GetBe24(p + 1); }
inline void PutBe16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}
inline void PutBe24(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 16);
  PutBe16(p + 1, value);
}
inline void PutBe32(uint8_t* p, uint32_t value) {
  PutBe16(p, value >> 16);
  PutBe16(p + 2, value);
}

// Operation codes.
constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpRequestSense = 0x03;
constexpr uint8_t kOpModeSelect6 = 0x15;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpModeSense6 = 0x1A;
constexpr uint8_t kOpStartStopUnit = 0x1B;
constexpr uint8_t kOpPreventAllowRemoval = 0x1E;
constexpr uint8_t kOpReadCapacity = 0x25;
constexpr uint8_t kOpRead10 = 0x28;
constexpr uint8_t kOpSeek10 = 0x2B;
constexpr uint8_t kOpSynchronizeCache = 0x35;
constexpr uint8_t kOpReadToc = 0x43;
constexpr uint8_t kOpGetConfiguration = 0x46;
constexpr uint8_t kOpGetEventStatus = 0x4A;
constexpr uint8_t kOpReadDiscInformation = 0x51;
constexpr uint8_t kOpModeSelect10 = 0x55;
constexpr uint8_t kOpModeSense10 = 0x5A;
constexpr uint8_t kOpRead12 = 0xA8;
constexpr uint8_t kOpSetStreaming = 0xB6;
constexpr uint8_t kOpSetCdSpeed = 0xBB;
constexpr uint8_t kOpReadCd = 0xBE;

constexpr size_t kRead10Length = 10;
constexpr size_t kReadTocLength = 10;
constexpr size_t kReadCdLength = 12;
constexpr size_t kLongestCdb = 16;

// INQUIRY byte 0, bits 4-0: the device type of a CD or DVD drive.
constexpr uint8_t kDeviceTypeCdDvd = 0x05;

// Sense keys.
constexpr uint8_t kSenseNoSense = 0x00;
constexpr uint8_t kSenseRecoveredError = 0x01;
constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseHardwareError = 0x04;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kSenseUnitAttention = 0x06;
constexpr uint8_t kSenseAbortedCommand = 0x0B;

// Additional sense codes, and the qualifiers that matter here.
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscqCauseNotReported = 0x00;
constexpr uint8_t kAscqBecomingReady = 0x01;
constexpr uint8_t kAscqOperationInProgress = 0x07;
constexpr uint8_t kAscCommunicationFailure = 0x08;
constexpr uint8_t kAscqCommunicationTimeOut = 0x01;
constexpr uint8_t kAscUnrecoveredReadError = 0x11;
constexpr uint8_t kAscRecoveredWithRetries = 0x17;
constexpr uint8_t kAscParameterListLengthError = 0x1A;
constexpr uint8_t kAscInvalidOperationCode = 0x20;
constexpr uint8_t kAscLbaOutOfRange = 0x21;
constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
constexpr uint8_t kAscInvalidFieldInParameterList = 0x26;
constexpr uint8_t kAscMediumMayHaveChanged = 0x28;
constexpr uint8_t kAscPowerOnOrReset = 0x29;
constexpr uint8_t kAscCannotReadMedium = 0x30;
constexpr uint8_t kAscqUnknownFormat = 0x01;
constexpr uint8_t kAscSavingNotSupported = 0x39;
constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr uint8_t kAscIllegalModeForTrack = 0x64;

// READ TOC/PMA/ATIP byte 2, bits 3-0: which table the drive answers with.
enum class TocFormat : uint8_t {
  kTracks = 0,       // every track and the lead-out: the table a program reads
  kSessionInfo = 1,  // the first track of the last session
  kFullToc = 2,      // every Q point of every session's lead-in, in minute, second, frame
};

// The fields of a READ TOC command.
struct ReadTocFields {
  TocFormat format = TocFormat::kTracks;
  bool msf = false;               // byte 1 bit 1: addresses as minute, second, frame instead of LBAs
  uint8_t trackOrSession = 0;     // byte 6: the first track (format 0) or session (format 2) told of
  uint16_t allocationLength = 0;  // bytes 7-8: the most bytes the answer may take
};

// All kReadTocLength bytes of cdb for fields, every other bit 0.
void BuildReadToc(const ReadTocFields& fields, uint8_t* cdb);

// The fields of the kReadTocLength bytes at cdb. A format of 0 in byte 2
// leaves it to the older place, byte 9 bits 7-6, as drives do; a format
// this vocabulary has no name for is kept as its number, for the caller
// to refuse.
ReadTocFields ReadTocFieldsOf(const uint8_t* cdb);

// READ CD byte 1, bits 4-2: the sector type the drive is to expect. A
// sector of another type is refused (05/64/00) instead of handed over.
constexpr uint8_t kAnySectorType = 0;
constexpr uint8_t kCddaSectorType = 1;
constexpr uint8_t kMode1SectorType = 2;
constexpr uint8_t kMode2SectorType = 3;
constexpr uint8_t kMode2Form1SectorType = 4;
constexpr uint8_t kMode2Form2SectorType = 5;

inline uint8_t ExpectedSectorType(const uint8_t* readCd) { return (readCd[1] >> 2) & 0x07; }
inline void SetExpectedSectorType(uint8_t* readCd, uint8_t type) {
  readCd[1] = static_cast<uint8_t>((readCd[1] & ~0x1C) | ((type & 0x07) << 2));
}

// READ CD byte 9: the fields of each sector to hand over. Bits 6-5 are the
// header code (header, sub-header, or both); bits 2-1 ask for the C2 error
// pointers (294 bytes) with or without the block error byte (296); bit 0
// is reserved.
constexpr uint8_t kFieldSync = 0x80;
constexpr uint8_t kFieldSubheader = 0x40;
constexpr uint8_t kFieldHeader = 0x20;
constexpr uint8_t kFieldUserData = 0x10;
constexpr uint8_t kFieldEdcEcc = 0x08;
constexpr uint8_t kFieldC2Errors = 0x06;
constexpr uint8_t kFieldC2Bits = 0x02;   // the 294 bytes of C2 error bits
constexpr uint8_t kFieldC2Block = 0x04;  // the block error byte, a pad byte, then the 294
constexpr uint8_t kFieldReserved = 0x01;
constexpr uint8_t kFieldsWholeSector = 0xF8;  // sync, both headers, user data, EDC and ECC

// C2 error pointers after a sector's fields: one bit for each of its 2352
// bytes, the first byte's in the most significant bit of the first of 294
// bytes; with the block error byte (the OR of all 294) and a pad, 296.
constexpr size_t kC2BitsSize = 294;
constexpr size_t kC2BlockSize = 296;

// The bytes that READ CD byte 9's C2 choice adds to each sector: 0, 294 or
// 296; 0 also for the reserved choice (both bits), which drives refuse.
inline size_t C2Bytes(uint8_t fields) {
  switch (fields & kFieldC2Errors) {
    case kFieldC2Bits:
      return kC2BitsSize;
    case kFieldC2Block:
      return kC2BlockSize;
    default:
      return 0;
  }
}

// MODE SELECT's block descriptor (8 bytes: density code, number of blocks,
// a reserved byte, block length), after the parameter header of 4 bytes
// (MODE SELECT (6), its byte 3 the descriptor's length) or 8 (MODE SELECT
// (10), bytes 6-7). Byte 1 of either command: PF, the pages are as the
// standard has them.
constexpr size_t kModeHeader6 = 4;
constexpr size_t kModeHeader10 = 8;
constexpr size_t kBlockDescriptorLength = 8;
constexpr uint8_t kModeSelectPageFormat = 0x10;
constexpr uint8_t kDensityDefault = 0x00;
constexpr uint8_t kDensityCdDa = 0x82;  // what some older drives want for 2352-byte audio blocks
constexpr uint32_t kDataBlockLength = 2048;
constexpr uint32_t kRawBlockLength = 2352;

// Sense data in fixed form (response code 0x70 current, 0x71 deferred), as
// every caller here reads it (kSenseLength bytes); drives may answer in
// descriptor form (0x72, 0x73) instead.
constexpr uint8_t kSenseFixedCurrent = 0x70;
constexpr uint8_t kSenseFixedDeferred = 0x71;
constexpr uint8_t kSenseDescriptorCurrent = 0x72;
constexpr uint8_t kSenseDescriptorDeferred = 0x73;

// Fixed-form sense for key, ASC and ASCQ, every other byte 0.
void MakeFixedSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t fixed[kSenseLength]);

// The first written bytes of sense as the drive gave them, in fixed form:
// fixed form is copied (the rest of *fixed zeroed); descriptor form keeps
// its key, ASC, ASCQ and deferred bit, an information descriptor that fits
// in 32 bits (with the valid bit) and a sense-key specific descriptor.
// false, with *fixed untouched, when the bytes are neither form (nothing
// written, an unknown response code, or too short to hold a sense key).
bool ToFixedSense(const uint8_t* sense, size_t written, uint8_t fixed[kSenseLength]);

// The kinds of a driver's trouble that are told once each, per drive, on
// standard error.
enum Trouble : unsigned {
  kTroubleNone = 0,
  kTroubleRefused = 1u << 0,
  kTroubleTooLong = 1u << 1,
  kTroubleInterrupted = 1u << 2,
  kTroubleTimedOut = 1u << 3,
  kTroubleGone = 1u << 4,
  kTroubleOther = 1u << 5,
};

// Which troubles a drive has told of; safe to ask from any thread.
class ToldOnce {
 public:
  // true the first time trouble is asked for; never for kTroubleNone.
  bool First(Trouble trouble) { return trouble != kTroubleNone && !(told_.fetch_or(trouble) & trouble); }

 private:
  std::atomic<unsigned> told_{0};
};

}  // namespace scsi
