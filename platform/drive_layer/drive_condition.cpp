#include "drive_condition.h"

#include "scsi/mmc.h"

namespace drive_layer {

using namespace scsi;

Condition ConditionOf(const cdrom::CommandResult& result) {
  if (result.status == cdrom::kStatusGood) {
    return Condition::Good;
  }
  switch (result.transport) {
    case cdrom::Transport::Delivered:
      break;
    case cdrom::Transport::Interrupted:
      return Condition::Transient;
    default:
      return Condition::Final;
  }
  const uint8_t key = cdrom::SenseKey(result);
  const uint8_t asc = cdrom::SenseAsc(result);
  const uint8_t ascq = cdrom::SenseAscq(result);
  if (key == kSenseNotReady && asc == kAscMediumNotPresent) {
    return Condition::NoDisc;
  }
  // Not ready, cause not reported (00), becoming ready (01), or an operation
  // in progress (07): each passes by itself. Other reasons (a start command
  // needed, manual intervention) do not, and are final.
  if (key == kSenseNotReady && asc == kAscNotReady &&
      (ascq == kAscqCauseNotReported || ascq == kAscqBecomingReady || ascq == kAscqOperationInProgress)) {
    return Condition::NotReadyYet;
  }
  if (key == kSenseUnitAttention) {
    return Condition::NotReadyYet;
  }
  if (key == kSenseAbortedCommand) {
    return Condition::Transient;
  }
  if (key == kSenseMediumError) {
    return Condition::MediumError;
  }
  return Condition::Final;
}

bool IsInvalidField(const cdrom::CommandResult& result) {
  return result.status != cdrom::kStatusGood && cdrom::SenseKey(result) == kSenseIllegalRequest &&
         cdrom::SenseAsc(result) == kAscInvalidFieldInCdb && cdrom::SenseAscq(result) == 0;
}

}  // namespace drive_layer
