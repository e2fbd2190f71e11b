// The layer next to the drive that makes every read whole or a failure.
//
// A drive, or the bridge in front of it (USB bridges do this), may end a
// read with a good status having moved fewer bytes than the command asked
// for: the system's count says so (SG_IO's residual, the pass-through's
// DataTransferLength). The sectors that arrived whole are kept and the rest
// is read again in pieces no larger than what last arrived whole, down to
// one sector; a sector that still comes back short is a read error
// (0B/4B/00, data phase error, with the host status for a data underrun),
// never a tail of zeros taken for data. One line says so the first time.
//
// A recovered error (sense key 1) says the drive mended the data with its
// own retries or correction: the command is taken as good, its data kept,
// and one line says so the first time.
#pragma once

#include "readiness.h"

#include "cdrom/drive.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace drive_layer {

class WholeTransfers : public cdrom::Drive {
 public:
  // drive must outlive this; name is how the user knows the drive.
  WholeTransfers(cdrom::Drive& drive, std::string name, Tell tell);

  // The drive's answer; for READ CD, READ (10) and READ (12), whole as
  // above. Other commands (READ TOC, INQUIRY ...) may answer with fewer
  // bytes than their allocation, as they are meant to.
  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  cdrom::CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                  size_t dataLength) override {
    return drive_.ExecuteOut(cdb, cdbLength, data, dataLength);
  }
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override {
    return drive_.ReadTocMsf(toc, length, errorCode);
  }
  size_t LargestTransfer() const override { return drive_.LargestTransfer(); }

 private:
  // The drive's answer with a recovered error taken as good.
  cdrom::CommandResult Send(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength);
  // Reads sectors [from, end) of the read in cdb again into data, in pieces
  // of at most piece sectors of sectorBytes each.
  cdrom::CommandResult ReadRest(const uint8_t* cdb, size_t cdbLength, uint32_t from, uint32_t end, uint32_t piece,
                                size_t sectorBytes, uint8_t* data);

  cdrom::Drive& drive_;
  const std::string name_;
  const Tell tell_;
  bool toldShort_ = false;
  bool toldRecovered_ = false;
};

}  // namespace drive_layer
