// What the virtual drive's audio remarks make of a read: concealed sectors
// with their C2 error bits exactly on the altered bytes, jittery ones, a
// drive without C2 pointers, a read offset, audio big-endian.
#include "cdrom/virtual_drive.h"
#include "drive_commands.h"
#include "disc_image/test_images.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using cdrom::CommandResult;
using cdrom::VirtualDrive;

constexpr int32_t kAudioStart = 5;  // after 5 Mode 1 sectors
constexpr int32_t kAudioEnd = 25;

// A disc of data track 1 (LBA 0-4) and audio track 2 (5-24), the sheet's
// remarks first.
std::unique_ptr<VirtualDrive> Disc(const std::string& remarks) {
  const std::string dir = MakeTempDir("audio-faults");
  test_images::WriteMode1File(dir + "/data.bin", kAudioStart, 4, true, 0);
  test_images::WriteAudioFile(dir + "/audio.bin", kAudioEnd - kAudioStart, 5);
  WriteFileBytes(dir + "/disc.cue", remarks +
                                        "FILE data.bin BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                                        "FILE audio.bin BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
  return OpenDrive(dir + "/disc.cue");
}

std::string Stored(int32_t lba) { return test_images::PatternSector(5, static_cast<uint32_t>(lba - kAudioStart)); }

struct Answer {
  std::string sense;
  std::string sector;
  std::string c2;  // what followed the sector
};

// One sector as CD-DA, with the C2 choice of byte 9 (0, 0x02 or 0x04).
Answer ReadAudio(VirtualDrive& drive, int32_t lba, uint8_t c2 = 0) {
  std::vector<uint8_t> data(2352 + 296);
  const CommandResult r = Send(drive, ReadCdCdb(lba, 1, 1, static_cast<uint8_t>(0xF8 | c2)), &data);
  const std::string bytes(data.begin(), data.begin() + static_cast<long>(r.transferred));
  return {Sense(r), bytes.substr(0, std::min<size_t>(2352, bytes.size())),
          bytes.size() > 2352 ? bytes.substr(2352) : ""};
}

// The C2 bits of the bytes in which two sectors differ.
std::string BitsWhereTheyDiffer(const std::string& a, const std::string& b) {
  std::string bits(294, '\0');
  for (size_t i = 0; i < 2352; ++i) {
    if (a[i] != b[i]) {
      bits[i >> 3] = static_cast<char>(bits[i >> 3] | (0x80 >> (i & 7)));
    }
  }
  return bits;
}

const std::string kNoBits(294, '\0');

TEST(ConcealedAudio, FirstReadAlteredWithItsBitsThenRight) {
  std::unique_ptr<VirtualDrive> drive = Disc("REM MORVANE_CONCEALED 8 10-11\n");
  const Answer first = ReadAudio(*drive, 8, 0x02);
  ASSERT_EQ("good", first.sense);
  EXPECT_NE(Stored(8), first.sector);
  EXPECT_TRUE(BitsWhereTheyDiffer(Stored(8), first.sector) == first.c2);
  const Answer again = ReadAudio(*drive, 8, 0x02);
  EXPECT_TRUE(Stored(8) == again.sector);
  EXPECT_TRUE(kNoBits == again.c2);

  // The first read counts whether or not it asked for the bits.
  EXPECT_NE(Stored(10), ReadAudio(*drive, 10).sector);
  EXPECT_TRUE(Stored(10) == ReadAudio(*drive, 10, 0x02).sector);

  // With the block error byte: the OR of the bits, a pad, then the bits.
  const Answer block = ReadAudio(*drive, 11, 0x04);
  ASSERT_EQ(296u, block.c2.size());
  const std::string bits = BitsWhereTheyDiffer(Stored(11), block.sector);
  uint8_t any = 0;
  for (char b : bits) {
    any = static_cast<uint8_t>(any | static_cast<uint8_t>(b));
  }
  EXPECT_NE(0, any);
  EXPECT_EQ(any, static_cast<uint8_t>(block.c2[0]));
  EXPECT_EQ(0, block.c2[1]);
  EXPECT_TRUE(bits == block.c2.substr(2));

  // A neighbour, and a data sector, carry no bits.
  EXPECT_TRUE(Stored(9) == ReadAudio(*drive, 9, 0x02).sector);
  std::vector<uint8_t> data(2048 + 294, 0xEE);
  const CommandResult r = Send(*drive, ReadCdCdb(2, 1, 2, 0x12), &data);
  ASSERT_EQ(2048u + 294, r.transferred);
  EXPECT_TRUE(kNoBits == std::string(data.begin() + 2048, data.end()));
}

// Read in one command of several sectors, each concealed sector has its
// own bits, in its own place.
TEST(ConcealedAudio, BitsFollowEachSectorOfALongRead) {
  std::unique_ptr<VirtualDrive> drive = Disc("REM MORVANE_CONCEALED 12 14\n");
  std::vector<uint8_t> data(4 * (2352 + 294));
  ASSERT_EQ("good", Sense(Send(*drive, ReadCdCdb(11, 4, 1, 0xFA), &data)));
  for (int32_t k = 0; k < 4; ++k) {
    const std::string sector(data.begin() + k * 2646, data.begin() + k * 2646 + 2352);
    const std::string bits(data.begin() + k * 2646 + 2352, data.begin() + (k + 1) * 2646);
    EXPECT_TRUE(BitsWhereTheyDiffer(Stored(11 + k), sector) == bits) << 11 + k;
    EXPECT_EQ(k == 1 || k == 3, bits != kNoBits) << 11 + k;
  }
  EXPECT_TRUE(Stored(12) == ReadAudio(*drive, 12, 0x02).sector);
}

TEST(ConcealedAudio, AlwaysTheSameOrNeverTheSame) {
  std::unique_ptr<VirtualDrive> drive = Disc("REM MORVANE_CONCEALED_ALWAYS 7\nREM MORVANE_JITTER 20\n");
  const Answer always = ReadAudio(*drive, 7, 0x02);
  EXPECT_NE(Stored(7), always.sector);
  EXPECT_TRUE(BitsWhereTheyDiffer(Stored(7), always.sector) == always.c2);
  std::vector<std::string> jittered;
  for (int k = 0; k < 3; ++k) {
    const Answer again = ReadAudio(*drive, 7, 0x02);
    EXPECT_TRUE(always.sector == again.sector && always.c2 == again.c2);
    const Answer jitter = ReadAudio(*drive, 20, 0x02);
    EXPECT_NE(Stored(20), jitter.sector);
    EXPECT_TRUE(kNoBits == jitter.c2);
    for (const std::string& before : jittered) {
      EXPECT_NE(before, jitter.sector);
    }
    jittered.push_back(jitter.sector);
  }
}

TEST(DriveCapabilities, C2PointersWhereTheDriveHasThem) {
  struct Case {
    const char* remark;
    bool c2;
    bool readCd;
  } cases[] = {
      {"", true, true}, {"REM MORVANE_NO_C2\n", false, true}, {"REM MORVANE_DRIVE NO_READ_CD\n", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remark);
    std::unique_ptr<VirtualDrive> drive = Disc(c.remark);
    std::vector<uint8_t> page(64);
    ASSERT_EQ("good", Sense(Send(*drive, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 64, 0}, &page)));
    EXPECT_EQ(0x2A, page[8]);
    EXPECT_EQ(c.c2, (page[8 + 5] & 0x10) != 0);
    EXPECT_EQ(c.readCd, (page[8 + 5] & 0x01) != 0);
    ASSERT_EQ("good", Sense(Send(*drive, {0x1A, 0x08, 0x2A, 0, 64, 0}, &page)));
    EXPECT_EQ(c.c2, (page[4 + 5] & 0x10) != 0);
    const char* expected = !c.readCd ? "05/20/00" : c.c2 ? "good" : "05/24/00";
    EXPECT_EQ(expected, ReadAudio(*drive, 6, 0x02).sense);
    EXPECT_EQ(!c.readCd ? "05/20/00" : "05/24/00", ReadAudio(*drive, 6, 0x06).sense);  // both bits: reserved
  }
}

