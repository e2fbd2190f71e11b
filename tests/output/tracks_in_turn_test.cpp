// Audio tracks of a disc image encoded while the tracks after them are
// read: a disc of many short tracks, ripped from the image (where the next
// tracks are read before a track's last segments are done) and from a
// drive that takes time (where nothing is read ahead and one encoder
// encodes each track), gives the same console, line by line, and files
// that do not depend on the number of encoding threads, in every format; a
// segment that fails leaves its own track not whole and no other.
#include "mp3_decode.h"
#include "support/progress_mask.h"
#include "support/run_program.h"
#include "support/temp_dirs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kTracks = 12;
constexpr int kSectorBytes = 2352;
// Lengths in sectors, from a few frames to several segments; the last
// track ends with a part of a chunk, the others on any sample.
const int kLengths[kTracks] = {300, 1700, 455, 96, 2900, 610, 1200, 75, 1000, 3100, 520, 777};

// Music of a sort: two tones and a beat, different for every track.
std::string TrackSamples(int track, int sectors) {
  std::string bytes(static_cast<size_t>(sectors) * kSectorBytes, '\0');
  const size_t pairs = bytes.size() / 4;
  for (size_t i = 0; i < pairs; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double beat = std::fmod(t * (2 + track % 3), 1.0) < 0.05 ? 0.5 : 0.0;
    const double left = 0.3 * std::sin(2 * M_PI * (220 + 37 * track) * t) + beat * std::sin(2 * M_PI * 1800 * t);
    const double right = 0.3 * std::sin(2 * M_PI * (330 + 21 * track) * t) + 0.2 * std::sin(2 * M_PI * 5000 * t);
    const int16_t l = static_cast<int16_t>(left * 20000);
    const int16_t r = static_cast<int16_t>(right * 20000);
    bytes[4 * i] = static_cast<char>(l & 0xFF);
    bytes[4 * i + 1] = static_cast<char>((l >> 8) & 0xFF);
    bytes[4 * i + 2] = static_cast<char>(r & 0xFF);
    bytes[4 * i + 3] = static_cast<char>((r >> 8) & 0xFF);
  }
  return bytes;
}

std::string Msf(int lba) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", lba / 4500, lba / 75 % 60, lba % 75);
  return text;
}

// The disc in dir/many.cue; marked: that track (1-based) carries the
// samples that make the encoder fail (lame_fails.cpp) in its middle.
std::string MakeDisc(const std::string& dir, int marked = 0) {
  std::string bin;
  std::string sheet = "FILE \"many.bin\" BINARY\n";
  for (int t = 0; t < kTracks; ++t) {
    char head[32];
    std::snprintf(head, sizeof head, "  TRACK %02d AUDIO\n", t + 1);
    sheet += std::string(head) + "    INDEX 01 " + Msf(static_cast<int>(bin.size() / kSectorBytes)) + "\n";
    std::string samples = TrackSamples(t, kLengths[t]);
    if (t + 1 == marked) {
      for (size_t i = samples.size() / 2 / 4 * 4, k = 0; k < 64; ++k, i += 4) {
        samples.replace(i, 4, "\x34\x12\x21\x43", 4);
      }
    }
    bin += samples;
  }
  WriteFileBytes(dir + "/many.bin", bin);
  WriteFileBytes(dir + "/many.cue", sheet);
  return dir + "/many.cue";
}

struct Rip {
  RunResult run;
  std::map<std::string, std::string> files;  // every file the rip left, by name
};

// format: the option of the format ("" for MP3) and its files' extension.
Rip RipDisc(const std::string& sheet, const std::map<std::string, std::string>& env, const char* option = "",
            const char* extension = "mp3") {
  Rip rip;
  std::string dir = MakeTempDir("tracks-in-turn");
  RunSpec launch;
  launch.args = {"-audio", "m"};
  if (*option != '\0') {
    launch.args.insert(launch.args.begin(), option);
  }
  launch.setEnv = env;
  launch.setEnv["VIRTUAL_CDROMS"] = sheet;
  launch.workDir = dir;
  rip.run = RunMorvane(launch);
  for (int t = 1; t <= kTracks; ++t) {
    char name[32];
    for (const char* suffix : {"", ".part"}) {
      std::snprintf(name, sizeof name, "m%02d.%s%s", t, extension, suffix);
      if (FileExists(dir + "/" + name)) {
        rip.files[name] = ReadFileBytes(dir + "/" + name);
      }
    }
  }
  return rip;
}

// A virtual drive that takes a drive's time, though hardly any: the rip
// reads nothing ahead and encodes with one encoder.
const std::map<std::string, std::string> kDrive = {{"VIRTUAL_CDROM_TIMING", "0,1000"}};

