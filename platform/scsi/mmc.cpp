/*
 * Packs and unpacks the READ TOC command and brings a drive's sense data into fixed form. Both
 * directions of READ TOC use the same byte positions. Descriptor sense starts from the bytes
 * MakeFixedSense lays out, then a walk over its descriptors fills in the fields that fixed form
 * has room for. No state is kept between calls.
 */
#include "scsi/mmc.h"

#include <algorithm>
#include <cstring>

namespace scsi {
namespace {

constexpr uint8_t kDescriptorInformation = 0x00;
constexpr uint8_t kDescriptorSenseKeySpecific = 0x02;
constexpr size_t kDescriptorHeader = 8;

constexpr uint8_t kReadTocMsfBit = 0x02;

}  // namespace

void BuildReadToc(const ReadTocFields& fields, uint8_t* cdb) {
  std::memset(cdb, 0, kReadTocLength);
  cdb[0] = kOpReadToc;
  cdb[1] = fields.msf ? kReadTocMsfBit : 0;
  cdb[2] = static_cast<uint8_t>(fields.format) & 0x0F;
  cdb[6] = fields.trackOrSession;
  PutBe16(cdb + 7, fields.allocationLength);
}

ReadTocFields ReadTocFieldsOf(const uint8_t* cdb) {
  ReadTocFields fields;
  uint8_t format = cdb[2] & 0x0F;
  if (format == 0) {
    // A byte 9 of 0x80 gives format 2, the full TOC.
    format = cdb[9] >> 6;
  }
  fields.format = static_cast<TocFormat>(format);
  fields.msf = (cdb[1] & kReadTocMsfBit) != 0;
  fields.trackOrSession = cdb[6];
  fields.allocationLength = static_cast<uint16_t>(GetBe16(cdb + 7));
  return fields;
}

void MakeFixedSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t fixed[kSenseLength]) {
  std::memset(fixed, 0, kSenseLength);
  fixed[0] = kSenseFixedCurrent;
  fixed[2] = key & 0x0F;
  // Counts the bytes after byte 7: 18 - 8 = 10.
  fixed[7] = kSenseLength - 8;
  fixed[12] = asc;
  fixed[13] = ascq;
}

bool ToFixedSense(const uint8_t* sense, size_t written, uint8_t fixed[kSenseLength]) {
  if (sense == nullptr || written == 0) {
    return false;
  }
  // Bit 7 isn't part of the response code: 0xF0 is fixed form with the valid bit set.
  const uint8_t code = sense[0] & 0x7F;
  if (code == kSenseFixedCurrent || code == kSenseFixedDeferred) {
    if (written < 3) {
      return false;
    }
    std::memset(fixed, 0, kSenseLength);
    std::memcpy(fixed, sense, std::min(written, kSenseLength));
    return true;
  }
  if (code != kSenseDescriptorCurrent && code != kSenseDescriptorDeferred) {
    return false;
  }
  if (written < 2) {
    return false;
  }
  MakeFixedSense(sense[1] & 0x0F, written > 2 ? sense[2] : 0, written > 3 ? sense[3] : 0, fixed);
  if (code == kSenseDescriptorDeferred) {
    fixed[0] = kSenseFixedDeferred;
  }
  if (written <= kDescriptorHeader) {
    return true;
  }
  // The descriptors follow the 8-byte header, as long as byte 7 says and
  // as far as the drive wrote them.
  const size_t end = std::min(written, kDescriptorHeader + sense[7]);
  // Each step moves at least 2 bytes, so a zero length can't stall the walk. A 12-byte information
  // descriptor at 8 leads to 20; one that runs past end stops it.
  for (size_t at = kDescriptorHeader; at + 2 <= end;) {
    const uint8_t type = sense[at];
    const size_t length = 2 + static_cast<size_t>(sense[at + 1]);
    if (at + length > end) {
      break;
    }
    const uint8_t* descriptor = sense + at;
    if (type == kDescriptorInformation && length >= 12) {
      // An 8-byte information field; fixed form holds only 4 of them.
      const bool fits = GetBe32(descriptor + 4) == 0;
      // A larger value leaves the field zero and the valid bit clear, not cut to its low half.
      if (fits) {
        std::memcpy(fixed + 3, descriptor + 8, 4);
        if (descriptor[2] & 0x80) {
          fixed[0] |= 0x80;
        }
      }
    } else if (type == kDescriptorSenseKeySpecific && length >= 8) {
      std::memcpy(fixed + 15, descriptor + 4, 3);
    }
    at += length;
  }
  return true;
}

}  // namespace scsi
