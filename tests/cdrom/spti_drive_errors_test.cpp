// What the Windows pass-through's failures and statuses mean: the sense the
// program gets, how the drive layer takes it, and the line said the first
// time.
#include "cdrom/spti_drive_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cdrom::Transport;
namespace e = cdrom::windows_error;

// Runs two tables of cases through the translation from what Windows reports to what the program
// reads. The first gives FailedPassThrough an error number, for a request that the system itself
// failed; the second gives PassThroughAnswer a SCSI status, with or without sense bytes. Both
// yield a CommandResult whose status, sense and Transport must agree, so a caller reads one form
// whoever failed. The first also yields the scsi::Trouble and the words for the user.
TEST(PassThroughErrors, EachErrorKeepsItsMeaning) {
  const struct {
    uint32_t error;
    const char* sense;
    Transport transport;
    // Zero except in two groups of cases: 0x09 with the timeouts and 0x11 with a drive that is
    // gone.
    uint8_t hostStatus;
    scsi::Trouble trouble;
    std::string words;  // "": nothing said
  } cases[] = {
      {e::kNotReady, "02/3A/00", Transport::Delivered, 0, scsi::kTroubleNone, ""},
      {e::kAccessDenied, "05/20/00", Transport::Refused, 0, scsi::kTroubleRefused,
       "the system refused to send command BE (why)"},
      {e::kInvalidParameter, "05/24/00", Transport::TooLong, 0, scsi::kTroubleTooLong,
       "the system refused a transfer of 63504 bytes (why)"},
      {e::kNotEnoughMemory, "05/24/00", Transport::TooLong, 0, scsi::kTroubleTooLong,
       "the system refused a transfer of 63504 bytes (why)"},
      {e::kOutOfMemory, "05/24/00", Transport::TooLong, 0, scsi::kTroubleTooLong,
       "the system refused a transfer of 63504 bytes (why)"},
      {e::kInsufficientBuffer, "05/24/00", Transport::TooLong, 0, scsi::kTroubleTooLong,
       "the system refused a transfer of 63504 bytes (why)"},
      {e::kInvalidUserBuffer, "05/24/00", Transport::TooLong, 0, scsi::kTroubleTooLong,
       "the system refused a transfer of 63504 bytes (why)"},
      {e::kSemTimeout, "0B/08/01", Transport::Interrupted, 0x09, scsi::kTroubleTimedOut,
       "the drive did not answer within 60 s"},
      {e::kTimeout, "0B/08/01", Transport::Interrupted, 0x09, scsi::kTroubleTimedOut,
       "the drive did not answer within 60 s"},
      {e::kBusy, "0B/00/00", Transport::Interrupted, 0, scsi::kTroubleInterrupted, "command BE was interrupted (why)"},
      {e::kOperationAborted, "0B/00/00", Transport::Interrupted, 0, scsi::kTroubleInterrupted,
       "command BE was interrupted (why)"},
      {e::kFileNotFound, "04/08/00", Transport::Gone, 0x11, scsi::kTroubleGone, "the drive went away (why)"},
      {e::kInvalidHandle, "04/08/00", Transport::Gone, 0x11, scsi::kTroubleGone, "the drive went away (why)"},
      {e::kBadUnit, "04/08/00", Transport::Gone, 0x11, scsi::kTroubleGone, "the drive went away (why)"},
      {e::kDevNotExist, "04/08/00", Transport::Gone, 0x11, scsi::kTroubleGone, "the drive went away (why)"},
      {e::kDeviceNotConnected, "04/08/00", Transport::Gone, 0x11, scsi::kTroubleGone, "the drive went away (why)"},
      {31, "04/00/00", Transport::Refused, 0, scsi::kTroubleOther, "command BE failed (why)"},
  };
  // Not ready is the one error here that passes for the drive's own answer: Delivered, no trouble,
  // no words. The bare 31 stands for errors without a meaning of their own, which end as 04/00/00.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The same command, length and reason serve all cases, so the expected words can quote them:
    // BE in hexadecimal, 63504 (27 sectors of 2352 bytes) and the text in brackets.
    const cdrom::DriverFailure failure = cdrom::FailedPassThrough(c.error, 0xBE, 63504, "why");
    char sense[16];
    std::snprintf(sense, sizeof sense, "%02X/%02X/%02X", cdrom::SenseKey(failure.result),
                  cdrom::SenseAsc(failure.result), cdrom::SenseAscq(failure.result));
    EXPECT_EQ(cdrom::kStatusCheckCondition, failure.result.status);
    EXPECT_EQ(0x70, failure.result.sense[0]);
    EXPECT_EQ(std::string(c.sense), sense);
    EXPECT_EQ(c.transport, failure.result.transport);
    EXPECT_EQ(c.hostStatus, failure.result.hostStatus);
    EXPECT_EQ(c.trouble, failure.trouble);
    EXPECT_EQ(c.words, failure.words);
  }
}

// Sense that came with the status wins: 0x18 alone gives 0B/00/00, but 03/11/05 with the
// descriptor bytes.
TEST(PassThroughErrors, TheDrivesStatus) {
  // Descriptor form (0x72) holds key, ASC and ASCQ in bytes 1 to 3. The fixed form has them in
  // bytes 2, 12 and 13, so reading this one as fixed would miss them.
  const uint8_t descriptor[] = {0x72, 0x03, 0x11, 0x05, 0, 0, 0, 0};
  const struct {
    const char* what;
    uint8_t status;
    const uint8_t* sense;
    size_t senseLength;
    uint8_t key, asc, ascq;
    Transport transport;
  } cases[] = {
      {"good", 0x00, nullptr, 0, 0, 0, 0, Transport::Delivered},
      {"check condition with sense in descriptor form", 0x02, descriptor, sizeof descriptor, 0x03, 0x11, 0x05,
       Transport::Delivered},
      {"check condition without sense", 0x02, nullptr, 0, 0x0B, 0, 0, Transport::Delivered},
      {"busy", 0x08, nullptr, 0, 0x0B, 0, 0, Transport::Interrupted},
      {"task set full", 0x28, nullptr, 0, 0x0B, 0, 0, Transport::Interrupted},
      {"reservation conflict", 0x18, nullptr, 0, 0x0B, 0, 0, Transport::Delivered},
      {"another status, with sense", 0x18, descriptor, sizeof descriptor, 0x03, 0x11, 0x05, Transport::Delivered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cdrom::CommandResult result = cdrom::PassThroughAnswer(c.status, c.sense, c.senseLength);
    // A status other than 0 reaches the caller as CHECK CONDITION, so busy (0x08) is found by
    // looking at the sense and Transport, not at the status.
    EXPECT_EQ(c.status == 0 ? cdrom::kStatusGood : cdrom::kStatusCheckCondition, result.status);
    EXPECT_EQ(c.key, cdrom::SenseKey(result));
    EXPECT_EQ(c.asc, cdrom::SenseAsc(result));
    EXPECT_EQ(c.ascq, cdrom::SenseAscq(result));
    EXPECT_EQ(c.transport, result.transport);
  }
}

}  // namespace
