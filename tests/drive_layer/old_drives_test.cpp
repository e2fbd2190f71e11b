// Drives that read the older ways, under the layer the manager puts over
// them: without READ CD (READ (10) after MODE SELECT), wanting density
// 0x82, handing audio over big-endian. Every track must read as from a
// usual drive, and each finding is said once. And concealed audio through
// the read-ahead: no copy is handed out twice.
#include "audio_byte_order.h"
#include "served_drive.h"
#include "told_layer.h"

#include "cdrom/drive_commands.h"
#include "cdrom/virtual_drive.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The sample disc with remarks before its sheet: data track 1 (0-132,
// then track 2's pause), audio from 283 to the lead-out at 13258.
std::string SampleWith(const std::string& remarks) {
  const std::string dir = MakeTempDir("old-drives");
  std::string sheet = ReadFileBytes(BuildPath("sample/sample.cue"));
  const std::string name = "\"sample.bin\"";
  sheet.replace(sheet.find(name), name.size(), "\"" + BuildPath("sample/sample.bin") + "\"");
  WriteFileBytes(dir + "/sample.cue", remarks + sheet);
  return dir + "/sample.cue";
}

// The data track, then the audio from its pause on and up to the lead-out,
// as a rip reads them.
std::string ReadTracks(cdrom::Drive& drive) {
  std::string dataStop, audioStop, endStop;
  std::string bytes = ReadLikeARip(drive, 0, 283, true, &dataStop);
  bytes += ReadLikeARip(drive, 133, 1500, false, &audioStop);
  bytes += ReadLikeARip(drive, 12900, 13259, false, &endStop);
  return bytes + "\n" + dataStop + "\n" + audioStop + "\n" + endStop;
}

const char kNoReadCd[] = "the drive D: has no READ CD: its sectors are read with READ (10), audio in 2352-byte blocks";
const char kDensity82[] = "the drive D: reads 2352-byte blocks with density code 0x82";
const char kBigEndian[] = "the drive D: hands over audio big-endian: its samples are turned round";

TEST(OldDrives, TracksReadAsFromAUsualDrive) {
  std::unique_ptr<cdrom::VirtualDrive> usual = OpenDrive(SampleWith(""));
  const std::string expected = ReadTracks(*usual);
  ASSERT_NE(std::string::npos, expected.find("\n05/64/00 at 133\nend\n05/21/00 at 13258"));
  struct Case {
    const char* remarks;
    std::vector<std::string> told;
  } cases[] = {
      {"", {}},
      {"REM MORVANE_DRIVE NO_READ_CD\n", {kNoReadCd}},
      {"REM MORVANE_DRIVE NO_READ_CD\nREM MORVANE_DRIVE DENSITY_82\n", {kNoReadCd, kDensity82}},
      {"REM MORVANE_DRIVE BIG_ENDIAN_AUDIO\n", {kBigEndian}},
      {"REM MORVANE_DRIVE NO_READ_CD\nREM MORVANE_DRIVE BIG_ENDIAN_AUDIO\n", {kNoReadCd, kBigEndian}},
  };
  for (const Case& c : cases) {
    for (bool readAhead : {true, false}) {
      SCOPED_TRACE(std::string(c.remarks) + (readAhead ? "reading ahead" : "one by one"));
      std::unique_ptr<cdrom::VirtualDrive> old = OpenDrive(SampleWith(c.remarks));
      ToldLayer layer(*old, readAhead);
      EXPECT_TRUE(expected == ReadTracks(layer.drive));
      EXPECT_EQ(c.told, layer.told);
    }
  }
}

// What a drive without READ CD cannot do is refused as by such a drive; a
// read of other fields than the user data comes from whole sectors.
TEST(OldDrives, OtherReadsWithoutReadCd) {
  std::unique_ptr<cdrom::VirtualDrive> old = OpenDrive(SampleWith("REM MORVANE_DRIVE NO_READ_CD\n"));
  ToldLayer layer(*old, true);
  std::vector<uint8_t> data(2352 + 296);
  EXPECT_EQ("05/24/00", Sense(Send(layer.drive, ReadCdCdb(500, 1, 1, 0xFA), &data)));
  EXPECT_EQ("05/24/00", Sense(Send(layer.drive, ReadCdCdb(500, 1, 1, 0xF8, 1), &data)));
  EXPECT_EQ("good", Sense(Send(layer.drive, ReadCdCdb(500, 1, 1, 0xF8), &data)));
  EXPECT_EQ("05/64/00", Sense(Send(layer.drive, ReadCdCdb(10, 1, 1, 0xF8), &data)));
  EXPECT_EQ("05/64/00", Sense(Send(layer.drive, ReadCdCdb(500, 1, 2, 0x10), &data)));
  std::unique_ptr<cdrom::VirtualDrive> usual = OpenDrive(SampleWith(""));
  for (const std::vector<uint8_t>& cdb :
       {ReadCdCdb(10, 2, 0, 0xF8), ReadCdCdb(10, 1, 2, 0x30), ReadCdCdb(131, 3, 2, 0xB8), ReadCdCdb(282, 2, 0, 0xF8)}) {
    std::vector<uint8_t> ours(3 * 2352, 0xEE), theirs(3 * 2352, 0xEE);
    const cdrom::CommandResult mine = Send(layer.drive, cdb, &ours);
    const cdrom::CommandResult reference = Send(*usual, cdb, &theirs);
    EXPECT_EQ(Sense(reference), Sense(mine));
    EXPECT_EQ(reference.transferred, mine.transferred);
    EXPECT_TRUE(ours == theirs);
  }
}

