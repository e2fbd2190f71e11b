#include "legacy_read.h"

#include "drive_condition.h"
#include "read_cd_shape.h"

#include "disc_image/sector.h"
#include "scsi/mmc.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace drive_layer {
namespace {

using namespace scsi;

constexpr size_t kRawSector = disc_image::kRawSectorSize;
// What one read of whole sectors may move when the drive sets no limit.
constexpr size_t kCommonTransfer = 64 * 1024;

bool RefusedAsCommand(const cdrom::CommandResult& result) {
  return result.status != cdrom::kStatusGood && cdrom::SenseKey(result) == kSenseIllegalRequest &&
         cdrom::SenseAsc(result) == kAscInvalidOperationCode;
}

bool WrongType(const cdrom::CommandResult& result) {
  return result.status != cdrom::kStatusGood && cdrom::SenseKey(result) == kSenseIllegalRequest &&
         cdrom::SenseAsc(result) == kAscIllegalModeForTrack;
}

// Whether a whole sector (its mode byte, 0 for audio) is of the type a READ
// CD expected.
bool OfType(uint8_t expected, uint8_t mode, const uint8_t* sector) {
  switch (expected) {
    case kAnySectorType:
      return true;
    case kCddaSectorType:
      return mode == 0;
    case kMode1SectorType:
      return mode == 1;
    case kMode2SectorType:
      return mode == 2;
    case kMode2Form1SectorType:
      return mode == 2 && disc_image::Mode2FormOf(sector) == disc_image::Mode2Form::Form1;
    case kMode2Form2SectorType:
      return mode == 2 && disc_image::Mode2FormOf(sector) == disc_image::Mode2Form::Form2;
    default:
      return false;
  }
}

}  // namespace

LegacyReadDrive::LegacyReadDrive(cdrom::Drive& drive, std::string name, Tell tell)
    : drive_(drive), name_(std::move(name)), tell_(std::move(tell)) {}

cdrom::CommandResult LegacyReadDrive::ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                                 size_t dataLength) {
  std::lock_guard<std::mutex> hold(lock_);
  blockLength_ = 0;
  return drive_.ExecuteOut(cdb, cdbLength, data, dataLength);
}

cdrom::CommandResult LegacyReadDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  if (cdb == nullptr || cdbLength == 0) {
    return drive_.Execute(cdb, cdbLength, data, dataLength);
  }
  std::lock_guard<std::mutex> hold(lock_);
  const bool readCd = cdb[0] == kOpReadCd && cdbLength >= kReadCdLength;
  if ((cdb[0] == kOpRead10 || cdb[0] == kOpRead12) && blockLength_ != kDataBlockLength && blockLength_ != 0) {
    SetBlockLength(kDataBlockLength);
  }
  if (!readCd || !noReadCd_) {
    cdrom::CommandResult result = drive_.Execute(cdb, cdbLength, data, dataLength);
    if (!readCd || !RefusedAsCommand(result)) {
      return result;
    }
    noReadCd_ = true;
    tell_("the drive " + name_ + " has no READ CD: its sectors are read with READ (10), audio in 2352-byte blocks");
    return ReadCdFromBlocks(cdb, result, data, dataLength);
  }
  return ReadCdFromBlocks(cdb, cdrom::CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode, 0), data,
                          dataLength);
}

cdrom::CommandResult LegacyReadDrive::ReadCdFromBlocks(const uint8_t* readCd, const cdrom::CommandResult& refusal,
                                                       uint8_t* data, size_t dataLength) {
  const uint8_t fields = readCd[9];
  if (readCd[10] != 0 || (fields & (kFieldC2Errors | kFieldReserved))) {
    return cdrom::CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb, 0);
  }
  const uint32_t first = GetBe32(readCd + 2);
  const uint32_t count = TransferLength(readCd);
  if (ExpectedSectorType(readCd) == kMode1SectorType && fields == kFieldUserData) {
    if (!SetBlockLength(kDataBlockLength)) {
      return refusal;
    }
    return ReadBlocks(first, count, data, dataLength);
  }
  for (int attempt = 0;; ++attempt) {
    if (!SetBlockLength(kRawBlockLength)) {
      return refusal;
    }
    bool wrongLength = false;
    cdrom::CommandResult result = ReadWholeSectors(readCd, data, dataLength, &wrongLength);
    // A drive that has been reset reads 2048-byte blocks again, and then
    // refuses audio: its block length is set once more.
    if (!wrongLength || attempt == 1) {
      return result;
    }
    blockLength_ = 0;
  }
}

