/*
 * Answers SCSI commands for a CD-ROM drive as a dispatcher that keeps no state of its own. A
 * command for the drive goes to the VirtualDrive whole; the other answers are built here from the
 * loaded disc image, or without one where none is needed. Each builder fills a complete answer in
 * a local vector and hands it to CopyAnswer with the allocation length, so a length in a header
 * describes the whole answer even when the initiator asked for less. A caller gets the CDB length
 * from CommandLength, then picks AnswerDataOut or AnswerCommand by what SendsData says.
 */
#include "mmc_answers.h"

#include "cdrom/virtual_drive_answers.h"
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

constexpr uint16_t kProfileCdRom = 0x0008;
// Serves both as the class number in the event header and as the bit position in the class masks:
// 1 << 4 is 0x10.
constexpr uint8_t kEventClassMedia = 4;

using cdrom::CopyAnswer;
using cdrom::GoodAnswer;
using cdrom::InvalidFieldAnswer;
using cdrom::NoDiscAnswer;

// The CDB has no allocation length, so the answer's own 8 bytes stand in for it.
CommandResult ReadCapacity(const disc_image::DiscImage& image, uint8_t* data, size_t dataLength) {
  std::vector<uint8_t> answer(8, 0);
  PutBe32(answer.data(), static_cast<uint32_t>(image.LeadOut() - 1));
  PutBe32(answer.data() + 4, disc_image::kUserDataSize);
  return CopyAnswer(answer, answer.size(), data, dataLength);
}

CommandResult GetEventStatus(const disc_image::DiscImage* image, const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                             size_t dataLength) {
  // Ten bytes are needed because the class mask is read from byte 4 and the allocation length from
  // bytes 7 and 8.
  if (cdbLength < 10 || !(cdb[1] & 0x01)) {
    return InvalidFieldAnswer();  // only polled requests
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
  // The length leaves out its own two bytes: 6 for the 8-byte answer with a media event, 2 for the
  // bare header.
  PutBe16(answer.data(), static_cast<uint32_t>(answer.size() - 2));
  return CopyAnswer(answer, GetBe16(cdb + 7), data, dataLength);
}

// code and current repeat what bytes already encodes, so that GetConfiguration can filter without
// parsing; the two must agree.
struct Feature {
  uint16_t code;
  bool current;
  std::vector<uint8_t> bytes;  // the whole descriptor
};

std::vector<Feature> Features(bool disc) {
  // The fourth byte counts the body alone. In versionFlags bit 0 means current, bit 1 persistent,
  // and the version starts at bit 2, so 2 << 2 | 3 gives 0x0B.
  auto descriptor = [](uint16_t code, uint8_t versionFlags, std::vector<uint8_t> body) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), versionFlags,
                                  static_cast<uint8_t>(body.size())};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  const uint8_t persistentCurrent = 0x03;
  // Kept in ascending order of code, since GetConfiguration copies them out in this order.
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
    return InvalidFieldAnswer();
  }
  const uint8_t requestType = cdb[1] & 0x03;
  const uint16_t start = static_cast<uint16_t>(GetBe16(cdb + 2));
  if (requestType == 3) {
    return InvalidFieldAnswer();
  }
  std::vector<uint8_t> answer(8, 0);
  if (image) {
    PutBe16(&answer[6], kProfileCdRom);
  }
  // Type 0 takes every feature from start on, type 1 only the current ones among these, type 2
  // just the one equal to start. Type 2 with start 0x001E yields 8 + 8 = 16 bytes and a length
  // field of 12; a code not in the list leaves the bare header.
  for (const Feature& feature : Features(image != nullptr)) {
    const bool wanted =
        requestType == 2 ? feature.code == start : feature.code >= start && (requestType == 0 || feature.current);
    if (wanted) {
      answer.insert(answer.end(), feature.bytes.begin(), feature.bytes.end());
    }
  }
  PutBe32(answer.data(), static_cast<uint32_t>(answer.size() - 4));
  return CopyAnswer(answer, GetBe16(cdb + 7), data, dataLength);
}

CommandResult ReadDiscInformation(const disc_image::DiscImage& image, const uint8_t* cdb, size_t cdbLength,
                                  uint8_t* data, size_t dataLength) {
  if (cdbLength < 10 || (cdb[1] & 0x07) != 0) {
    return InvalidFieldAnswer();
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
  return CopyAnswer(answer, GetBe16(cdb + 7), data, dataLength);
}

CommandResult RequestSense(const uint8_t* cdb, uint8_t* data, size_t dataLength) {
  std::vector<uint8_t> answer(kSenseLength, 0);
  MakeFixedSense(kSenseNoSense, 0, 0, answer.data());
  return CopyAnswer(answer, cdb[4], data, dataLength);
}

}  // namespace

// The top three bits of the opcode are its group: 0x28 is in group 1 (10 bytes), 0xBE in group 5
// (12). Callers must handle the 0 of groups 3, 6 and 7.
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
    case kOpModeSense6:
    case kOpModeSense10:
    case kOpRead10:
    case kOpRead12:
    case kOpSetCdSpeed:
      return drive.Execute(cdb, cdbLength, data, dataLength);
    case kOpGetEventStatus:
      return GetEventStatus(image, cdb, cdbLength, data, dataLength);
    case kOpGetConfiguration:
      return GetConfiguration(image, cdb, cdbLength, data, dataLength);
    case kOpRequestSense:
      // The length is checked here because RequestSense reads cdb[4] unchecked.
      return cdbLength < 6 ? InvalidFieldAnswer() : RequestSense(cdb, data, dataLength);
    case kOpPreventAllowRemoval:
    case kOpStartStopUnit:
      return GoodAnswer(0);
    case kOpReadCapacity:
      return image ? ReadCapacity(*image, data, dataLength) : NoDiscAnswer();
    case kOpReadDiscInformation:
      return image ? ReadDiscInformation(*image, cdb, cdbLength, data, dataLength) : NoDiscAnswer();
    case kOpSeek10:
    case kOpSynchronizeCache:
      return image ? GoodAnswer(0) : NoDiscAnswer();
    // Reached whether or not a disc is loaded, so an unknown opcode gets 05/20/00 even from an
    // empty drive.
    default:
      return CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode, 0);
  }
}

// An opcode listed here must be run through AnswerDataOut: AnswerCommand has no case for it and
// would refuse it.
bool SendsData(uint8_t opcode) { return opcode == kOpModeSelect6 || opcode == kOpModeSelect10; }

CommandResult AnswerDataOut(cdrom::VirtualDrive& drive, const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                            size_t dataLength) {
  return drive.ExecuteOut(cdb, cdbLength, data, dataLength);
}

}  // namespace tcmu_drive
