/*
 * Builds command results that need no sector data: bare refusals, a good result with its byte
 * count, and the MODE SENSE reply. ModeSenseAnswer checks the CDB, has CapabilitiesPage fill the
 * page, puts a header before it and passes both to CopyAnswer, which cuts them to size. No state
 * is kept between calls.
 */
#include "cdrom/virtual_drive_answers.h"

#include "scsi/mmc.h"

#include <algorithm>
#include <cstring>

namespace cdrom {
namespace {

using namespace scsi;

constexpr uint8_t kPageCapabilities = 0x2A;
constexpr uint8_t kPageAll = 0x3F;

std::vector<uint8_t> CapabilitiesPage(bool changeable, const Capabilities& capabilities) {
  std::vector<uint8_t> page(22, 0);
  page[0] = kPageCapabilities;
  // The length leaves out the page code and itself: 22 - 2 = 20.
  page[1] = static_cast<uint8_t>(page.size() - 2);
  if (changeable) {
    return page;  // nothing in it can be set
  }
  page[4] = 0x31;  // audio play, Mode 2 form 1 and form 2
  // Bit 1: the CD-DA stream is accurate; bit 0: READ CD reads CD-DA; bit
  // 4: READ CD reports C2 error pointers.
  page[5] = static_cast<uint8_t>(0x02 | (capabilities.cddaCommands ? 0x01 : 0) | (capabilities.c2Pointers ? 0x10 : 0));
  page[6] = 0x29;               // tray loading, eject, lock
  PutBe16(&page[8], 48 * 147);  // KB/s
  PutBe16(&page[10], 256);      // volume levels
  PutBe16(&page[12], 128);      // buffer KB
  PutBe16(&page[14], 48 * 147);
  return page;
}

}  // namespace

CommandResult GoodAnswer(size_t transferred) {
  CommandResult result;
  result.transferred = transferred;
  return result;
}

CommandResult NoDiscAnswer() { return CheckCondition(kSenseNotReady, kAscMediumNotPresent, 0); }
CommandResult UnreadableDiscAnswer() {
  return CheckCondition(kSenseNotReady, kAscCannotReadMedium, kAscqUnknownFormat);
}
CommandResult InvalidFieldAnswer() { return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb, 0); }

CommandResult CopyAnswer(const std::vector<uint8_t>& answer, size_t allocation, uint8_t* data, size_t dataLength) {
  const size_t count = std::min({answer.size(), allocation, dataLength});
  // With nothing to copy data may be null, which memcpy does not allow even for zero bytes.
  if (count) {
    std::memcpy(data, answer.data(), count);
  }
  return GoodAnswer(count);
}

CommandResult ModeSenseAnswer(const uint8_t* cdb, size_t cdbLength, const Capabilities& capabilities, uint8_t* data,
                              size_t dataLength) {
  const bool ten = cdb[0] == kOpModeSense10;
  // Checked before the later bytes are read: the 10-byte form has its allocation length in bytes 7
  // and 8.
  if (cdbLength < (ten ? 10u : 6u)) {
    return InvalidFieldAnswer();
  }
  // 0 current, 1 changeable, 2 default, 3 saved; 0 and 2 get the same page.
  const uint8_t control = cdb[2] >> 6;
  const uint8_t pageCode = cdb[2] & 0x3F;
  if (control == 3) {
    return CheckCondition(kSenseIllegalRequest, kAscSavingNotSupported, 0);
  }
  if ((pageCode != kPageCapabilities && pageCode != kPageAll) || cdb[3] != 0) {
    return InvalidFieldAnswer();
  }
  const std::vector<uint8_t> page = CapabilitiesPage(control == 1, capabilities);
  std::vector<uint8_t> answer(ten ? 8 : 4, 0);
  answer.insert(answer.end(), page.begin(), page.end());
  // The length leaves out its own field: 8 + 22 - 2 = 28, or 4 + 22 - 1 = 25. It is set before the
  // cut, so a caller that takes only 4 bytes still learns the full size.
  if (ten) {
    PutBe16(answer.data(), static_cast<uint32_t>(answer.size() - 2));
  } else {
    answer[0] = static_cast<uint8_t>(answer.size() - 1);
  }
  return CopyAnswer(answer, ten ? GetBe16(cdb + 7) : cdb[4], data, dataLength);
}

}  // namespace cdrom
