// Audio that a drive hands over most significant byte first. Some older
// drives do, and say nothing of it: the order is judged from the signal,
// as cdparanoia judges it. Music changes little from one sample to the
// next; read in the wrong order, each sample's low byte lands on top and
// the differences become noise. So the order whose sample-to-sample
// differences carry less energy is the drive's.
#pragma once

#include "readiness.h"

#include "cdrom/drive.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace drive_layer {

enum class ByteOrder { Unknown, LittleEndian, BigEndian };

// The byte order of count sectors of audio, each 2352 bytes of samples
// followed by extra bytes (C2 error pointers) up to stride: the order
// whose differences carry less than a quarter of the other's energy;
// Unknown when neither does (silence, noise, too few samples).
ByteOrder JudgeByteOrder(const uint8_t* sectors, size_t count, size_t stride);

// Turns each 16-bit sample of count sectors round, and with them the C2
// error bits that point at their bytes (extra bytes: 294 of them, or 296
// with the block error byte and pad first).
void SwapAudio(uint8_t* sectors, size_t count, size_t stride);

class AudioByteOrder : public cdrom::Drive {
 public:
  // drive must outlive this; name is how the user knows the drive, tell
  // says the one line when its audio is found to be big-endian.
  AudioByteOrder(cdrom::Drive& drive, std::string name, Tell tell);

  // The drive's answer; the audio of a READ CD that expects CD-DA is
  // judged until its order is known (the first answer whose order shows),
  // and from then on turned round if the drive's is big-endian. Nothing
  // else is touched.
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
  cdrom::Drive& drive_;
  const std::string name_;
  const Tell tell_;
  std::mutex lock_;
  ByteOrder order_ = ByteOrder::Unknown;
};

}  // namespace drive_layer
