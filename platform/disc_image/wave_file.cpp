/*
 * Walks the chunks of a RIFF file from byte 12 on, checks the format when it meets the fmt chunk
 * and stops at the first data chunk. Only headers and the format fields are read; the samples are
 * left to the caller, who gets their byte range. start and end are written only on success, reason
 * only on failure. The file's real size bounds the walk, and the length in the RIFF header is not
 * consulted.
 */
#include "disc_image/wave_file.h"

#include <algorithm>
#include <cstring>

namespace disc_image {
namespace {

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

bool ReadWhole(const ImageFile& file, uint64_t offset, uint8_t* out, size_t length) {
  // A short read counts as a failure, so callers never look at bytes that were not filled.
  return file.ReadAt(offset, out, length) == static_cast<int64_t>(length);
}

constexpr unsigned kFormatPcm = 1;
constexpr unsigned kFormatExtensible = 0xFFFE;

}  // namespace

bool FindWaveData(const ImageFile& file, uint64_t* start, uint64_t* end, std::string* reason) {
  const uint64_t size = file.Size();
  uint8_t header[12];
  if (!ReadWhole(file, 0, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    *reason = "is not a WAVE file (no RIFF WAVE header)";
    return false;
  }
  bool formatSeen = false;
  uint64_t position = 12;
  while (position + 8 <= size) {
    uint8_t chunk[8];
    if (!ReadWhole(file, position, chunk, sizeof chunk)) {
      break;
    }
    // Kept in 64 bits so that body + length cannot wrap, even for 0xFFFFFFFF. Each round moves on
    // by at least the 8 header bytes, so the loop ends. A 5-byte chunk at 12 has its body at 20
    // and its successor at 20 + 5 + 1 = 26.
    const uint64_t length = Le32(chunk + 4);
    const uint64_t body = position + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t format[16];
      // Sixteen bytes reach just past the sample width at offset 14. A longer chunk is accepted
      // and its rest skipped by its length.
      if (length < 16 || !ReadWhole(file, body, format, sizeof format)) {
        *reason = "has a broken fmt chunk";
        return false;
      }
      const unsigned tag = Le16(format);
      const unsigned channels = Le16(format + 2);
      const uint32_t rate = Le32(format + 4);
      const unsigned bits = Le16(format + 14);
      if ((tag != kFormatPcm && tag != kFormatExtensible) || channels != 2 || rate != 44100 || bits != 16) {
        *reason = "is not 16-bit stereo PCM at 44100 Hz";
        return false;
      }
      formatSeen = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!formatSeen) {
        *reason = "has no fmt chunk before its data";
        return false;
      }
      *start = body;
      *end = std::min<uint64_t>(body + length, size);
      return true;
    }
    // Chunks are padded to an even length.
    position = body + length + (length & 1);
  }
  *reason = "has no data chunk";
  return false;
}

}  // namespace disc_image
