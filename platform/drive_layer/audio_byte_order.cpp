/*
 * Judges the byte order of CD audio and swaps it where needed, behind a wrapper that sends every
 * command on to the real drive. Answers to READ CD commands for CD-DA are cut into sectors by the
 * stride the command implies, then judged while the order is unknown and swapped once it is
 * big-endian. The verdict is shared under a lock and, once reached, stays for the wrapper's
 * lifetime.
 */
#include "audio_byte_order.h"

#include "read_cd_shape.h"

#include "disc_image/sector.h"
#include "scsi/mmc.h"

#include <utility>

namespace drive_layer {
namespace {

using namespace scsi;

constexpr size_t kRawSector = disc_image::kRawSectorSize;
// How much less energy the right order's differences must carry.
constexpr double kClearly = 4.0;

}  // namespace

ByteOrder JudgeByteOrder(const uint8_t* sectors, size_t count, size_t stride) {
  double little = 0;
  double big = 0;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* sector = sectors + k * stride;
    // Each channel's difference from its sample before, within the sector.
    for (size_t at = 4; at + 1 < kRawSector; at += 2) {
      // Four bytes back is the same channel's previous sample. Bytes 00 01 then 01 01 differ by 1
      // read as little-endian, but by 256 read as big-endian.
      const int asLittle = static_cast<int16_t>(sector[at] | sector[at + 1] << 8) -
                           static_cast<int16_t>(sector[at - 4] | sector[at - 3] << 8);
      const int asBig = static_cast<int16_t>(sector[at] << 8 | sector[at + 1]) -
                        static_cast<int16_t>(sector[at - 4] << 8 | sector[at - 3]);
      // Squared as double, since a difference can reach 65535 and its square would overflow an
      // int.
      little += static_cast<double>(asLittle) * asLittle;
      big += static_cast<double>(asBig) * asBig;
    }
  }
  // Strictly less, so silence, where both sums are 0, stays Unknown.
  if (big * kClearly < little) {
    return ByteOrder::BigEndian;
  }
  if (little * kClearly < big) {
    return ByteOrder::LittleEndian;
  }
  return ByteOrder::Unknown;
}

void SwapAudio(uint8_t* sectors, size_t count, size_t stride) {
  // stride must be at least 2352, or this unsigned difference wraps.
  const size_t extra = stride - kRawSector;
  const size_t bitsAt = kRawSector + (extra == kC2BlockSize ? 2 : 0);
  for (size_t k = 0; k < count; ++k) {
    uint8_t* sector = sectors + k * stride;
    for (size_t at = 0; at + 1 < kRawSector; at += 2) {
      std::swap(sector[at], sector[at + 1]);
    }
    if (extra == kC2BitsSize || extra == kC2BlockSize) {
      // A sample's two bytes have neighbouring bits in one byte.
      for (size_t at = bitsAt; at < bitsAt + kC2BitsSize; ++at) {
        const uint8_t bits = sector[at];
        // Exchanges the bits of each pair: 0x80 becomes 0x40, so an error mark follows its byte to
        // the new place.
        sector[at] = static_cast<uint8_t>((bits & 0xAA) >> 1 | (bits & 0x55) << 1);
      }
    }
  }
}

AudioByteOrder::AudioByteOrder(cdrom::Drive& drive, std::string name, Tell tell)
    : drive_(drive), name_(std::move(name)), tell_(std::move(tell)) {}

cdrom::CommandResult AudioByteOrder::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  cdrom::CommandResult result = drive_.Execute(cdb, cdbLength, data, dataLength);
  if (cdb == nullptr || cdbLength < kReadCdLength || cdb[0] != kOpReadCd ||
      ExpectedSectorType(cdb) != kCddaSectorType || data == nullptr) {
    return result;
  }
  const size_t stride = SectorBytes(kCddaSectorType, cdb[9]);
  if (stride == 0) {
    return result;
  }
  // Counts whole sectors only; a partial one at the end is neither judged nor swapped.
  const size_t count = std::min(result.transferred, dataLength) / stride;
  if (count == 0) {
    return result;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (order_ == ByteOrder::Unknown) {
    order_ = JudgeByteOrder(data, count, stride);
    if (order_ == ByteOrder::BigEndian) {
      // Called with lock_ held, so tell_ must not read audio through this object.
      tell_("the drive " + name_ + " hands over audio big-endian: its samples are turned round");
    }
  }
  if (order_ == ByteOrder::BigEndian) {
    SwapAudio(data, count, stride);
  }
  return result;
}

}  // namespace drive_layer
