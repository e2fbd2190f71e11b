// Drives that have no READ CD, read as a good driver reads them. Older SCSI
// drives refuse READ CD as a command they do not know (05/20/00); they read
// data with READ (10) in 2048-byte blocks, and whole 2352-byte sectors,
// audio too, with READ (10) once a MODE SELECT has set the block length
// (density code 0x00, or 0x82 where a drive refuses 0x00).
#pragma once

#include "readiness.h"

#include "cdrom/drive.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace drive_layer {

class LegacyReadDrive : public cdrom::Drive {
 public:
  // drive must outlive this; name is how the user knows it, tell says the
  // one line when the drive is found to have no READ CD.
  LegacyReadDrive(cdrom::Drive& drive, std::string name, Tell tell);

  // Everything goes to the drive as it came until the drive refuses a READ
  // CD as a command (05/20/00). From then on every READ CD is answered
  // from READ (10): the user data of Mode 1 sectors (expected type Mode 1,
  // user data alone) from 2048-byte blocks, any other choice of type and
  // fields from whole sectors, which are checked for the type expected
  // (05/64/00 at the first of another, after the sectors before it) and cut
  // to the fields asked for. Each answer is the drive's: its sense, and
  // the bytes of the sectors before a failure. A READ CD that asks for C2
  // error pointers or sub-channel data is refused (05/24/00), as by a
  // drive that has neither; where the drive takes no 2352-byte blocks at
  // all, READ CDs stay refused as the drive refused them. A READ (10) or
  // (12) from above gets 2048-byte blocks.
  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  // As it came; the block length is set again before the next read.
  cdrom::CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                  size_t dataLength) override;
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override {
    return drive_.ReadTocMsf(toc, length, errorCode);
  }
  size_t LargestTransfer() const override { return drive_.LargestTransfer(); }

 private:
  cdrom::CommandResult ReadCdFromBlocks(const uint8_t* readCd, const cdrom::CommandResult& refusal, uint8_t* data,
                                        size_t dataLength);
  cdrom::CommandResult ReadWholeSectors(const uint8_t* readCd, uint8_t* data, size_t dataLength, bool* wrongLength);
  // READ (10) (or (12) for a count past 16 bits) of count blocks.
  cdrom::CommandResult ReadBlocks(uint32_t lba, uint32_t count, uint8_t* data, size_t dataLength);
  // true when the drive reads blocks of length bytes, after a MODE SELECT
  // if they were not known to be so.
  bool SetBlockLength(uint32_t length);
  cdrom::CommandResult ModeSelect(uint8_t density, uint32_t length);

  cdrom::Drive& drive_;
  const std::string name_;
  const Tell tell_;
  std::mutex lock_;  // what follows, and the pair of a MODE SELECT and the READ after it
  bool noReadCd_ = false;
  uint32_t blockLength_ = 0;  // as last set here; 0: not known
  bool density82_ = false;    // the drive wants density 0x82 for 2352-byte blocks
  bool select6_ = false;      // the drive knows MODE SELECT (6) only
};

}  // namespace drive_layer
