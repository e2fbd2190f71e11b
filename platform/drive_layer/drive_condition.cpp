#include "drive_condition.h"

#include "cdrom/scsi_bytes.h"

namespace drive_layer {
namespace {

constexpr uint8_t kSenseUnitAttention = 0x06;
constexpr uint8_t kSenseAbortedCommand = 0x0B;
constexpr uint8_t kAscNotReady = 0x04;

}  // namespace

Condition ConditionOf(const cdrom::CommandResult& result) {
  if (result.status == cdrom::kStatusGood) return Condition::Good;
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
  if (key == cdrom::kSenseNotReady && asc == cdrom::kAscMediumNotPresent) return Condition::NoDisc;
  // Not ready, cause not reported (00), becoming ready (01), or an operation
  // in progress (07): each passes by itself. Other reasons (a start command
  // needed, manual intervention) do not, and are final.
  if (key == cdrom::kSenseNotReady && asc == kAscNotReady && (ascq == 0x00 || ascq == 0x01 || ascq == 0x07))
    return Condition::NotReadyYet;
  if (key == kSenseUnitAttention) return Condition::NotReadyYet;
  if (key == kSenseAbortedCommand) return Condition::Transient;
  if (key == cdrom::kSenseMediumError) return Condition::MediumError;
  return Condition::Final;
}

bool IsInvalidField(const cdrom::CommandResult& result) {
  return result.status != cdrom::kStatusGood && cdrom::SenseKey(result) == cdrom::kSenseIllegalRequest &&
         cdrom::SenseAsc(result) == cdrom::kAscInvalidFieldInCdb && cdrom::SenseAscq(result) == 0;
}

}  // namespace drive_layer