cdrom::CommandResult LegacyReadDrive::ReadWholeSectors(const uint8_t* readCd, uint8_t* data, size_t dataLength,
                                                       bool* wrongLength) {
  const uint8_t expected = ExpectedSectorType(readCd);
  const uint8_t fields = readCd[9];
  const uint32_t first = GetBe32(readCd + 2);
  const uint32_t count = TransferLength(readCd);
  size_t limit = drive_.LargestTransfer();
  if (limit == 0 || limit > kCommonTransfer) {
    limit = kCommonTransfer;
  }
  const uint32_t perCommand = static_cast<uint32_t>(std::max<size_t>(1, limit / kRawSector));
  std::vector<uint8_t> raw;
  size_t out = 0;
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(count - done, perCommand);
    raw.assign(static_cast<size_t>(n) * kRawSector, 0);
    cdrom::CommandResult result = ReadBlocks(first + done, n, raw.data(), raw.size());
    const bool good = result.status == cdrom::kStatusGood;
    if (!good && done == 0 && result.transferred == 0 && WrongType(result)) {
      *wrongLength = true;
    }
    const uint32_t arrived = good ? n : static_cast<uint32_t>(std::min<size_t>(n, result.transferred / kRawSector));
    for (uint32_t i = 0; i < arrived; ++i) {
      const uint8_t* sector = raw.data() + static_cast<size_t>(i) * kRawSector;
      const uint8_t mode = disc_image::RawDataMode(sector);
      if (!OfType(expected, mode, sector)) {
        cdrom::CommandResult refused = cdrom::CheckCondition(kSenseIllegalRequest, kAscIllegalModeForTrack, 0);
        refused.transferred = out;
        return refused;
      }
      uint8_t chosen[kRawSector];
      const size_t length = disc_image::SelectSectorFields(sector, mode, fields, chosen);
      const size_t fits = std::min(length, dataLength - out);
      if (fits) {
        std::memcpy(data + out, chosen, fits);
      }
      out += fits;
    }
    if (!good) {
      result.transferred = out;
      return result;
    }
    done += n;
  }
  cdrom::CommandResult good;
  good.transferred = out;
  return good;
}

cdrom::CommandResult LegacyReadDrive::ReadBlocks(uint32_t lba, uint32_t count, uint8_t* data, size_t dataLength) {
  uint8_t cdb[12] = {};
  size_t length = kRead10Length;
  PutBe32(cdb + 2, lba);
  if (count <= 0xFFFF) {
    cdb[0] = kOpRead10;
    PutBe16(cdb + 7, count);
  } else {
    cdb[0] = kOpRead12;
    PutBe32(cdb + 6, count);
    length = 12;
  }
  // Room for the blocks alone: the layer next to the drive takes a buffer
  // left partly empty for a short transfer.
  const size_t blocks = static_cast<size_t>(count) * blockLength_;
  return drive_.Execute(cdb, length, data, blockLength_ != 0 ? std::min(dataLength, blocks) : dataLength);
}

cdrom::CommandResult LegacyReadDrive::ModeSelect(uint8_t density, uint32_t length) {
  uint8_t cdb[10] = {};
  uint8_t list[kModeHeader10 + kBlockDescriptorLength] = {};
  size_t header = kModeHeader10;
  size_t cdbLength = 10;
  if (select6_) {
    header = kModeHeader6;
    cdbLength = 6;
    cdb[0] = kOpModeSelect6;
    cdb[4] = static_cast<uint8_t>(header + kBlockDescriptorLength);
    list[3] = kBlockDescriptorLength;
  } else {
    cdb[0] = kOpModeSelect10;
    PutBe16(cdb + 7, static_cast<uint32_t>(header + kBlockDescriptorLength));
    PutBe16(list + 6, kBlockDescriptorLength);
  }
  cdb[1] = kModeSelectPageFormat;
  uint8_t* descriptor = list + header;
  descriptor[0] = density;
  PutBe24(descriptor + 5, length);
  return drive_.ExecuteOut(cdb, cdbLength, list, header + kBlockDescriptorLength);
}

bool LegacyReadDrive::SetBlockLength(uint32_t length) {
  if (blockLength_ == length) {
    return true;
  }
  const bool raw = length == kRawBlockLength;
  for (uint8_t density : {kDensityDefault, kDensityCdDa}) {
    if (density == kDensityCdDa && !raw) {
      break;
    }
    if (raw && density == kDensityDefault && density82_) {
      continue;
    }
    cdrom::CommandResult result = ModeSelect(density, length);
    if (RefusedAsCommand(result) && !select6_) {
      select6_ = true;  // an older drive: MODE SELECT (6) alone
      result = ModeSelect(density, length);
    }
    if (result.status == cdrom::kStatusGood) {
      blockLength_ = length;
      if (raw && density == kDensityCdDa && !density82_) {
        density82_ = true;
        tell_("the drive " + name_ + " reads 2352-byte blocks with density code 0x82");
      }
      return true;
    }
  }
  blockLength_ = 0;
  return false;
}

}  // namespace drive_layer
