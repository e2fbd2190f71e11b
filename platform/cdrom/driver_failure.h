// What a command that a real driver's system did not carry to the drive, or
// that the host side gave up on, means for the program: sense that fits
// (the program turns sense into words), how the drive layer should take it,
// and one line for the user the first time that kind of trouble happens.
#pragma once

#include "cdrom/drive.h"
#include "scsi/mmc.h"

#include <cstdint>
#include <string>

namespace cdrom {

struct DriverFailure {
  CommandResult result;
  scsi::Trouble trouble = scsi::kTroubleNone;  // told once each on standard error
  std::string words;  // the line for the user, without the device's name; "" when nothing is said
};

// A failure with CHECK CONDITION key/asc/ascq, carried by transport.
DriverFailure MakeFailure(Transport transport, uint8_t key, uint8_t asc, uint8_t ascq, scsi::Trouble trouble,
                          std::string words, uint8_t hostStatus = 0);

// The failure's result, with "CD drive NAME: WORDS" on standard error the
// first time *told meets its kind of trouble.
CommandResult Told(const DriverFailure& failure, const std::string& name, scsi::ToldOnce* told);

}  // namespace cdrom
