// The layer that the ASPI manager puts over every drive it serves, real or
// virtual: reads made whole or failed next to the drive, then readiness and
// repeats of transient failures, READ CD served by older commands for a
// drive without it, audio turned round for a drive that hands it over
// big-endian, the gaps between sessions kept out of every read above them,
// read-ahead of one-sector reads on top, its blocks ending where a session
// ends.
#pragma once

#include "audio_byte_order.h"
#include "disc_sessions.h"
#include "legacy_read.h"
#include "read_ahead_drive.h"
#include "recovering_drive.h"
#include "whole_transfers.h"

#include "cdrom/drive.h"

#include <memory>
#include <string>

namespace drive_layer {

struct LayerOptions {
  bool readAhead = true;
  Pacing pacing = DrivePacing();
  Tell tell;  // empty: lines go to standard error as "wnaspi32: ...\n"
};

class ServedDrive : public cdrom::Drive {
 public:
  // drive must outlive this; name is how the user knows it (a device node,
  // an image's path).
  ServedDrive(cdrom::Drive& drive, const std::string& name, LayerOptions options);

  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override {
    return top_->Execute(cdb, cdbLength, data, dataLength);
  }
  cdrom::CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                  size_t dataLength) override {
    return top_->ExecuteOut(cdb, cdbLength, data, dataLength);
  }
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override {
    return top_->ReadTocMsf(toc, length, errorCode);
  }
  size_t LargestTransfer() const override { return top_->LargestTransfer(); }
  bool AnswersFromMemory(const uint8_t* cdb, size_t cdbLength, size_t dataLength) override {
    return top_->AnswersFromMemory(cdb, cdbLength, dataLength);
  }

 private:
  WholeTransfers whole_;
  RecoveringDrive recovering_;
  LegacyReadDrive legacy_;
  AudioByteOrder byteOrder_;
  SessionGuard sessions_;
  std::unique_ptr<ReadAheadDrive> readAhead_;  // null when read-ahead is off
  cdrom::Drive* top_;
};

// WNASPI32_READ_AHEAD: "on" (the default) or "off", which sends every
// request to the drive as it came, for comparing the two. Any other value
// is reported once on standard error and the default holds.
bool ReadAheadFromSetting(const char* setting);

}  // namespace drive_layer