struct Read {
  std::string sector, bits;
};

Read ReadWithC2(cdrom::Drive& drive, int32_t lba) {
  std::vector<uint8_t> data(2352 + 294);
  EXPECT_EQ("good", Sense(Send(drive, ReadCdCdb(lba, 1, 1, 0xFA), &data)));
  return {std::string(data.begin(), data.begin() + 2352), std::string(data.begin() + 2352, data.end())};
}

// C2 reads are read ahead like any others; a sector comes from a block
// once, and a request for any other sector drops the blocks, so that a
// read again after one elsewhere reaches the drive. A concealed sector
// that a block took in has had its first read, taken or not.
TEST(ConcealedThroughTheLayer, NoCopyIsHandedOutTwice) {
  std::unique_ptr<cdrom::VirtualDrive> plain = OpenDrive(SampleWith(""));
  std::unique_ptr<cdrom::VirtualDrive> drive =
      OpenDrive(SampleWith("REM MORVANE_CONCEALED 1000 1010\nREM MORVANE_JITTER 2000\n"));
  ToldLayer layer(*drive, true);
  const std::string clean(294, '\0');
  for (int32_t lba = 995; lba <= 1005; ++lba) {
    const Read read = ReadWithC2(layer.drive, lba);
    EXPECT_EQ(lba == 1000, read.bits != clean) << lba;
    EXPECT_EQ(lba == 1000, read.sector != ReadWithC2(*plain, lba).sector) << lba;
  }
  ReadWithC2(layer.drive, 5000);
  EXPECT_TRUE(ReadWithC2(*plain, 1000).sector == ReadWithC2(layer.drive, 1000).sector);
  EXPECT_TRUE(ReadWithC2(*plain, 1010).sector == ReadWithC2(layer.drive, 1010).sector);

  const Read first = ReadWithC2(layer.drive, 2000);
  const Read again = ReadWithC2(layer.drive, 2000);
  ReadWithC2(layer.drive, 5000);
  const Read later = ReadWithC2(layer.drive, 2000);
  EXPECT_NE(first.sector, again.sector);
  EXPECT_NE(again.sector, later.sector);
  EXPECT_TRUE(clean == first.bits && clean == later.bits);
}

// A sine in 16-bit stereo, little-endian, over count sectors.
std::vector<uint8_t> Tone(size_t count, double amplitude) {
  std::vector<uint8_t> bytes(count * 2352);
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    const int16_t v = static_cast<int16_t>(amplitude * std::sin(static_cast<double>(i / 2) * 0.05));
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  return bytes;
}

TEST(ByteOrder, JudgedFromTheSignal) {
  using drive_layer::ByteOrder;
  std::vector<uint8_t> tone = Tone(2, 12000);
  EXPECT_EQ(ByteOrder::LittleEndian, drive_layer::JudgeByteOrder(tone.data(), 2, 2352));
  std::vector<uint8_t> quiet = Tone(1, 300);
  EXPECT_EQ(ByteOrder::LittleEndian, drive_layer::JudgeByteOrder(quiet.data(), 1, 2352));
  drive_layer::SwapAudio(tone.data(), 2, 2352);
  EXPECT_EQ(ByteOrder::BigEndian, drive_layer::JudgeByteOrder(tone.data(), 2, 2352));
  std::vector<uint8_t> silence(2352, 0);
  EXPECT_EQ(ByteOrder::Unknown, drive_layer::JudgeByteOrder(silence.data(), 1, 2352));
  std::vector<uint8_t> noise(2352);
  uint32_t state = 99;
  for (uint8_t& b : noise) {
    b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  }
  EXPECT_EQ(ByteOrder::Unknown, drive_layer::JudgeByteOrder(noise.data(), 1, 2352));

  // The bits of the C2 pointers turn with their bytes: byte 0's bit goes to
  // byte 1, and the block error byte stays.
  std::vector<uint8_t> sector(2352 + 296, 0);
  sector[0] = 0x12;
  sector[2352] = 0x80;
  sector[2354] = 0x80 | 0x10;
  drive_layer::SwapAudio(sector.data(), 1, sector.size());
  EXPECT_EQ(0x12, sector[1]);
  EXPECT_EQ(0x80, sector[2352]);
  EXPECT_EQ(0x40 | 0x20, sector[2354]);
}

}  // namespace
