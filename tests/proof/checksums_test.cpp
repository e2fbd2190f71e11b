// The checksums a log proves a track by, against the same checksums worked
// out by independent_checksums.py (zlib, hashlib, and AccurateRip written
// from its description) over the same bytes.
#include "disc_image/sector.h"
#include "independent_checksums.h"
#include "proof/crc32.h"
#include "proof/sha1.h"
#include "proof/track_checksums.h"
#include "support/run_program.h"
#include "support/temp_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

// Bytes that use every bit, so that AccurateRip's products overflow 32 bits.
std::string PseudoRandomBytes(size_t length, uint32_t seed) {
  std::string bytes(length, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

std::map<std::string, std::string> Independent(const std::string& bytes, const std::vector<std::string>& flags = {}) {
  return IndependentChecksums(bytes, flags);
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

TEST(Checksums, Crc32AndSha1OverEveryPaddingCase) {
  // SHA-1 pads to 56 bytes of a 64-byte block: either side of that and of
  // a whole block, and CRC-32's eight-byte steps with bytes left over.
  for (size_t length : {0, 1, 7, 8, 9, 55, 56, 57, 63, 64, 65, 119, 120, 1000, 2352 * 3 + 5}) {
    std::string bytes = PseudoRandomBytes(length, static_cast<uint32_t>(length));
    std::map<std::string, std::string> expected = Independent(bytes);
    // Taken in uneven pieces, as a copy hands them over.
    uint32_t crc = 0;
    Sha1 sha;
    for (size_t at = 0, piece = 1; at < length; at += piece, piece = piece * 3 % 71 + 1) {
      size_t take = std::min(piece, length - at);
      crc = Crc32(crc, bytes.data() + at, take);
      Sha1Update(&sha, bytes.data() + at, take);
    }
    EXPECT_EQ(Hex8(crc), expected["crc32"]) << length << " bytes";
    EXPECT_EQ(Sha1Hex(sha), expected["sha1"]) << length << " bytes";
  }
}

TEST(Checksums, AudioTrackByTheFirstAndLastTrackRules) {
  struct Case {
    unsigned sectors;
    bool first;
    bool last;
  } cases[] = {
      {12, false, false},
      {12, true, false},
      {12, false, true},
      {12, true, true},
      // Shorter than the five sectors the rules leave out at either end.
      {3, true, false},
      {3, false, true},
      {7, true, true},
  };
  for (const Case& c : cases) {
    std::string pcm = PseudoRandomBytes(c.sectors * disc_image::kRawSectorSize, c.sectors * 4 + c.first + 2 * c.last);
    std::vector<std::string> flags;
    if (c.first) {
      flags.push_back("first");
    }
    if (c.last) {
      flags.push_back("last");
    }
    std::map<std::string, std::string> expected = Independent(pcm, flags);
    TrackChecksums sums = BeginTrackChecksums(CopiedForm::Audio, 1000, c.first, c.last);
    for (unsigned s = 0; s < c.sectors; ++s) {
      AddCopiedSector(&sums, reinterpret_cast<const uint8_t*>(pcm.data()) + s * disc_image::kRawSectorSize);
    }
    TrackChecksumValues values = FinishTrackChecksums(sums);
    std::string label = std::to_string(c.sectors) + " sectors" + (c.first ? ", first" : "") + (c.last ? ", last" : "");
    EXPECT_TRUE(values.Audio);
    EXPECT_EQ(Hex8(values.CopyCrc), expected["crc32"]) << label;
    EXPECT_EQ(Hex8(values.AccurateRip.V1), expected["arv1"]) << label;
    EXPECT_EQ(Hex8(values.AccurateRip.V2), expected["arv2"]) << label;
  }
}

// The sample disc's data track: its user data, rebuilt as raw sectors from
// LBA 0, gives the SHA-1 of the raw sectors in the disc's own image, and
// the Copy CRC is that of the user data alone.
TEST(Checksums, DataTrackRebuiltFromUserDataMatchesTheRawImage) {
  std::string iso = ReadFileBytes(BuildPath("sample/reference/track01.iso"));
  std::string bin = ReadFileBytes(BuildPath("sample/sample.bin"));
  size_t sectors = iso.size() / disc_image::kUserDataSize;
  ASSERT_EQ(sectors, 133u);
  std::string raw = bin.substr(0, sectors * disc_image::kRawSectorSize);
  std::map<std::string, std::string> rawValues = Independent(raw);
  std::map<std::string, std::string> userValues = Independent(iso);

  TrackChecksums rebuilt = BeginTrackChecksums(CopiedForm::UserData, 0);
  TrackChecksums asRead = BeginTrackChecksums(CopiedForm::RawData, 0);
  for (size_t s = 0; s < sectors; ++s) {
    AddCopiedSector(&rebuilt, reinterpret_cast<const uint8_t*>(iso.data()) + s * disc_image::kUserDataSize);
    AddCopiedSector(&asRead, reinterpret_cast<const uint8_t*>(raw.data()) + s * disc_image::kRawSectorSize);
  }
  TrackChecksumValues fromUserData = FinishTrackChecksums(rebuilt);
  TrackChecksumValues fromRaw = FinishTrackChecksums(asRead);
  EXPECT_FALSE(fromUserData.Audio);
  EXPECT_EQ(fromUserData.RawSha1, rawValues["sha1"]);
  EXPECT_EQ(Hex8(fromUserData.CopyCrc), userValues["crc32"]);
  EXPECT_EQ(fromRaw.RawSha1, rawValues["sha1"]);
  EXPECT_EQ(Hex8(fromRaw.CopyCrc), rawValues["crc32"]);
}

}  // namespace