// A drive whose offset wants a correction of N hands over, for sector L,
// the disc's samples from L * 588 - N: zeros before the first audio sample
// (the data track) and after the last (the lead-out).
TEST(ReadOffset, SectorsComeShiftedBySamples) {
  std::string disc(static_cast<size_t>(kAudioEnd - kAudioStart) * 2352, '\0');
  for (int32_t lba = kAudioStart; lba < kAudioEnd; ++lba) {
    disc.replace(static_cast<size_t>(lba - kAudioStart) * 2352, 2352, Stored(lba));
  }
  auto samplesFrom = [&](int64_t sample) {
    std::string bytes;
    for (int64_t s = sample; s < sample + 588; ++s) {
      const int64_t at = s - kAudioStart * 588;
      bytes += at >= 0 && at < static_cast<int64_t>(disc.size() / 4) ? disc.substr(static_cast<size_t>(at) * 4, 4)
                                                                     : std::string(4, '\0');
    }
    return bytes;
  };
  for (int offset : {6, -6, 588, -1000, 2940, -5880}) {
    std::unique_ptr<VirtualDrive> drive = Disc("REM MORVANE_READ_OFFSET " + std::to_string(offset) + "\n");
    for (int32_t lba : {kAudioStart, kAudioStart + 1, 15, kAudioEnd - 1}) {
      const Answer read = ReadAudio(*drive, lba);
      ASSERT_EQ("good", read.sense);
      EXPECT_TRUE(samplesFrom(int64_t{lba} * 588 - offset) == read.sector) << "offset " << offset << ", " << lba;
    }
  }
  // A corrected reader: sample S of the disc is read as drive sample S + N.
  std::unique_ptr<VirtualDrive> drive = Disc("REM MORVANE_READ_OFFSET 294\n");
  const std::string two = ReadAudio(*drive, 10).sector + ReadAudio(*drive, 11).sector;
  EXPECT_TRUE(Stored(10) == two.substr(294 * 4, 2352));
}

TEST(BigEndianAudio, SamplesComeMostSignificantByteFirst) {
  std::unique_ptr<VirtualDrive> drive = Disc("REM MORVANE_DRIVE BIG_ENDIAN_AUDIO\n");
  std::string swapped = Stored(9);
  for (size_t i = 0; i < swapped.size(); i += 2) {
    std::swap(swapped[i], swapped[i + 1]);
  }
  EXPECT_TRUE(swapped == ReadAudio(*drive, 9).sector);
  std::vector<uint8_t> data(2048);
  ASSERT_EQ("good", Sense(Send(*drive, ReadCdCdb(3, 1, 2, 0x10), &data)));
  EXPECT_TRUE(test_images::PatternSector(4, 3).substr(0, 2048) == std::string(data.begin(), data.end()));
}

}  // namespace
