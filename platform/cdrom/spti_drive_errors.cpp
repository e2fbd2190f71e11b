/*
 * Turns the outcome of a Windows pass-through request into what the drive layer understands.
 * FailedPassThrough handles requests that the system did not carry out, PassThroughAnswer those
 * that a drive answered with a status byte. Both work on plain numbers and need no Windows header;
 * the system's wording of an error comes in as reason.
 */
#include "cdrom/spti_drive_errors.h"

#include <cstdio>

namespace cdrom {

using namespace scsi;

DriverFailure FailedPassThrough(uint32_t error, uint8_t opcode, size_t dataLength, const std::string& reason) {
  const std::string because = " (" + reason + ")";
  char code[8];
  std::snprintf(code, sizeof code, "%02X", opcode);
  namespace e = windows_error;
  switch (error) {
    case e::kNotReady:
      // An empty drive is reported as the drive's own not-ready answer, without a line for the
      // user.
      return MakeFailure(Transport::Delivered, kSenseNotReady, kAscMediumNotPresent, 0, kTroubleNone, "");
    case e::kAccessDenied:
      return MakeFailure(Transport::Refused, kSenseIllegalRequest, kAscInvalidOperationCode, 0, kTroubleRefused,
                         std::string("the system refused to send command ") + code + because);
    case e::kInvalidParameter:
    case e::kNotEnoughMemory:
    case e::kOutOfMemory:
    case e::kInsufficientBuffer:
    case e::kInvalidUserBuffer:
      // All five codes are read as a transfer that was too large, so the text gives the byte
      // count. SptiDrive also sends its own failed buffer allocation this way, as not enough
      // memory.
      return MakeFailure(Transport::TooLong, kSenseIllegalRequest, kAscInvalidFieldInCdb, 0, kTroubleTooLong,
                         "the system refused a transfer of " + std::to_string(dataLength) + " bytes" + because);
    case e::kSemTimeout:
    case e::kTimeout:
      // Unlike the interrupted case below, this one carries the time-out sense and an ASPI host
      // status.
      return MakeFailure(Transport::Interrupted, kSenseAbortedCommand, kAscCommunicationFailure,
                         kAscqCommunicationTimeOut, kTroubleTimedOut,
                         "the drive did not answer within " + std::to_string(kPassThroughTimeoutSeconds) + " s",
                         kAspiHostTimedOut);
    case e::kBusy:
    case e::kOperationAborted:
      return MakeFailure(Transport::Interrupted, kSenseAbortedCommand, 0, 0, kTroubleInterrupted,
                         std::string("command ") + code + " was interrupted" + because);
    case e::kFileNotFound:
    case e::kInvalidHandle:
    case e::kBadUnit:
    case e::kDevNotExist:
    case e::kDeviceNotConnected:
      return MakeFailure(Transport::Gone, kSenseHardwareError, kAscCommunicationFailure, 0, kTroubleGone,
                         "the drive went away" + because, kAspiSelectionTimedOut);
    default:
      return MakeFailure(Transport::Refused, kSenseHardwareError, 0, 0, kTroubleOther,
                         std::string("command ") + code + " failed" + because);
  }
}

CommandResult PassThroughAnswer(uint8_t status, const uint8_t* sense, size_t senseLength) {
  // GOOD is tested first, so any sense bytes that come along with it are ignored.
  if (status == kStatusGood) {
    return CommandResult{};
  }
  // Sense counts under any other status too, not just a check condition, as it says more than the
  // status byte does.
  if (status == kStatusCheckCondition || senseLength > 0) {
    return DriveSense(sense, senseLength);
  }
  CommandResult result = CheckCondition(kSenseAbortedCommand, 0, 0);
  // Sense and transport are set apart: busy and task set full keep the ABORTED COMMAND sense but
  // are marked Interrupted, which invites another try. A reservation conflict, for one, keeps the
  // transport that CheckCondition gave.
  if (status == kStatusBusy || status == kStatusTaskSetFull) {
    result.transport = Transport::Interrupted;
  }
  return result;
}

}  // namespace cdrom
