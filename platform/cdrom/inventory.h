// The CD drives of this machine, built once per process.
//
// With VIRTUAL_CDROMS set, exactly the drives it lists exist, in its order:
// a list of disc images (.cue or .iso) and the word "empty", separated by
// ':' (';' on Windows, where paths hold drive letters). Element k is ASPI
// host adapter k / 8, target k % 8, LUN 0, letter D + k. Empty elements are
// skipped, so a set but empty list means no drives. An image that cannot
// be read is reported once on standard error and its drive answers as one
// without a disc. VIRTUAL_CDROM_TIMING=CMD_US,SPEED makes these drives take
// a real drive's time (virtual_drive_timing.h); a bad value is reported
// once on standard error and they take none.
//
// Without it, the real drives exist in device order (on Linux /dev/sr*),
// each on its own host adapter from 0 with the kernel's target and LUN,
// letters from D on. A drive that cannot be opened is passed over with one
// line on standard error that says why.
#pragma once

#include "cdrom/inventory_build.h"

#include <vector>

namespace cdrom {

// Every drive, in inventory order.
const std::vector<DriveSlot>& Drives();

// The drive at an ASPI address, or nullptr.
Drive* DriveAtAddress(uint8_t hostAdapter, uint8_t target, uint8_t lun);

// The drive with a letter (upper case), or nullptr.
Drive* DriveWithLetter(char letter);

}  // namespace cdrom
