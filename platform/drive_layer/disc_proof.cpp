/*
 * Remembers a few data sectors, each with a command that reads it alone, so that a disc can be
 * recognised later by reading them again. A table of contents resets the record and fixes where
 * the descriptor sector lies; reads after that are checked for shape and fill it in. The
 * descriptor is kept once per table, while the last sector is replaced by each read that
 * qualifies.
 */
#include "disc_proof.h"

#include "read_cd_shape.h"

#include "scsi/mmc.h"

#include <cstring>

namespace drive_layer {
namespace {

using namespace scsi;

constexpr uint32_t kDescriptorSector = 16;
constexpr size_t kBlockBytes = 2048;
constexpr uint8_t kControlData = 0x04;
constexpr uint8_t kLeadOut = 0xAA;
constexpr uint8_t kFieldsC2 = 0x06;

// The sectors a read covers, and the command for one of them alone.
struct ReadShape {
  uint32_t first = 0;
  uint32_t count = 0;
};

bool DataRead(const uint8_t* cdb, size_t cdbLength, ReadShape* shape) {
  if (cdb == nullptr) {
    return false;
  }
  if (cdb[0] == kOpReadCd && cdbLength >= kReadCdLength) {
    const uint8_t type = ExpectedSectorType(cdb);
    // C2 or sub-channel bytes would be mixed in with the sector data, so such reads are refused.
    if (type < kMode1SectorType || type > kMode2Form2SectorType || (cdb[9] & kFieldsC2) || cdb[10] != 0) {
      return false;
    }
    *shape = {GetBe32(cdb + 2), TransferLength(cdb)};
    return true;
  }
  if (cdb[0] == kOpRead10 && cdbLength >= kRead10Length) {
    *shape = {GetBe32(cdb + 2), GetBe16(cdb + 7)};
    return true;
  }
  if (cdb[0] == kOpRead12 && cdbLength >= 12) {
    *shape = {GetBe32(cdb + 2), GetBe32(cdb + 6)};
    return true;
  }
  return false;
}

// Copies the command so that its sector type and field choice stay the same, changing only address
// and count. It relies on DataRead having accepted cdb: whatever is neither READ CD nor READ (10)
// is treated as READ (12).
std::vector<uint8_t> OneSector(const uint8_t* cdb, size_t cdbLength, uint32_t lba) {
  std::vector<uint8_t> one(cdb, cdb + cdbLength);
  PutBe32(one.data() + 2, lba);
  if (one[0] == kOpReadCd) {
    PutBe24(one.data() + 6, 1);
  } else if (one[0] == kOpRead10) {
    PutBe16(one.data() + 7, 1);
  } else {
    PutBe32(one.data() + 6, 1);
  }
  return one;
}

}  // namespace

void DiscProof::LearnTable(const uint8_t* cdb, size_t cdbLength, const uint8_t* table, size_t length) {
  // Only format 0 lists the tracks (the others, which the layer asks for
  // itself, say nothing new of them); the msf bit says how it counts.
  if (cdb != nullptr && cdbLength > 2 && (cdb[2] & 0x0F) != 0) {
    return;
  }
  *this = DiscProof{};
  const bool msf = cdb == nullptr || (cdbLength > 1 && (cdb[1] & 0x02));
  for (size_t at = 4; at + 8 <= length; at += 8) {
    const uint8_t* entry = table + at;
    if (entry[2] == kLeadOut || !(entry[1] & kControlData)) {
      continue;
    }
    // 00:02:00 gives 150 - 150 = 0, which puts the descriptor at LBA 16.
    const int64_t start = msf ? (static_cast<int64_t>(entry[5]) * 60 + entry[6]) * 75 + entry[7] - 150
                              : static_cast<int32_t>(GetBe32(entry + 4));
    if (start >= 0) {
      descriptorKnown_ = true;
      descriptorLba_ = static_cast<uint32_t>(start) + kDescriptorSector;
    }
    // Stops at the first data track, even when its start is negative and no descriptor is known.
    return;
  }
}

void DiscProof::Keep(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t transferred) {
  ReadShape shape;
  // The bytes must divide evenly among the sectors asked for, since the size of one is derived
  // from them: 6144 bytes for 3 sectors give 2048 each, while 4096 for 3 are refused.
  if (!DataRead(cdb, cdbLength, &shape) || shape.count == 0 || transferred == 0 || transferred % shape.count != 0) {
    return;
  }
  const size_t each = transferred / shape.count;
  if (cdb[0] != kOpReadCd && each != kBlockBytes) {
    return;  // blocks of whole sectors: audio, as an old drive reads it
  }
  auto keep = [&](Sector* sector, uint32_t index) {
    sector->lba = shape.first + index;
    sector->cdb = OneSector(cdb, cdbLength, sector->lba);
    sector->bytes.assign(data + index * each, data + (index + 1) * each);
  };
  // The order of the tests matters: the address is known to be no lower than the read's first
  // before the unsigned subtraction, which would otherwise wrap.
  if (descriptorKnown_ && descriptor_.bytes.empty() && descriptorLba_ >= shape.first &&
      descriptorLba_ - shape.first < shape.count) {
    keep(&descriptor_, descriptorLba_ - shape.first);
  }
  keep(&last_, shape.count - 1);
}

std::vector<DiscProof::Sector> DiscProof::Kept() const {
  std::vector<Sector> kept;
  if (!descriptor_.bytes.empty()) {
    kept.push_back(descriptor_);
  }
  // When the last sector read is the descriptor itself, it is listed once.
  if (!last_.bytes.empty() && (kept.empty() || last_.lba != descriptor_.lba)) {
    kept.push_back(last_);
  }
  return kept;
}

}  // namespace drive_layer
