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
  // (none, or more than 16) are refused with 05/20/00 and never sent.
  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) final {
    if (data == nullptr) {
      dataLength = 0;
    }
    if (cdb == nullptr || cdbLength == 0 || cdbLength > scsi::kLongestCdb) {
      return CheckCondition(scsi::kSenseIllegalRequest, scsi::kAscInvalidOperationCode, 0);
    }
    return Send(cdb, cdbLength, data, dataLength);
  }

 protected:
  // One command that passed the checks, to the system.
  virtual CommandResult Send(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) = 0;

 private:
  const size_t largestTransfer_;
};

}  // namespace cdrom
