// The answers that a drive over a disc image gives alike, whoever sends the
// command: the virtual drive itself, and the kernel-drive test back end
// that puts one behind the Linux kernel's SCSI target.
#pragma once

#include "cdrom/drive.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cdrom {

CommandResult GoodAnswer(size_t transferred);
CommandResult NoDiscAnswer();          // 02/3A/00
CommandResult UnreadableDiscAnswer();  // 02/30/01, a disc of unknown format
CommandResult InvalidFieldAnswer();    // 05/24/00

// A good answer of answer's bytes, as many as fit in allocation (the
// command's allocation length) and in dataLength, copied into data.
CommandResult CopyAnswer(const std::vector<uint8_t>& answer, size_t allocation, uint8_t* data, size_t dataLength);

// What the capabilities page says of a drive.
struct Capabilities {
  bool c2Pointers = true;    // reports C2 error pointers with READ CD
  bool cddaCommands = true;  // reads CD-DA with READ CD
};

// MODE SENSE (6) or (10) of the capabilities page (2Ah, also for 3Fh, all
// pages), without a block descriptor, cut to the allocation length: the
// current or default values of a CD-ROM reader at 48x, with a tray it can
// lock and eject, reading Mode 2 forms 1 and 2, or the changeable values
// (none). Saved values are refused (05/39/00), any other page 05/24/00.
CommandResult ModeSenseAnswer(const uint8_t* cdb, size_t cdbLength, const Capabilities& capabilities, uint8_t* data,
                              size_t dataLength);

}  // namespace cdrom
