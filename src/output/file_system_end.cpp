/*
 * Validates the descriptor, then tries its size as an absolute LBA and, only if that is too small,
 * as a count from the track's start.
 */
#include "output/file_system_end.h"

#include <cstring>

namespace {

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[0]) << 24;
}

constexpr size_t kVolumeSpaceSizeAt = 80;

}  // namespace

int32_t FileSystemEnd(const PlannedTrack& track, const unsigned char* descriptor) {
  if (descriptor[0] != 1 || std::memcmp(descriptor + 1, "CD001", 5) != 0 || descriptor[6] != 1) {
    return 0;
  }
  // Both halves of the field agree on any descriptor that a writer made;
  // two that differ are damage or another structure.
  const uint32_t size = Le32(descriptor + kVolumeSpaceSizeAt);
  if (size != Be32(descriptor + kVolumeSpaceSizeAt + 4)) {
    return 0;
  }
  // 64-bit, so that start plus any 32-bit size cannot overflow.
  const int64_t start = track.Sectors.start;
  const int64_t end = track.Sectors.end;
  const int64_t past = start + kVolumeDescriptorSector;
  const auto inside = [&](int64_t at) { return at > past && at <= end; };
  if (inside(size)) {
    return static_cast<int32_t>(size);
  }
  // For a track from 10000 to 50000, size 30000 is absolute and gives 30000; size 5000 is not past
  // 10016, so it gives 15000; size 60000 fits neither and gives 0.
  if (size <= past && inside(start + size)) {
    return static_cast<int32_t>(start + size);
  }
  return 0;
}
