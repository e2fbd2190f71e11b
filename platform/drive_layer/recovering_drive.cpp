#include "recovering_drive.h"

#include "drive_condition.h"
#include "read_cd_shape.h"

#include <cstring>
#include <utility>

namespace drive_layer {
namespace {

using namespace scsi;

bool IsReadCd(const uint8_t* cdb, size_t cdbLength) { return cdbLength >= kReadCdLength && cdb[0] == kOpReadCd; }

}  // namespace

RecoveringDrive::RecoveringDrive(cdrom::Drive& drive, std::string name, Pacing pacing, Tell tell)
    : drive_(drive), name_(std::move(name)), pacing_(std::move(pacing)), tell_(std::move(tell)) {}

void RecoveringDrive::AwaitReady() { WaitUntilReady(drive_, pacing_, name_, tell_, &toldWaiting_); }

cdrom::CommandResult RecoveringDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  std::lock_guard<std::mutex> guard(commands_);
  if (cdb == nullptr || cdbLength == 0 || cdbLength > kLongestCdb) return drive_.Execute(cdb, cdbLength, data, dataLength);
  if (!readied_) {
    readied_ = true;
    AwaitReady();
  }
  uint8_t command[kLongestCdb];
  std::memcpy(command, cdb, cdbLength);
  if (IsReadCd(command, cdbLength) && cannotFilter_ && ExpectedSectorType(command) == kCddaSectorType)
    SetExpectedSectorType(command, kAnySectorType);
  return Repeat(command, cdbLength, data, dataLength);
}

cdrom::CommandResult RecoveringDrive::Repeat(uint8_t* command, size_t cdbLength, uint8_t* data, size_t dataLength) {
  const bool readCd = IsReadCd(command, cdbLength);
  int transientRepeats = 0;
  int mediumRepeats = 0;
  for (;;) {
    cdrom::CommandResult result = drive_.Execute(command, cdbLength, data, dataLength);
    if (result.status == cdrom::kStatusGood || command[0] == kOpTestUnitReady) return result;

    if (readCd && !cannotFilter_ && ExpectedSectorType(command) == kCddaSectorType && IsInvalidField(result)) {
      uint8_t anyType[kLongestCdb];
      std::memcpy(anyType, command, cdbLength);
      SetExpectedSectorType(anyType, kAnySectorType);
      cdrom::CommandResult second = drive_.Execute(anyType, cdbLength, data, dataLength);
      if (IsInvalidField(second)) return result;  // something else in the command is wrong
      cannotFilter_ = true;
      tell_("the drive " + name_ + " cannot pick out audio sectors: its audio is read as sectors of any type");
      std::memcpy(command, anyType, cdbLength);
      result = second;
      if (result.status == cdrom::kStatusGood) return result;
    }

    switch (ConditionOf(result)) {
      case Condition::NotReadyYet:
        if (transientRepeats++ == kTransientRepeats) return result;
        AwaitReady();
        break;
      case Condition::Transient:
        if (!readCd || transientRepeats++ == kTransientRepeats) return result;
        break;
      case Condition::MediumError:
        if (!readCd || TransferLength(command) != 1 || mediumRepeats++ == kMediumRepeats) return result;
        break;
      default:
        return result;
    }
  }
}

bool RecoveringDrive::ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) {
  std::lock_guard<std::mutex> guard(commands_);
  if (!readied_) {
    readied_ = true;
    AwaitReady();
  }
  return drive_.ReadTocMsf(toc, length, errorCode);
}

}  // namespace drive_layer
