// What the Windows SCSI pass-through's answers mean for the program: a
// request the system did not carry out (a Windows error code where a drive
// would have said it in sense bytes), and the status a drive answered with.
// Plain functions of numbers, so that every build compiles and tests them.
#pragma once

#include "cdrom/driver_failure.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace cdrom {

// The Windows error codes that the mapping tells apart (winerror.h's
// numbers; spti_drive_win32.cpp checks them against the system's).
namespace windows_error {
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kOutOfMemory = 14;
constexpr uint32_t kBadUnit = 20;
constexpr uint32_t kNotReady = 21;
constexpr uint32_t kDevNotExist = 55;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kSemTimeout = 121;
constexpr uint32_t kInsufficientBuffer = 122;
constexpr uint32_t kBusy = 170;
constexpr uint32_t kOperationAborted = 995;
constexpr uint32_t kDeviceNotConnected = 1167;
constexpr uint32_t kTimeout = 1460;
constexpr uint32_t kInvalidUserBuffer = 1784;
}  // namespace windows_error

constexpr unsigned kPassThroughTimeoutSeconds = 60;

// IOCTL_SCSI_PASS_THROUGH_DIRECT failed with error for a command with
// operation code opcode moving dataLength bytes; reason is the system's
// words for error ("access denied" ...):
//   not ready                          02/3A/00, said by the program ("no disc in the drive")
//   access denied                      05/20/00, the system refused to send the command
//   invalid parameter, no memory,
//   a buffer too small or unfit        05/24/00, a transfer longer than the system takes
//   semaphore time-out, time-out       0B/08/01, host status 09: the drive did not answer
//   busy, operation aborted            0B/00/00, interrupted: worth sending again
//   file not found, bad handle or unit,
//   no such device, not connected      04/08/00, host status 11: the drive went away
//   anything else                      04/00/00
DriverFailure FailedPassThrough(uint32_t error, uint8_t opcode, size_t dataLength, const std::string& reason);

// The request ran and the drive answered with status and senseLength
// bytes of sense: good; its sense in fixed form (a CHECK CONDITION, or
// another status with sense); BUSY or TASK SET FULL as interrupted
// (0B/00/00, worth another try); any other status as ABORTED COMMAND.
CommandResult PassThroughAnswer(uint8_t status, const uint8_t* sense, size_t senseLength);

}  // namespace cdrom
