// What an SG_IO command that did not reach the drive, or that the host side
// gave up on, means for the program: sense that fits (the program turns
// sense into words), how the drive layer should take it, and one line for
// the user the first time it happens.
#pragma once

#include "cdrom/driver_failure.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace cdrom {

constexpr unsigned kSgIoTimeoutMs = 60000;

// The SG_IO ioctl failed with errno error, for a command with operation
// code opcode moving dataLength bytes:
//   ENOMEDIUM          02/3A/00, said by the program ("no disc in the drive")
//   EPERM, EACCES      05/20/00, the system refused to send the command
//   EINVAL, ENOMEM     05/24/00, a transfer longer than the system takes
//   EINTR, EAGAIN      0B/00/00, interrupted: worth sending again
//   EIO, ENODEV, ENXIO 04/08/00, the drive went away
//   anything else      04/00/00
DriverFailure FailedSgIo(int error, uint8_t opcode, size_t dataLength);

// The ioctl ran; hostStatus and driverStatus are SG_IO's host_status and
// driver_status, scsiStatus the command's status byte. true when the host
// side failed the command (*failure then says how: timed out, the drive
// gone, busy or reset on the way); false when the status and sense are the
// drive's own answer.
bool HostFailure(unsigned hostStatus, unsigned driverStatus, uint8_t scsiStatus, bool haveSense,
                 DriverFailure* failure);

}  // namespace cdrom
