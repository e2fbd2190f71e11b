// One CD drive as the rest of the platform layer sees it: a virtual drive
// that answers from a disc image, or a real drive behind the Linux kernel.
// Both answer SCSI multimedia commands the way a drive does, so the ASPI
// module and the drive calls do not care which one they talk to. A drive
// may be called from more than one thread (the ASPI module reads ahead on
// a thread of its own), but the module sends it one command at a time.
#pragma once

#include "scsi/status.h"

#include <cstddef>
#include <cstdint>

namespace cdrom {

// The status and sense bytes of a result are the SCSI vocabulary's.
using scsi::kSenseLength;
using scsi::kStatusCheckCondition;
using scsi::kStatusGood;

// The size of the table that ReadTocMsf fills, and the Windows error codes
// that it reports.
constexpr size_t kTocMsfSize = 804;
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorUnrecognizedMedia = 1785;
constexpr uint32_t kErrorIoDevice = 1117;

// ASPI host adapter statuses that a failed transport carries.
constexpr uint8_t kAspiHostTimedOut = 0x09;
constexpr uint8_t kAspiSelectionTimedOut = 0x11;

// How a command reached the drive. Anything but Delivered is a failure of
// the way there, not the drive's own answer; the result then still carries
// a CHECK CONDITION with sense that fits it, so a caller that only reads
// sense learns what happened.
enum class Transport : uint8_t {
  Delivered,    // the drive answered: status and sense are its own
  Interrupted,  // may pass if sent again: interrupted, busy, timed out
  TooLong,      // the system takes no transfer this long: ask for less
  Refused,      // the system refused to send the command at all
  Gone,         // the drive is no longer there
};

// The outcome of one command: the SCSI status, fixed-form sense data
// (response code 0x70) when the status is CHECK CONDITION, and how many
// bytes of the data-in buffer the drive filled (as far as anyone can tell:
// some transports report a full buffer whatever arrived).
struct CommandResult {
  uint8_t status = kStatusGood;
  uint8_t sense[kSenseLength] = {};
  size_t transferred = 0;
  Transport transport = Transport::Delivered;
  uint8_t hostStatus = 0;  // an ASPI host adapter status for a failed transport (0x09 timed out ...), else 0
};

// A CHECK CONDITION with fixed-form sense: key, additional sense code and
// its qualifier (for example 0x05/0x64/0x00 for a wrong sector type).
CommandResult CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq);

// The CHECK CONDITION of sense that a drive wrote (written bytes of it):
// in fixed form whichever form it came in; ABORTED COMMAND (0B/00/00) when
// the bytes are no sense data at all.
CommandResult DriveSense(const uint8_t* sense, size_t written);

// Sense key, ASC and ASCQ of a result (all 0 for a good status).
uint8_t SenseKey(const CommandResult& result);
uint8_t SenseAsc(const CommandResult& result);
uint8_t SenseAscq(const CommandResult& result);

class Drive {
 public:
  virtual ~Drive() = default;

  // Runs one command that moves data from the drive (or none): cdb holds
  // cdbLength command bytes, data has room for dataLength bytes. The drive
  // never writes past dataLength, whatever the command asks for.
  virtual CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) = 0;

  // Runs one command that moves data to the drive (MODE SELECT): the
  // drive takes dataLength bytes from data. A drive that has no way to
  // send data refuses the command as one it does not know (05/20/00).
  virtual CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength);

  // The table of contents as Windows' IOCTL_CDROM_READ_TOC gives it: the
  // READ TOC format-0 layout (at most 804 bytes, as much as fits in toc),
  // every address as 0, minute, second, frame in binary with the 150-frame
  // offset, the lead-out (track 0xAA) included. false: no disc, or the drive
  // refused; *errorCode then holds a Windows error code (21 not ready ...).
  virtual bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) = 0;

  // The most bytes one command may move, or 0 when the drive sets no limit
  // of its own (a caller then keeps to a size every drive takes).
  virtual size_t LargestTransfer() const { return 0; }

  // true when Execute would answer this command from what the drive's
  // layers already hold in memory, without waiting for the drive.
  virtual bool AnswersFromMemory(const uint8_t* cdb, size_t cdbLength, size_t dataLength) {
    (void)cdb;
    (void)cdbLength;
    (void)dataLength;
    return false;
  }
};

}  // namespace cdrom
