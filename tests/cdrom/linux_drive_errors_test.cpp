// What a failed SG_IO means: the sense the program gets, how the drive
// layer takes it, and the line said the first time.
#include "cdrom/linux_drive_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using cdrom::Transport;

// The sense triple, the transport outcome, the host status and the message that one failure should
// give.
struct Expected {
  uint8_t key, asc, ascq;
  Transport transport;
  uint8_t hostStatus;
  std::string words;  // "" : nothing said
};

// Whatever went wrong, the result has to look like a CHECK CONDITION with current fixed-form
// sense, so that callers need only one way to read it. The last check ties the words to the
// trouble code: a failure has words exactly when its code is not kTroubleNone.
void ExpectFailure(const cdrom::DriverFailure& failure, const Expected& e) {
  EXPECT_EQ(cdrom::kStatusCheckCondition, failure.result.status);
  EXPECT_EQ(0x70, failure.result.sense[0]);
  EXPECT_EQ(e.key, cdrom::SenseKey(failure.result));
  EXPECT_EQ(e.asc, cdrom::SenseAsc(failure.result));
  EXPECT_EQ(e.ascq, cdrom::SenseAscq(failure.result));
  EXPECT_EQ(e.transport, failure.result.transport);
  EXPECT_EQ(e.hostStatus, failure.result.hostStatus);
  EXPECT_EQ(e.words, failure.words);
  EXPECT_EQ(e.words.empty(), failure.trouble == scsi::kTroubleNone);
}

// Only ENOMEDIUM says nothing, as an empty drive is an ordinary state. Too large a transfer
// (EINVAL, ENOMEM), an interruption and a lost drive each get a transport value of their own, and
// an errno outside these groups, such as EFAULT, counts as refused.
TEST(SgIoErrors, EachErrnoKeepsItsMeaning) {
  const struct {
    int error;
    Expected expected;
  } cases[] = {
      {ENOMEDIUM, {0x02, 0x3A, 0x00, Transport::Delivered, 0, ""}},
      {EPERM,
       {0x05, 0x20, 0x00, Transport::Refused, 0, "the system refused to send command BE (Operation not permitted)"}},
      {EINVAL,
       {0x05, 0x24, 0x00, Transport::TooLong, 0, "the system refused a transfer of 63504 bytes (Invalid argument)"}},
      {ENOMEM,
       {0x05, 0x24, 0x00, Transport::TooLong, 0,
        "the system refused a transfer of 63504 bytes (Cannot allocate memory)"}},
      {EINTR, {0x0B, 0x00, 0x00, Transport::Interrupted, 0, "command BE was interrupted (Interrupted system call)"}},
      {EAGAIN,
       {0x0B, 0x00, 0x00, Transport::Interrupted, 0, "command BE was interrupted (Resource temporarily unavailable)"}},
      {EIO, {0x04, 0x08, 0x00, Transport::Gone, 0x11, "the drive went away (Input/output error)"}},
      {ENODEV, {0x04, 0x08, 0x00, Transport::Gone, 0x11, "the drive went away (No such device)"}},
      {ENXIO, {0x04, 0x08, 0x00, Transport::Gone, 0x11, "the drive went away (No such device or address)"}},
      {EFAULT, {0x04, 0x00, 0x00, Transport::Refused, 0, "command BE failed (Bad address)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Every case uses the same command and size, which is why BE and 63504 turn up in the expected
    // words.
    ExpectFailure(cdrom::FailedSgIo(c.error, 0xBE, 63504), c.expected);
  }
}

// The first three numbers are the host, driver and SCSI status of a command that the ioctl itself
// accepted. A true return means failure was filled in.
TEST(SgIoErrors, HostSideFailures) {
  // Reused by all the calls below, so ASSERT_TRUE ends the test before an earlier call's result
  // could be checked by mistake.
  cdrom::DriverFailure failure;
  ASSERT_TRUE(cdrom::HostFailure(0x03, 0, 0, false, &failure));  // DID_TIME_OUT
  ExpectFailure(failure, {0x0B, 0x08, 0x01, Transport::Interrupted, 0x09, "the drive did not answer within 60 s"});
  ASSERT_TRUE(cdrom::HostFailure(0, 0x06, 0, false, &failure));  // DRIVER_TIMEOUT
  EXPECT_EQ(Transport::Interrupted, failure.result.transport);
  ASSERT_TRUE(cdrom::HostFailure(0x01, 0, 0, false, &failure));  // DID_NO_CONNECT
  ExpectFailure(failure, {0x04, 0x08, 0x00, Transport::Gone, 0x11, "the drive went away"});
  // A busy drive counts as interrupted but gives no words, unlike the timeout above.
  ASSERT_TRUE(cdrom::HostFailure(0, 0, 0x08, false, &failure));  // BUSY
  ExpectFailure(failure, {0x0B, 0x00, 0x00, Transport::Interrupted, 0, ""});
  ASSERT_TRUE(cdrom::HostFailure(0x08, 0, 0, false, &failure));  // DID_RESET
  EXPECT_EQ(Transport::Interrupted, failure.result.transport);
  // The drive's own CHECK CONDITION and sense stand.
  EXPECT_FALSE(cdrom::HostFailure(0, 0, 0x02, true, &failure));
  // A driver status that only announces sense is not a failure of its own.
  EXPECT_FALSE(cdrom::HostFailure(0, 0x08, 0x02, true, &failure));  // DRIVER_SENSE
}

}  // namespace
