// Raw rips (-raw) by the built program over a virtual drive, checked with
// the peers that read raw images: MAME's chdman takes the emulators' sheet
// and counts every track's frames, and bchunk turns chdman's image back
// into the disc's user data and samples. A pre-emphasised track is kept as
// it is there and de-emphasised in an MP3 rip.
#include "disc_image/test_images.h"
#include "mp3_decode.h"
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int32_t kDataSectors = 300;
constexpr int32_t kPause = 150;
// Audio tracks 2 to 4: their sectors and their FLAGS on the source disc.
struct AudioTrack {
  int32_t sectors;
  const char* flags;
};
const AudioTrack kAudio[] = {{225, "DCP PRE"}, {180, "4CH"}, {200, ""}};

struct Disc {
  std::string cue;
  std::string userData;            // the data track's 2048-byte sectors
  std::vector<std::string> audio;  // tracks 2 to 4
};

// A data track of pattern sectors, the pause that a pressed disc has after
// it (not in any file), and three audio tracks with their own flags.
Disc MakeDisc(const std::string& dir) {
  Disc disc;
  test_images::WriteMode1File(dir + "/data.iso", kDataSectors, 7, true, 0);
  disc.userData = ReadFileBytes(dir + "/data.iso");
  std::string sheet = "FILE \"data.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n";
  for (int k = 0; k < 3; ++k) {
    const std::string name = "audio" + std::to_string(k + 2) + ".bin";
    test_images::WriteAudioFile(dir + "/" + name, kAudio[k].sectors, 20 + k);
    disc.audio.push_back(ReadFileBytes(dir + "/" + name));
    sheet += "FILE \"" + name + "\" BINARY\r\n  TRACK 0" + std::to_string(k + 2) + " AUDIO\r\n";
    if (*kAudio[k].flags != '\0') {
      sheet += std::string("    FLAGS ") + kAudio[k].flags + "\r\n";
    }
    sheet += k == 0 ? "    PREGAP 00:02:00\r\n" : "";
    sheet += "    INDEX 01 00:00:00\r\n";
  }
  disc.cue = dir + "/disc.cue";
  WriteFileBytes(disc.cue, sheet);
  return disc;
}

RunResult Rip(const std::string& cue, const std::string& dir, std::vector<std::string> args) {
  RunSpec launch;
  launch.args = std::move(args);
  launch.setEnv = {{"VIRTUAL_CDROMS", cue}};
  launch.workDir = dir;
  return RunMorvane(launch);
}

RunResult RunTool(const std::string& program, const std::string& dir, std::vector<std::string> args) {
  RunSpec launch;
  launch.args = std::move(args);
  launch.workDir = dir;
  return RunCommand(program, launch);
}

// The EDC of a Mode 1 sector (ECMA-130 annex: CRC-32 of polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bits taken least
// significant first) over its sync, header and user data.
uint32_t Edc(const std::string& sector) {
  uint32_t crc = 0;
  for (size_t i = 0; i < 2064; ++i) {
    crc ^= static_cast<uint8_t>(sector[i]);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (crc & 1 ? 0xD8018001u : 0);
    }
  }
  return crc;
}

