// Whole rips by the built program over virtual drives, checked with real
// peers: the reference image and an ISO 9660 reader for the data track,
// libmpg123 against the reference samples for the audio tracks.
#include "mp3_decode.h"
#include "support/golden.h"
#include "support/progress_mask.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

std::string SampleDir() { return BuildPath("sample"); }

std::vector<double> PcmChannel(const std::string& bytes, int channel) {
  std::vector<double> out;
  for (size_t i = 2 * channel; i + 1 < bytes.size(); i += 4) {
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return out;
}

// Signal to error in dB of got against want delayed by delay, leaving out
// the first and last frame.
double Snr(const std::vector<double>& want, const std::vector<double>& got, size_t delay) {
  double signal = 0, error = 0;
  for (size_t n = 1152; n + 1152 < want.size() && n + delay < got.size(); ++n) {
    double e = got[n + delay] - want[n];
    signal += want[n] * want[n];
    error += e * e;
  }
  return 10 * std::log10(signal / std::max(error, 1e-9));
}

// The encoder's delay (576) and the decoder's (529) lead the decoded samples.
constexpr size_t kCodecDelay = 576 + 529;

struct Comparison {
  size_t referenceFrames, decodedFrames;
  double snrLeft, snrRight, snrSwapped;
};

Comparison CompareWithReference(const DecodedMp3& mp3, const std::string& pcm) {
  std::vector<double> left = PcmChannel(pcm, 0), right = PcmChannel(pcm, 1);
  std::vector<double> gotLeft = DecodedChannel(mp3, 0), gotRight = DecodedChannel(mp3, mp3.channels - 1);
  return {left.size(), gotLeft.size(), Snr(left, gotLeft, kCodecDelay), Snr(right, gotRight, kCodecDelay),
          Snr(left, gotRight, kCodecDelay)};
}

TEST(Rip, SampleDisc) {
  std::string dir = MakeTempDir("rip_sample");
  RunSpec launch;
  launch.args = {"kelpa"};
  launch.setEnv = {{"VIRTUAL_CDROMS", SampleDir() + "/sample.cue"}};
  launch.workDir = dir;
  RunResult run = RunMorvane(launch);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_BYTES_EQ(Golden("output/sample_rip.txt"), MaskProgress(run.out));

  // Track 1's extent runs into track 2's INDEX 00 audio, where the Mode 1
  // reads stop.
  std::string iso = ReadFileBytes(dir + "/kelpa01.iso");
  EXPECT_TRUE(iso == ReadFileBytes(SampleDir() + "/reference/track01.iso"));
  RunSpec isoInfo;
  isoInfo.args = {"--no-header", "-f", dir + "/kelpa01.iso"};
  RunResult listing = RunCommand("/usr/bin/iso-info", isoInfo);
  EXPECT_EQ(0, listing.status) << listing.err;
  EXPECT_NE(std::string::npos, listing.out.find("/GAME.EXE")) << listing.out;

  for (int track = 2; track <= 4; ++track) {
    SCOPED_TRACE(testing::Message() << "track " << track);
    char name[32], reference[32];
    std::snprintf(name, sizeof name, "/kelpa%02d.mp3", track);
    std::snprintf(reference, sizeof reference, "/reference/track%02d.pcm", track);
    DecodedMp3 mp3 = DecodeMp3(dir + name);
    ASSERT_TRUE(mp3.ok);
    EXPECT_EQ(2, mp3.channels);
    EXPECT_EQ(44100, mp3.rate);
    EXPECT_EQ(std::set<int>{128}, mp3.bitrates);
    Comparison c = CompareWithReference(mp3, ReadFileBytes(SampleDir() + reference));
    // The padding fills the last frame, never a whole one more.
    EXPECT_GE(c.decodedFrames, c.referenceFrames + kCodecDelay);
    EXPECT_LT(c.decodedFrames, c.referenceFrames + kCodecDelay + 1152);
    EXPECT_GT(c.snrLeft, 15);
    EXPECT_GT(c.snrRight, 15);
    EXPECT_LT(c.snrSwapped, 3);
  }
}

// A small disc of a data track (200 sectors) and an audio track (3 seconds),
// with the sectors listed in unreadable failing like scratches.
struct SmallDisc {
  std::string cue, iso, pcm;
};

SmallDisc MakeSmallDisc(const std::string& dir, const std::string& unreadable = "", uint32_t dataSectors = 200,
                        int audioSectors = 225) {
  SmallDisc disc;
  for (uint32_t lba = 0; lba < dataSectors; ++lba) {
    std::string sector(2048, static_cast<char>(lba * 37));
    std::snprintf(&sector[0], 32, "sector %u", lba);
    disc.iso += sector;
  }
  for (int n = 0; n < audioSectors * 588; ++n) {
    double t = n / 44100.0;
    int16_t frame[2] = {static_cast<int16_t>(10000 * std::sin(2 * M_PI * (400 * t + 300 * t * t))),
                        static_cast<int16_t>(7000 * std::sin(2 * M_PI * 900 * t) * (0.5 + 0.5 * std::cos(3 * t)))};
    for (int16_t value : frame) {
      disc.pcm += static_cast<char>(static_cast<uint16_t>(value) & 0xFF);
      disc.pcm += static_cast<char>(static_cast<uint16_t>(value) >> 8);
    }
  }
  WriteFileBytes(dir + "/data.iso", disc.iso);
  WriteFileBytes(dir + "/audio.bin", disc.pcm);
  disc.cue = dir + "/disc.cue";
  WriteFileBytes(disc.cue, (unreadable.empty() ? "" : "REM MORVANE_UNREADABLE " + unreadable + "\r\n") +
                               "FILE \"data.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
                               "FILE \"audio.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n");
  return disc;
}

RunResult Rip(const std::string& cue, const std::string& dir, std::vector<std::string> args) {
  RunSpec launch;
  launch.args = std::move(args);
  launch.setEnv = {{"VIRTUAL_CDROMS", cue}};
  launch.workDir = dir;
  return RunMorvane(launch);
}

// The image holds zeros in place of the sector that did not read and every
// other sector of the track; the track is not done, so it is kept as
// NAME.part.
TEST(Rip, UnreadableSectorCostsOnlyItself) {
  std::string dir = MakeTempDir("rip_unreadable");
  SmallDisc disc = MakeSmallDisc(dir, "20");
  RunResult run = Rip(disc.cue, dir, {"kelpa"});
  EXPECT_EQ(2, run.status);
  EXPECT_BYTES_EQ(
      "Read error in track 1 at sector 20: medium error: unrecovered read error\r\nkelpa01.iso.part: kept, not "
      "whole\r\n",
      run.err);
  std::string image = disc.iso;
  image.replace(20 * 2048, 2048, std::string(2048, '\0'));
  EXPECT_FALSE(FileExists(dir + "/kelpa01.iso"));
  EXPECT_TRUE(ReadFileBytes(dir + "/kelpa01.iso.part") == image);
  // The line ends where the track ended; the next track starts its own.
  std::string atHundred = std::string(35, '\b') + "50%  ##:## elapsed  ##:## remaining";
  EXPECT_NE(std::string::npos, MaskProgress(run.out).find(atHundred + "\r\nDumping AUDIO track #2 - kelpa02.mp3...."));
  // The last track is read up to the lead-out.
  DecodedMp3 mp3 = DecodeMp3(dir + "/kelpa02.mp3");
  ASSERT_TRUE(mp3.ok);
  Comparison c = CompareWithReference(mp3, disc.pcm);
  EXPECT_GE(c.decodedFrames, c.referenceFrames + kCodecDelay);
  EXPECT_LT(c.decodedFrames, c.referenceFrames + kCodecDelay + 1152);
  EXPECT_GT(c.snrLeft, 15);
  EXPECT_GT(c.snrRight, 15);
  EXPECT_TRUE(run.out.size() >= 13 && run.out.compare(run.out.size() - 13, 13, "\r\nAll Done!\r\n") == 0);
}

// Each kind of file under a file size limit of nothing (ulimit -f 0). A long
// track fails while it is copied, a short one only when its last bytes
// leave the stream's buffer at the close; either way nothing is reported
// done, the line names the file and the reason, what was written is kept as
// NAME.part, and the run ends with 2.
TEST(Rip, OutputOverTheSizeLimit) {
  const std::string tooLarge = ": File too large\r\n";
  struct Case {
    const char* what;
    std::string option, file;
    uint32_t dataSectors;
    int audioSectors;
    std::string err;
  } cases[] = {
      {"the cue sheet", "-cue", "kelpa.cue", 200, 225, "kelpa.cue" + tooLarge},
      {"a long image", "-data", "kelpa01.iso", 200, 225, "Output file write error\r\nkelpa01.iso" + tooLarge},
      {"an image of one sector", "-data", "kelpa01.iso", 1, 225, "Output file write error\r\nkelpa01.iso" + tooLarge},
      {"a long MP3", "-audio", "kelpa02.mp3", 200, 225, "Output file write error\r\nkelpa02.mp3" + tooLarge},
      {"an MP3 of ten sectors", "-audio", "kelpa02.mp3", 200, 10, "Output file write error\r\nkelpa02.mp3" + tooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = MakeTempDir("rip_limit");
    SmallDisc disc = MakeSmallDisc(dir, "", c.dataSectors, c.audioSectors);
    RunSpec launch;
    launch.args = {"-c", "ulimit -f 0 && exec \"$0\" \"$@\"", BuildPath("morvane"), c.option, "kelpa"};
    launch.setEnv = {{"VIRTUAL_CDROMS", disc.cue}};
    launch.workDir = dir;
    RunResult run = RunCommand("/bin/sh", launch);
    EXPECT_EQ(2, run.status);
    // A run that copies a track writes its log too, which fails the same way.
    const std::string log = c.option == "-cue" ? "" : "kelpa.log" + tooLarge + "kelpa.log.part: kept, not whole\r\n";
    EXPECT_BYTES_EQ(c.err + c.file + ".part: kept, not whole\r\n" + log, run.err);
    EXPECT_EQ(std::string::npos, run.out.find("done!")) << Visible(run.out);
    EXPECT_TRUE(run.out.size() >= 13 && run.out.compare(run.out.size() - 13, 13, "\r\nAll Done!\r\n") == 0);
    EXPECT_FALSE(FileExists(dir + "/" + c.file));
    EXPECT_EQ("", ReadFileBytes(dir + "/" + c.file + ".part"));
  }
}

TEST(Rip, Mp3SettingsShowInTheFile) {
  std::string dir = MakeTempDir("rip_settings");
  SmallDisc disc = MakeSmallDisc(dir);
  RunResult run = Rip(disc.cue, dir, {"-audio", "-mono", "-br", "64", "-rs", "22050", "-q", "0", "low"});
  EXPECT_EQ(0, run.status);
  DecodedMp3 mp3 = DecodeMp3(dir + "/low02.mp3");
  ASSERT_TRUE(mp3.ok);
  EXPECT_EQ(1, mp3.channels);
  EXPECT_EQ(22050, mp3.rate);
  EXPECT_EQ(std::set<int>{64}, mp3.bitrates);
  EXPECT_EQ(std::set<int>{1}, mp3.mpegVersions);  // MPEG-2
  EXPECT_FALSE(FileExists(dir + "/low01.iso"));

  run = Rip(disc.cue, dir, {"-audio", "-br", "192", "-q", "2", "high"});
  EXPECT_EQ(0, run.status);
  mp3 = DecodeMp3(dir + "/high02.mp3");
  ASSERT_TRUE(mp3.ok);
  EXPECT_EQ(2, mp3.channels);
  EXPECT_EQ(44100, mp3.rate);
  EXPECT_EQ(std::set<int>{192}, mp3.bitrates);
  run = Rip(disc.cue, dir, {"-audio", "-br", "192", "-q", "0", "fast"});
  EXPECT_NE(ReadFileBytes(dir + "/high02.mp3"), ReadFileBytes(dir + "/fast02.mp3"));
}

}  // namespace
