#include "fault_plan.h"

#include "cdrom/scsi_bytes.h"

namespace tcmu_drive {
namespace {

constexpr uint8_t kSenseUnitAttention = 0x06;
constexpr uint8_t kAscMediumMayHaveChanged = 0x28;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscqBecomingReady = 0x01;

bool RunsInAnyState(uint8_t opcode) {
  switch (opcode) {
    case 0x03:  // REQUEST SENSE
    case 0x12:  // INQUIRY
    case 0x46:  // GET CONFIGURATION
    case 0x4A:  // GET EVENT STATUS NOTIFICATION
      return true;
    default:
      return false;
  }
}

}  // namespace

void FaultPlan::Start(Clock::time_point now) {
  started_ = true;
  attentionPending_ = options_.unitAttention;
  readyAt_ = now + options_.notReady;
}

bool FaultPlan::Intercept(uint8_t opcode, Clock::time_point now, cdrom::CommandResult* failure) {
  if (!started_ || RunsInAnyState(opcode)) return false;
  if (attentionPending_) {
    attentionPending_ = false;
    *failure = cdrom::CheckCondition(kSenseUnitAttention, kAscMediumMayHaveChanged, 0);
    return true;
  }
  if (now < readyAt_) {
    *failure = cdrom::CheckCondition(cdrom::kSenseNotReady, kAscNotReady, kAscqBecomingReady);
    return true;
  }
  return false;
}

}  // namespace tcmu_drive
