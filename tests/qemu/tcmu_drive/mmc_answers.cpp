#include "mmc_answers.h"

#include "disc_image/disc_image.h"
#include "disc_image/sector.h"
#include "scsi/mmc.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tcmu_drive {
namespace {

using cdrom::CheckCondition;
using cdrom::CommandResult;
using namespace scsi;

constexpr uint8_t kPageCapabilities = 0x2A;
constexpr uint8_t kPageAll = 0x3F;
constexpr uint16_t kProfileCdRom = 0x0008;
constexpr uint8_t kEventClassMedia = 4;

CommandResult Good(size_t transferred) {
  CommandResult result;
  result.transferred = transferred;
  return result;
}

CommandResult NoDisc() { return CheckCondition(kSenseNotReady, kAscMediumNotPresent, 0); }
CommandResult BadField() { return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb, 0); }

CommandResult CopyOut(const std::vector<uint8_t>& answer, size_t allocation, uint8_t* data, size_t dataLength) {
  size_t count = std::min({answer.size(), allocation, dataLength});
  if (count) {
    std::memcpy(data, answer.data(), count);
  }
  return Good(count);
}

CommandResult ReadCapacity(const disc_image::DiscImage& image, uint8_t* data, size_t dataLength) {
  std::vector<uint8_t> answer(8, 0);
  PutBe32(answer.data(), static_cast<uint32_t>(image.LeadOut() - 1));
  PutBe32(answer.data() + 4, disc_image::kUserDataSize);
  return CopyOut(answer, answer.size(), data, dataLength);
}

// The capabilities page of a CD-ROM reader that reads CD-DA accurately,
// with a tray it can lock and eject, at 48x.
std::vector<uint8_t> CapabilitiesPage(bool changeable) {
  std::vector<uint8_t> page(22, 0);
  page[0] = kPageCapabilities;
  page[1] = static_cast<uint8_t>(page.size() - 2);
  if (changeable) {
    return page;  // nothing in it can be set
  }
  page[4] = 0x31;               // audio play, Mode 2 form 1 and form 2
  page[5] = 0x03;               // CD-DA commands, CD-DA stream accurate
  page[6] = 0x29;               // tray loading, eject, lock
  PutBe16(&page[8], 48 * 147);  // KB/s
  PutBe16(&page[10], 256);      // volume levels
  PutBe16(&page[12], 128);      // buffer KB
  PutBe16(&page[14], 48 * 147);
  return page;
}

CommandResult ModeSense(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  const bool ten = cdb[0] == kOpModeSense10;
  if (cdbLength < (ten ? 10u : 6u)) {
    return BadField();
  }
  const uint8_t control = cdb[2] >> 6;
  const uint8_t pageCode = cdb[2] & 0x3F;
  if (control == 3) {
    return CheckCondition(kSenseIllegalRequest, kAscSavingNotSupported, 0);
  }
  if ((pageCode != kPageCapabilities && pageCode != kPageAll) || cdb[3] != 0) {
    return BadField();
  }
  const std::vector<uint8_t> page = CapabilitiesPage(control == 1);
  std::vector<uint8_t> answer(ten ? 8 : 4, 0);  // no block descriptor
  answer.insert(answer.end(), page.begin(), page.end());
  if (ten) {
    PutBe16(answer.data(), static_cast<uint32_t>(answer.size() - 2));
  } else {
    answer[0] = static_cast<uint8_t>(answer.size() - 1);
  }
  return CopyOut(answer, ten ? GetBe16(cdb + 7) : cdb[4], data, dataLength);
}

CommandResult GetEventStatus(const disc_image::DiscImage* image, const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                             size_t dataLength) {
  if (cdbLength < 10 || !(cdb[1] & 0x01)) {
    return BadField();  // only polled requests
  }
  const uint8_t supported = 1 << kEventClassMedia;
  std::vector<uint8_t> answer(4, 0);
  answer[3] = supported;
  if (cdb[4] & supported) {
    answer[2] = kEventClassMedia;
    answer.push_back(0);                 // no change since the last request
    answer.push_back(image ? 0x02 : 0);  // a disc is present, the tray closed
    answer.push_back(0);
    answer.push_back(0);
  } else {
    answer[2] = 0x80;  // no event of any class asked for
  }
  PutBe16(answer.data(), static_cast<uint32_t>(answer.size() - 2));
  return CopyOut(answer, GetBe16(cdb + 7), data, dataLength);
}

struct Feature {
  uint16_t code;
  bool current;
  std::vector<uint8_t> bytes;  // the whole descriptor
};

std::vector<Feature> Features(bool disc) {
  auto descriptor = [](uint16_t code, uint8_t versionFlags, std::vector<uint8_t> body) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), versionFlags,
                                  static_cast<uint8_t>(body.size())};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  const uint8_t persistentCurrent = 0x03;
  return {
      {0x0000, true, descriptor(0x0000, persistentCurrent, {0x00, kProfileCdRom, static_cast<uint8_t>(disc), 0})},
      {0x0001, true, descriptor(0x0001, 2 << 2 | persistentCurrent, {0, 0, 0, 1, 0x01, 0, 0, 0})},
      {0x0003, true, descriptor(0x0003, persistentCurrent, {0x29, 0, 0, 0})},
      {0x001E, disc, descriptor(0x001E, 2 << 2 | static_cast<uint8_t>(disc), {0, 0, 0, 0})},
  };
}

