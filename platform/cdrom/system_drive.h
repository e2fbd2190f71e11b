// What the drives behind a system's own interface (Linux SG_IO, the Windows
// SCSI pass-through) share: the command checks made before anything is
// handed to the system, and the transfer limit that the system gave.
#pragma once

#include "cdrom/drive.h"

#include <cstddef>
#include <cstdint>

namespace cdrom {

class SystemDrive : public Drive {
 public:
  // largestTransfer: the most one command may move, 0 when the system does
  // not say.
  explicit SystemDrive(size_t largestTransfer) : largestTransfer_(largestTransfer) {}

  size_t LargestTransfer() const final { return largestTransfer_; }

  // No data buffer means no data moves; command bytes that no drive takes
  // (none, or more than 16) are refused with 05/20/00 and never sent. The
  // same holds for data to the drive (ExecuteOut).
  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) final {
    if (!Sendable(cdb, cdbLength)) {
      return NotSendable();
    }
    return Send(cdb, cdbLength, data, data ? dataLength : 0);
  }

  CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) final {
    if (!Sendable(cdb, cdbLength)) {
      return NotSendable();
    }
    return SendOut(cdb, cdbLength, data, data ? dataLength : 0);
  }

 protected:
  // One command that passed the checks, to the system: its data from the
  // drive (Send) or to it (SendOut).
  virtual CommandResult Send(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) = 0;
  virtual CommandResult SendOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) = 0;

 private:
  static bool Sendable(const uint8_t* cdb, size_t cdbLength) {
    return cdb != nullptr && cdbLength != 0 && cdbLength <= scsi::kLongestCdb;
  }
  static CommandResult NotSendable() {
    return CheckCondition(scsi::kSenseIllegalRequest, scsi::kAscInvalidOperationCode, 0);
  }

  const size_t largestTransfer_;
};

}  // namespace cdrom
