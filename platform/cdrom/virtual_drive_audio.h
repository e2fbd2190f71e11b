// What a virtual drive makes of an audio sector on its way to the caller:
// its read offset, the reads it conceals or gets wrong (fault_remarks.h),
// and its byte order. A real drive's audio is never quite the disc's; these
// are the ways in which it is not that a ripper has to find out.
#pragma once

#include "disc_image/disc_image.h"
#include "scsi/mmc.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace cdrom {

class DriveAudio {
 public:
  // The drive's own remarks (offset, byte order) come from the first disc
  // it holds; which sectors go wrong is each disc's.
  explicit DriveAudio(const disc_image::FaultRemarks& drive);

  // Turns raw, the stored audio sector lba of image, into what the drive
  // hands over, and fills c2 (scsi::kC2BitsSize bytes) with its error bits.
  // Samples that the offset brings in from beyond the disc's audio (or
  // from a sector whose file fails) are zeros.
  void Deliver(const disc_image::DiscImage& image, int32_t lba, uint8_t* raw, uint8_t* c2);

  // A new disc: no sector of it has been read yet.
  void Forget();

 private:
  // The bytes of a sector's burst that the drive gets wrong on read n (n
  // counts the reads of that sector), and what it makes of them.
  struct Burst {
    size_t first;
    size_t length;
    uint8_t flip;
  };
  static Burst BurstOf(int32_t lba, uint32_t n);
  void Shifted(const disc_image::DiscImage& image, int32_t lba, uint8_t* raw) const;

  const int32_t offset_;
  const bool bigEndian_;
  std::mutex lock_;                                 // what follows: reads may come from several threads
  std::unordered_set<int32_t> readOnce_;            // concealed sectors read once
  std::unordered_map<int32_t, uint32_t> jittered_;  // reads of each jittery sector
};

}  // namespace cdrom
