/*
 * Decides per command whether a fault replaces its answer: Start arms both faults, then Intercept
 * reports the attention first and not-ready afterwards.
 */
#include "fault_plan.h"

#include "scsi/mmc.h"

namespace tcmu_drive {
namespace {

using namespace scsi;

bool RunsInAnyState(uint8_t opcode) {
  switch (opcode) {
    case kOpRequestSense:
    case kOpInquiry:
    case kOpGetConfiguration:
    case kOpGetEventStatus:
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
  // Exempt opcodes return before the attention is touched, so an INQUIRY leaves it pending.
  if (!started_ || RunsInAnyState(opcode)) {
    return false;
  }
  if (attentionPending_) {
    attentionPending_ = false;
    *failure = cdrom::CheckCondition(kSenseUnitAttention, kAscMediumMayHaveChanged, 0);
    return true;
  }
  // With notReady at 500 ms, a command 499 ms after Start fails; one at 500 runs.
  if (now < readyAt_) {
    *failure = cdrom::CheckCondition(kSenseNotReady, kAscNotReady, kAscqBecomingReady);
    return true;
  }
  return false;
}

}  // namespace tcmu_drive
