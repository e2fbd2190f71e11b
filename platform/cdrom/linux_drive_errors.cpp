/*
 * Translates the two ways an SG_IO command can fail outside the drive into a DriverFailure.
 * FailedSgIo serves when the ioctl itself failed and works from errno; HostFailure serves when it
 * ran and works from the status fields. Neither touches a device or keeps state, so the result
 * depends on the arguments alone.
 */
#include "cdrom/linux_drive_errors.h"

#include "scsi/mmc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cdrom {
namespace {

using namespace scsi;

// The kernel's DID_ values for host_status, and its driver time-out.
constexpr unsigned kHostNoConnect = 0x01;
constexpr unsigned kHostTimedOut = 0x03;
constexpr unsigned kHostBadTarget = 0x04;
constexpr unsigned kDriverTimedOut = 0x06;

}  // namespace

DriverFailure FailedSgIo(int error, uint8_t opcode, size_t dataLength) {
  const std::string reason = std::string(" (") + std::strerror(error) + ")";
  char code[8];
  // Two hex digits and the end mark, so 0xBE becomes "BE" and fits easily.
  std::snprintf(code, sizeof code, "%02X", opcode);
  switch (error) {
    case ENOMEDIUM:
      // Passed on as Delivered, as if the drive had said it, with no trouble kind and no text: a
      // missing disc is an ordinary state.
      return MakeFailure(Transport::Delivered, kSenseNotReady, kAscMediumNotPresent, 0, kTroubleNone, "");
    case EPERM:
    case EACCES:
      return MakeFailure(Transport::Refused, kSenseIllegalRequest, kAscInvalidOperationCode, 0, kTroubleRefused,
                         std::string("the system refused to send command ") + code + reason);
    case EINVAL:
    case ENOMEM:
      // Both errors are taken to be about the transfer's size, so the text names the byte count
      // and not the command.
      return MakeFailure(Transport::TooLong, kSenseIllegalRequest, kAscInvalidFieldInCdb, 0, kTroubleTooLong,
                         "the system refused a transfer of " + std::to_string(dataLength) + " bytes" + reason);
    case EINTR:
    case EAGAIN:
      return MakeFailure(Transport::Interrupted, kSenseAbortedCommand, 0, 0, kTroubleInterrupted,
                         std::string("command ") + code + " was interrupted" + reason);
    case EIO:
    case ENODEV:
    case ENXIO:
      return MakeFailure(Transport::Gone, kSenseHardwareError, kAscCommunicationFailure, 0, kTroubleGone,
                         "the drive went away" + reason, kAspiSelectionTimedOut);
    default:
      return MakeFailure(Transport::Refused, kSenseHardwareError, 0, 0, kTroubleOther,
                         std::string("command ") + code + " failed" + reason);
  }
}

// The order of the tests matters: time-out and lost drive win even if sense bytes are present,
// then sense wins over any other host status. *failure is left alone when the result is false.
bool HostFailure(unsigned hostStatus, unsigned driverStatus, uint8_t scsiStatus, bool haveSense,
                 DriverFailure* failure) {
  // Only the low four bits of the driver status carry the code, so 0x26 still counts as the
  // time-out 0x06.
  if (hostStatus == kHostTimedOut || (driverStatus & 0x0F) == kDriverTimedOut) {
    *failure =
        MakeFailure(Transport::Interrupted, kSenseAbortedCommand, kAscCommunicationFailure, kAscqCommunicationTimeOut,
                    kTroubleTimedOut, "the drive did not answer within " + std::to_string(kSgIoTimeoutMs / 1000) + " s",
                    kAspiHostTimedOut);
    return true;
  }
  if (hostStatus == kHostNoConnect || hostStatus == kHostBadTarget) {
    *failure = MakeFailure(Transport::Gone, kSenseHardwareError, kAscCommunicationFailure, 0, kTroubleGone,
                           "the drive went away", kAspiSelectionTimedOut);
    return true;
  }
  // The drive has spoken for itself, so the caller should read the sense. This holds even with a
  // nonzero host status, and must precede the next test, which would hide the sense behind a
  // retry.
  if (scsiStatus == kStatusCheckCondition || haveSense) {
    return false;
  }
  if (scsiStatus == kStatusBusy || scsiStatus == kStatusTaskSetFull || hostStatus != 0) {
    // Busy, or the host adapter gave up on the way (a reset, a retry it
    // asks for): worth another try, and nothing to tell.
    *failure = MakeFailure(Transport::Interrupted, kSenseAbortedCommand, 0, 0, kTroubleNone, "");
    return true;
  }
  // Reached with host status 0, no sense and a status that is neither a check condition nor busy
  // nor task set full; the caller decides what it means.
  return false;
}

}  // namespace cdrom
