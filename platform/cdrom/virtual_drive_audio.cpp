#include "cdrom/virtual_drive_audio.h"

#include "disc_image/sector.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace cdrom {
namespace {

constexpr int64_t kSamplesPerSector = 588;
constexpr size_t kBytesPerSample = 4;  // 16-bit stereo
constexpr size_t kBurstLength = 96;    // 24 stereo samples: what a drive interpolates over

}  // namespace

DriveAudio::DriveAudio(const disc_image::FaultRemarks& drive)
    : offset_(drive.readOffset), bigEndian_(drive.bigEndianAudio) {}

void DriveAudio::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  readOnce_.clear();
  jittered_.clear();
}

DriveAudio::Burst DriveAudio::BurstOf(int32_t lba, uint32_t n) {
  // Whole stereo samples, somewhere in the sector's first 2092 bytes; each
  // read's flip differs from the one before, so two reads never agree.
  const uint32_t where = (static_cast<uint32_t>(lba) * 37u + n * 101u) % 500u;
  return {where * kBytesPerSample, kBurstLength, static_cast<uint8_t>(1 + n % 255)};
}

void DriveAudio::Shifted(const disc_image::DiscImage& image, int32_t lba, uint8_t* raw) const {
  const int64_t firstSample = lba * kSamplesPerSector - offset_;
  int64_t sector = firstSample / kSamplesPerSector;
  int64_t skip = firstSample % kSamplesPerSector;
  if (skip < 0) {
    skip += kSamplesPerSector;
    --sector;
  }
  uint8_t two[2 * disc_image::kRawSectorSize];
  for (int k = 0; k < 2; ++k) {
    uint8_t* into = two + k * disc_image::kRawSectorSize;
    const int64_t at = sector + k;
    if (at == lba) {
      std::memcpy(into, raw, disc_image::kRawSectorSize);
    } else if (at < 0 || at > INT32_MAX || !image.ReadAudioSector(static_cast<int32_t>(at), into)) {
      // Beyond the disc's audio, a data sector, or a sector whose file
      // fails: a drive hands over silence there.
      std::memset(into, 0, disc_image::kRawSectorSize);
    }
  }
  std::memcpy(raw, two + skip * kBytesPerSample, disc_image::kRawSectorSize);
}

void DriveAudio::Deliver(const disc_image::DiscImage& image, int32_t lba, uint8_t* raw, uint8_t* c2) {
  std::memset(c2, 0, scsi::kC2BitsSize);
  if (offset_ != 0) {
    Shifted(image, lba, raw);
  }
  const disc_image::FaultRemarks& faults = image.Faults();
  bool altered = false;
  bool pointed = false;
  Burst burst{};
  if (disc_image::InRanges(faults.concealedAlways, lba)) {
    altered = pointed = true;
    burst = BurstOf(lba, 0);
  } else if (disc_image::InRanges(faults.concealed, lba)) {
    std::lock_guard<std::mutex> hold(lock_);
    altered = pointed = readOnce_.insert(lba).second;
    burst = BurstOf(lba, 0);
  } else if (disc_image::InRanges(faults.jitter, lba)) {
    std::lock_guard<std::mutex> hold(lock_);
    altered = true;
    burst = BurstOf(lba, jittered_[lba]++);
  }
  if (altered) {
    for (size_t i = burst.first; i < burst.first + burst.length; ++i) {
      raw[i] ^= burst.flip;
      if (pointed) {
        c2[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
      }
    }
  }
  // The burst is of whole samples: the bits point at the same bytes in
  // either order.
  if (bigEndian_) {
    for (size_t i = 0; i + 1 < disc_image::kRawSectorSize; i += 2) {
      std::swap(raw[i], raw[i + 1]);
    }
  }
}

}  // namespace cdrom
