/*
 * Builds INQUIRY, MODE SENSE (10) and READ CD commands, sends each through ExecuteRequest and
 * picks the wanted bytes out of the answer. The answer buffers start zeroed, and a status other
 * than SS_COMP becomes an unanswered identity, a missing C2 capability or a failed read.
 */
#include "drive_queries.h"

#include "aspi/aspi_records.h"
#include "aspi_transport.h"
#include "scsi_commands.h"

#include <cstring>

namespace {

constexpr size_t kInquiryLength = 36;
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr size_t kModeHeaderLength = 8;         // MODE SENSE (10)'s parameter header
constexpr uint8_t kC2PointersSupported = 0x10;  // byte 5 of the page
constexpr size_t kAudioBytes = 2352;

// Padding goes first, so that trailing NULs are dropped and not turned into '?'. What is left
// outside 0x20 to 0x7E is replaced, which keeps control characters out of the text.
std::string Field(const uint8_t* bytes, size_t length) {
  std::string text(reinterpret_cast<const char*>(bytes), length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
    text.pop_back();
  }
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      c = '?';
    }
  }
  return text;
}

}  // namespace

DriveIdentity InquireDrive(const AspiDrive& drive) {
  uint8_t cdb[6] = {scsi::kOpInquiry, 0, 0, 0, kInquiryLength, 0};
  uint8_t answer[kInquiryLength] = {};
  DriveIdentity identity;
  if (ExecuteRequest(drive.Manager, drive.SelectedDevice, cdb, sizeof cdb, answer, sizeof answer) != SS_COMP) {
    return identity;
  }
  identity.Answered = true;
  identity.Vendor = Field(answer + 8, 8);
  identity.Product = Field(answer + 16, 16);
  identity.Revision = Field(answer + 32, 4);
  return identity;
}

bool DriveReportsC2(const AspiDrive& drive) {
  uint8_t answer[64] = {};
  uint8_t cdb[10] = {};
  cdb[0] = scsi::kOpModeSense10;
  cdb[1] = 0x08;               // no block descriptors
  cdb[2] = kCapabilitiesPage;  // current values
  scsi::PutBe16(cdb + 7, sizeof answer);
  if (ExecuteRequest(drive.Manager, drive.SelectedDevice, cdb, sizeof cdb, answer, sizeof answer) != SS_COMP) {
    return false;
  }
  // The page follows the header and whatever block descriptors the drive
  // sent regardless.
  size_t page = kModeHeaderLength + scsi::GetBe16(answer + 6);
  // Byte 5 of the page must lie within the 64 bytes: without block descriptors page is 8 and byte
  // 13 is read, while an 8-byte descriptor moves page to 16. The mask leaves the page code without
  // its two flag bits.
  if (page + 6 > sizeof answer || (answer[page] & 0x3F) != kCapabilitiesPage) {
    return false;
  }
  return (answer[page + 5] & kC2PointersSupported) != 0;
}

bool ReadAudioWithC2(const AspiDrive& drive, int32_t lba, uint8_t* sector, uint8_t* c2, RequestOutcome* outcome) {
  uint8_t cdb[kReadCdCommandLength];
  BuildReadCdCommand(cdb, lba, SectorForm::Audio);
  // Added to the finished command, this makes a sector's answer 2352 + 294 = 2646 bytes, audio
  // first.
  cdb[9] |= scsi::kFieldC2Bits;
  uint8_t received[kAudioBytes + kC2BitsBytes] = {};
  uint8_t status =
      ExecuteRequest(drive.Manager, drive.SelectedDevice, cdb, sizeof cdb, received, sizeof received, outcome);
  // Both copies are made after a failure too, so the caller's earlier contents are lost either
  // way.
  std::memcpy(sector, received, kAudioBytes);
  std::memcpy(c2, received + kAudioBytes, kC2BitsBytes);
  return status == SS_COMP;
}

bool AnyC2Bit(const uint8_t* c2) {
  for (size_t i = 0; i < kC2BitsBytes; ++i) {
    if (c2[i] != 0) {
      return true;
    }
  }
  return false;
}