CommandResult GetConfiguration(const disc_image::DiscImage* image, const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                               size_t dataLength) {
  if (cdbLength < 10) {
    return BadField();
  }
  const uint8_t requestType = cdb[1] & 0x03;
  const uint16_t start = static_cast<uint16_t>(GetBe16(cdb + 2));
  if (requestType == 3) {
    return BadField();
  }
  std::vector<uint8_t> answer(8, 0);
  if (image) {
    PutBe16(&answer[6], kProfileCdRom);
  }
  for (const Feature& feature : Features(image != nullptr)) {
    const bool wanted =
        requestType == 2 ? feature.code == start : feature.code >= start && (requestType == 0 || feature.current);
    if (wanted) {
      answer.insert(answer.end(), feature.bytes.begin(), feature.bytes.end());
    }
  }
  PutBe32(answer.data(), static_cast<uint32_t>(answer.size() - 4));
  return CopyOut(answer, GetBe16(cdb + 7), data, dataLength);
}

CommandResult ReadDiscInformation(const disc_image::DiscImage& image, const uint8_t* cdb, size_t cdbLength,
                                  uint8_t* data, size_t dataLength) {
  if (cdbLength < 10 || (cdb[1] & 0x07) != 0) {
    return BadField();
  }
  std::vector<uint8_t> answer(34, 0);
  PutBe16(answer.data(), static_cast<uint32_t>(answer.size() - 2));
  answer[2] = 0x0E;  // last session complete, disc finalized
  // The sessions, and the first and last track of the last one.
  const disc_image::Session& last = image.Sessions().back();
  answer[3] = image.Tracks().front().number;
  answer[4] = static_cast<uint8_t>(image.Sessions().size());
  answer[5] = image.Tracks()[last.firstTrack].number;
  answer[6] = image.Tracks()[last.lastTrack].number;
  answer[7] = 0x20;                                           // unrestricted use
  std::fill(answer.begin() + 16, answer.begin() + 24, 0xFF);  // no next session, no lead-out to come
  return CopyOut(answer, GetBe16(cdb + 7), data, dataLength);
}

// READ (10) and READ (12) move the user data of Mode 1 sectors; a drive
// refuses them on audio sectors, as READ CD refuses a Mode 1 read there.
CommandResult ReadBlocks(cdrom::VirtualDrive& drive, const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                         size_t dataLength) {
  const bool twelve = cdb[0] == kOpRead12;
  if (cdbLength < (twelve ? 12u : 10u)) {
    return BadField();
  }
  const uint32_t lba = GetBe32(cdb + 2);
  const uint32_t count = twelve ? GetBe32(cdb + 6) : GetBe16(cdb + 7);
  if (count > 0xFFFFFF) {
    return BadField();
  }
  uint8_t readCd[kReadCdLength] = {kOpReadCd};
  SetExpectedSectorType(readCd, kMode1SectorType);
  PutBe32(readCd + 2, lba);
  PutBe24(readCd + 6, count);
  readCd[9] = kFieldUserData;
  return drive.Execute(readCd, sizeof readCd, data, dataLength);
}

CommandResult RequestSense(const uint8_t* cdb, uint8_t* data, size_t dataLength) {
  std::vector<uint8_t> answer(kSenseLength, 0);
  MakeFixedSense(kSenseNoSense, 0, 0, answer.data());
  return CopyOut(answer, cdb[4], data, dataLength);
}

}  // namespace

size_t CommandLength(uint8_t opcode) {
  switch (opcode >> 5) {
    case 0:
      return 6;
    case 1:
    case 2:
      return 10;
    case 4:
      return 16;
    case 5:
      return 12;
    default:
      return 0;
  }
}

CommandResult AnswerCommand(cdrom::VirtualDrive& drive, const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                            size_t dataLength) {
  if (!data) {
    dataLength = 0;
  }
  if (!cdb || cdbLength == 0) {
    return CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode, 0);
  }
  const disc_image::DiscImage* image = drive.Image();
  switch (cdb[0]) {
    case kOpTestUnitReady:
    case kOpInquiry:
    case kOpReadCd:
    case kOpReadToc:
    case kOpSetCdSpeed:
      return drive.Execute(cdb, cdbLength, data, dataLength);
    case kOpGetEventStatus:
      return GetEventStatus(image, cdb, cdbLength, data, dataLength);
    case kOpGetConfiguration:
      return GetConfiguration(image, cdb, cdbLength, data, dataLength);
    case kOpModeSense6:
    case kOpModeSense10:
      return ModeSense(cdb, cdbLength, data, dataLength);
    case kOpRequestSense:
      return cdbLength < 6 ? BadField() : RequestSense(cdb, data, dataLength);
    case kOpPreventAllowRemoval:
    case kOpStartStopUnit:
      return Good(0);
    case kOpReadCapacity:
      return image ? ReadCapacity(*image, data, dataLength) : NoDisc();
    case kOpReadDiscInformation:
      return image ? ReadDiscInformation(*image, cdb, cdbLength, data, dataLength) : NoDisc();
    case kOpRead10:
    case kOpRead12:
      return image ? ReadBlocks(drive, cdb, cdbLength, data, dataLength) : NoDisc();
    case kOpSeek10:
    case kOpSynchronizeCache:
      return image ? Good(0) : NoDisc();
    default:
      return CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode, 0);
  }
}

}  // namespace tcmu_drive
