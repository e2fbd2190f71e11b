// What a failed command says about the drive, for deciding whether to wait
// for it, send the command again or hand the failure on.
#pragma once

#include "cdrom/drive.h"

namespace drive_layer {

enum class Condition {
  Good,
  NoDisc,       // NOT READY, medium not present (02/3A): final
  NotReadyYet,  // UNIT ATTENTION (06/xx: disc changed, reset) or NOT READY becoming ready (02/04/01 ...)
  Transient,    // ABORTED COMMAND (0B), or a transport failure that may pass
  MediumError,  // MEDIUM ERROR (03)
  Final,        // anything else: the drive's answer stands
};

Condition ConditionOf(const cdrom::CommandResult& result);

// True for 05/24/00, invalid field in the command bytes.
bool IsInvalidField(const cdrom::CommandResult& result);

}  // namespace drive_layer
