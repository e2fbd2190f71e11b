// A drive as a good driver presents it: it waits for the drive to become
// ready before the first command and whenever the drive reports a change
// (unit attention, becoming ready), sends again what failed for a reason
// that passes (aborted, interrupted, a medium error read once more), and
// learns that a drive which refuses CD-DA-typed reads cannot filter by
// sector type. Everything else, and what does not pass, is handed on as the
// drive answered it. One command at a time reaches the drive.
#pragma once

#include "readiness.h"

#include "cdrom/drive.h"

#include <mutex>
#include <string>

namespace drive_layer {

// How often a failure is sent again before it is handed on.
constexpr int kTransientRepeats = 5;  // aborted, interrupted, unit attention, becoming ready
constexpr int kMediumRepeats = 3;     // medium error, of a one-sector READ CD

class RecoveringDrive : public cdrom::Drive {
 public:
  // drive must outlive this; name is how the user knows the drive.
  RecoveringDrive(cdrom::Drive& drive, std::string name, Pacing pacing, Tell tell);

  // The drive's answer, after the waits and repeats above. NOT READY with
  // no medium (02/3A) is handed on at once and nothing is said for it.
  // A MEDIUM ERROR is repeated only for a READ CD of one sector: a longer
  // one is read again sector by sector by whoever sent it. 05/24/00 to a
  // READ CD that expects CD-DA is sent again with any sector type; when that
  // one is not refused the same way, the drive cannot filter, and its
  // CD-DA reads are sent with any sector type from then on.
  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  // The drive's table, once the drive is ready (the wait above, before the
  // first command of either kind).
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override;
  size_t LargestTransfer() const override { return drive_.LargestTransfer(); }

 private:
  cdrom::CommandResult Repeat(uint8_t* command, size_t cdbLength, uint8_t* data, size_t dataLength);
  void AwaitReady();

  cdrom::Drive& drive_;
  const std::string name_;
  const Pacing pacing_;
  const Tell tell_;

  std::mutex commands_;  // one command, with its waits and repeats, at a time
  bool readied_ = false;
  bool toldWaiting_ = false;
  bool cannotFilter_ = false;
};

}  // namespace drive_layer