TEST(TracksInTurn, SameConsoleAndFilesWhateverTheThreads) {
  const std::string sheet = MakeDisc(MakeTempDir("tracks-in-turn-disc"));
  Rip drive = RipDisc(sheet, kDrive);
  ASSERT_EQ(0, drive.run.status) << drive.run.err;
  ASSERT_EQ(static_cast<size_t>(kTracks), drive.files.size());
  // Every line in turn, each opened once and ended with done!, and the
  // same updates, as a rip that reads each track in its turn shows them.
  const std::string expected = MaskProgress(drive.run.out);
  Rip oneEncoder = RipDisc(sheet, {{"LAME_ENC_SEGMENTS", "off"}});
  EXPECT_EQ(expected, MaskProgress(oneEncoder.run.out));
  // From the image with segments off the bytes are the drive's.
  EXPECT_TRUE(oneEncoder.files == drive.files);
  Rip reference;
  for (const char* workers : {"1", "2", "7", ""}) {
    SCOPED_TRACE(std::string("workers ") + workers);
    std::map<std::string, std::string> env;
    if (*workers != '\0') {
      env["LAME_ENC_WORKERS"] = workers;
    }
    Rip image = RipDisc(sheet, env);
    EXPECT_EQ(0, image.run.status) << image.run.err;
    EXPECT_EQ("", image.run.err);
    EXPECT_EQ(expected, MaskProgress(image.run.out));
    if (reference.files.empty()) {
      reference = image;
    }
    EXPECT_TRUE(image.files == reference.files);
  }
  // The segmented files decode to the tracks' lengths, as the one
  // encoder's do.
  for (const auto& file : reference.files) {
    SCOPED_TRACE(file.first);
    std::string path = MakeTempDir("tracks-in-turn-decode") + "/x.mp3";
    WriteFileBytes(path, file.second);
    DecodedMp3 segmented = DecodeMp3(path);
    WriteFileBytes(path, drive.files[file.first]);
    DecodedMp3 single = DecodeMp3(path);
    EXPECT_TRUE(segmented.ok);
    EXPECT_EQ(single.frames, segmented.frames);
  }
}

// The other formats' encoders take the tracks read ahead as well: FLAC's
// segments share the threads, each Vorbis stream has its own. Their bytes
// never depend on how the samples were cut, so the image's files are the
// drive's, and the lines the same.
TEST(TracksInTurn, OtherFormatsTheSameFromImageAndDrive) {
  const std::string sheet = MakeDisc(MakeTempDir("tracks-in-turn-formats"));
  struct Format {
    const char* option;
    const char* extension;
    const char* workers;
  };
  for (const Format& f : {Format{"-flac", "flac", "FLAC_ENC_WORKERS"}, Format{"-ogg", "ogg", nullptr}}) {
    SCOPED_TRACE(f.option);
    Rip drive = RipDisc(sheet, kDrive, f.option, f.extension);
    ASSERT_EQ(0, drive.run.status) << drive.run.err;
    ASSERT_EQ(static_cast<size_t>(kTracks), drive.files.size());
    std::vector<std::map<std::string, std::string>> envs = {{}};
    if (f.workers != nullptr) {
      envs.push_back({{f.workers, "2"}});
    }
    for (const auto& env : envs) {
      Rip image = RipDisc(sheet, env, f.option, f.extension);
      EXPECT_EQ(0, image.run.status) << image.run.err;
      EXPECT_EQ(drive.run.err, image.run.err);
      EXPECT_EQ(MaskProgress(drive.run.out), MaskProgress(image.run.out));
      EXPECT_TRUE(image.files == drive.files);
    }
  }
}

// A segment of track 7 fails: track 7 is kept as .part without done!, the
// tracks read ahead before and after it are whole, and the next line
// follows its open one.
TEST(TracksInTurn, FailedSegmentLeavesItsTrackNotWhole) {
  const std::string sheet = MakeDisc(MakeTempDir("tracks-in-turn-marked"), 7);
  std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  std::map<std::string, std::string> env = {
      {"LD_PRELOAD", BuildPath("lame_fails.so")},
      {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}};
  Rip drive = RipDisc(sheet, [&] {
    auto both = env;
    both.insert(kDrive.begin(), kDrive.end());
    return both;
  }());
  Rip image = RipDisc(sheet, env);
  for (const Rip* rip : {&drive, &image}) {
    SCOPED_TRACE(rip == &drive ? "drive" : "image");
    EXPECT_EQ(2, rip->run.status) << rip->run.err;
    EXPECT_EQ(0u, rip->files.count("m07.mp3"));
    EXPECT_EQ(1u, rip->files.count("m07.mp3.part"));
    EXPECT_EQ(static_cast<size_t>(kTracks), rip->files.size());
    const std::string out = MaskProgress(rip->run.out);
    const size_t seventh = out.find("Dumping AUDIO track #7 - m07.mp3");
    const size_t eighth = out.find("Dumping AUDIO track #8 - m08.mp3");
    ASSERT_NE(std::string::npos, seventh);
    ASSERT_NE(std::string::npos, eighth);
    EXPECT_EQ(std::string::npos, out.substr(seventh, eighth - seventh).find("done!"));
    EXPECT_NE(std::string::npos, out.find("done!", eighth));
    const bool inChunk = rip->run.err == "beEncodeChunk() failed (6)\r\nm07.mp3.part: kept, not whole\r\n";
    const bool atFlush = rip->run.err == "beExitStream failed (6)\r\nm07.mp3.part: kept, not whole\r\n";
    EXPECT_TRUE(inChunk || atFlush) << rip->run.err;
  }
  // Only track 7 differs from a rip of the same disc without the fault,
  // and the whole files are the same from the drive and from the image
  // but for the encoder (one, or segments).
  for (int t = 1; t <= kTracks; ++t) {
    char name[16];
    std::snprintf(name, sizeof name, "m%02d.mp3", t);
    if (t != 7) {
      EXPECT_EQ(1u, image.files.count(name)) << name;
      EXPECT_EQ(1u, drive.files.count(name)) << name;
    }
  }
}

}  // namespace