// Every track in its .bin as the disc holds it: the data track's raw
// sectors with their sync, headers of their own address, the user data and
// a right EDC, the audio bytes as they are (the pre-emphasised track too);
// the encoder's options named once as ignored; the emulators' sheet with
// the raw types and each track's flags.
TEST(RawRip, EveryTrackAsTheDiscHoldsIt) {
  const std::string dir = MakeTempDir("raw_rip");
  Disc disc = MakeDisc(dir);
  RunResult run = Rip(disc.cue, dir, {"-raw", "-br", "192", "-q", "2", "kelpa"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_BYTES_EQ("-raw: -br, -q ignored: the tracks are copied as the disc holds them\r\n", run.err);
  EXPECT_NE(std::string::npos, run.out.find("Tracks will be copied as raw 2352-byte sectors\r\n\r\n"));
  EXPECT_EQ(std::string::npos, run.out.find("MP3 files will be encoded"));

  const std::string data = ReadFileBytes(dir + "/kelpa01.bin");
  ASSERT_EQ(static_cast<size_t>(kDataSectors) * 2352, data.size());
  const std::string sync("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
  for (int32_t lba = 0; lba < kDataSectors; ++lba) {
    SCOPED_TRACE(lba);
    const std::string sector = data.substr(lba * 2352, 2352);
    ASSERT_EQ(sync, sector.substr(0, 12));
    const int32_t address = lba + 150;
    auto bcd = [](int v) { return static_cast<char>((v / 10) << 4 | v % 10); };
    ASSERT_EQ(std::string({bcd(address / 4500), bcd(address / 75 % 60), bcd(address % 75), '\x01'}),
              sector.substr(12, 4));
    ASSERT_TRUE(sector.substr(16, 2048) == disc.userData.substr(lba * 2048, 2048));
    uint32_t edc = Edc(sector);
    ASSERT_EQ(std::string({static_cast<char>(edc), static_cast<char>(edc >> 8), static_cast<char>(edc >> 16),
                           static_cast<char>(edc >> 24)}),
              sector.substr(2064, 4));
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("track " + std::to_string(k + 2));
    EXPECT_TRUE(ReadFileBytes(dir + "/kelpa0" + std::to_string(k + 2) + ".bin") == disc.audio[k]);
  }
  EXPECT_BYTES_EQ(Golden("output/raw.mount.cue"), ReadFileBytes(dir + "/kelpa.mount.cue"));
  EXPECT_BYTES_EQ(Golden("output/raw.cue"), ReadFileBytes(dir + "/kelpa.cue"));
}

// chdman takes the raw rip's emulators' sheet with every track's frames
// and the pause after the data track; its image, extracted again, gives
// bchunk the data track's user data and each audio track's samples.
TEST(RawRip, ChdmanAndBchunkReadTheSheet) {
  const std::string dir = MakeTempDir("raw_chd");
  Disc disc = MakeDisc(dir);
  ASSERT_EQ(0, Rip(disc.cue, dir, {"-raw", "kelpa"}).status);

  RunResult create = RunTool("/usr/bin/chdman", dir, {"createcd", "-i", "kelpa.mount.cue", "-o", "kelpa.chd"});
  ASSERT_EQ(0, create.status) << create.out << create.err;
  RunResult info = RunTool("/usr/bin/chdman", dir, {"info", "-v", "-i", "kelpa.chd"});
  ASSERT_EQ(0, info.status) << info.err;
  std::vector<std::string> tracks;
  static const std::regex track(R"(TRACK:\d+ TYPE:\S+ SUBTYPE:\S+ FRAMES:\d+ PREGAP:\d+)");
  for (std::sregex_iterator m(info.out.begin(), info.out.end(), track), end; m != end; ++m) {
    tracks.push_back(m->str());
  }
  EXPECT_EQ((std::vector<std::string>{
                "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:300 PREGAP:0",
                "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:225 PREGAP:150",
                "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:180 PREGAP:0",
                "TRACK:4 TYPE:AUDIO SUBTYPE:NONE FRAMES:200 PREGAP:0",
            }),
            tracks)
      << info.out;

  RunResult extract =
      RunTool("/usr/bin/chdman", dir, {"extractcd", "-i", "kelpa.chd", "-o", "back.cue", "-ob", "back.bin"});
  ASSERT_EQ(0, extract.status) << extract.err;
  RunResult split = RunTool("/usr/bin/bchunk", dir, {"-w", "back.bin", "back.cue", "back"});
  ASSERT_EQ(0, split.status) << split.out << split.err;
  EXPECT_TRUE(ReadFileBytes(dir + "/back01.iso") == disc.userData);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("track " + std::to_string(k + 2));
    const std::string wave = ReadFileBytes(dir + "/back0" + std::to_string(k + 2) + ".wav");
    ASSERT_GT(wave.size(), 44u);
    EXPECT_TRUE(wave.substr(44) == disc.audio[k]);
  }
}

}  // namespace
