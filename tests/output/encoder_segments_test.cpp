// The encoder module's segments, through the built program as a user runs
// it: the same MP3 files whatever the number of encoding threads, the
// same frames as one encoder and as Debian's lame over the same samples,
// the settings that are moved said once, and a rip that still completes
// when no thread can be started.
#include "mp3_decode.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string SampleDir() { return BuildPath("sample"); }

// The elapsed and remaining times depend on the machine.
std::string MaskTimes(const std::string& out) {
  static const std::regex times("\\d\\d:\\d\\d elapsed  \\d\\d:\\d\\d remaining");
  return std::regex_replace(out, times, "##:## elapsed  ##:## remaining");
}

const char* const kTracks[] = {"02", "03", "04"};

struct Rip {
  RunResult run;
  std::vector<std::string> mp3s;  // tracks 2 to 4
};

Rip RipAudio(const std::vector<std::string>& options, const std::map<std::string, std::string>& env) {
  Rip rip;
  std::string dir = MakeTempDir("segments");
  RunSpec launch;
  launch.args = options;
  launch.args.push_back("-audio");
  launch.args.push_back("k");
  launch.setEnv = env;
  launch.setEnv["VIRTUAL_CDROMS"] = SampleDir() + "/sample.cue";
  launch.workDir = dir;
  rip.run = RunMorvane(launch);
  for (const char* track : kTracks) {
    rip.mp3s.push_back(ReadFileBytes(dir + "/k" + track + ".mp3"));
  }
  return rip;
}

// Layer III frames of a stream, as byte ranges.
std::vector<std::string> Frames(const std::string& bytes) {
  static const int kbps1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  std::vector<std::string> frames;
  for (size_t at = 0; at + 4 <= bytes.size();) {
    const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
      break;
    }
    int bits = (h[1] >> 3) & 3, version = bits == 3 ? 0 : bits == 2 ? 1 : 2;
    int kbps = (version == 0 ? kbps1 : kbps2)[(h[2] >> 4) & 15];
    size_t length = static_cast<size_t>((version == 0 ? 144000 : 72000) * kbps / rates[version][(h[2] >> 2) & 3] +
                                        ((h[2] >> 1) & 1));
    if (length == 0) {
      break;
    }
    frames.push_back(bytes.substr(at, length));
    at += length;
  }
  return frames;
}

// Segments join without a seam: as many frames as one encoder's, nearly all
// the same bytes, and decoded samples that differ at most by coding noise
// in a quiet passage (a frame lost, doubled or primed wrongly differs by
// thousands).
void ExpectSeamless(const std::string& segmented, const std::string& single, const std::string& dir) {
  std::vector<std::string> a = Frames(segmented), b = Frames(single);
  ASSERT_EQ(b.size(), a.size());
  ASSERT_GT(a.size(), 500u);
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    same += a[i] == b[i];
  }
  EXPECT_GE(same, a.size() * 99 / 100);
  WriteFileBytes(dir + "/a.mp3", segmented);
  WriteFileBytes(dir + "/b.mp3", single);
  DecodedMp3 da = DecodeMp3(dir + "/a.mp3"), db = DecodeMp3(dir + "/b.mp3");
  ASSERT_TRUE(da.ok && db.ok);
  ASSERT_EQ(db.samples.size(), da.samples.size());
  int largest = 0;
  for (size_t i = 0; i < da.samples.size(); ++i) {
    largest = std::max(largest, std::abs(da.samples[i] - db.samples[i]));
  }
  EXPECT_LE(largest, 64);
}

TEST(EncoderSegments, SameFilesWhateverTheThreadsAndSeamlessAgainstOneEncoder) {
  const std::vector<std::vector<std::string>> settings = {
      {}, {"-mono", "-br", "64", "-rs", "22050"}, {"-rs", "8000"}, {"-rs", "48000", "-br", "320", "-q", "2"}};
  std::string scratch = MakeTempDir("segments-compare");
  for (const auto& options : settings) {
    std::string shown;
    for (const std::string& o : options) {
      shown += o + " ";
    }
    SCOPED_TRACE(shown);
    Rip all = RipAudio(options, {});
    Rip one = RipAudio(options, {{"LAME_ENC_WORKERS", "1"}});
    Rip single = RipAudio(options, {{"LAME_ENC_SEGMENTS", "off"}});
    for (const Rip* rip : {&all, &one, &single}) {
      EXPECT_EQ(0, rip->run.status) << rip->run.err;
    }
    EXPECT_TRUE(MaskTimes(single.run.out) == MaskTimes(all.run.out));
    for (size_t t = 0; t < all.mp3s.size(); ++t) {
      SCOPED_TRACE(kTracks[t]);
      EXPECT_TRUE(all.mp3s[t] == one.mp3s[t]);
      ExpectSeamless(all.mp3s[t], single.mp3s[t], scratch);
    }
  }
}

// The program's settings by default are lame's "-m j -b 128 -q 5 --nores":
// the segmented files are the ones lame itself writes for the same samples.
TEST(EncoderSegments, DefaultFilesAreLamesOwn) {
  Rip rip = RipAudio({}, {});
  ASSERT_EQ(0, rip.run.status);
  std::string dir = MakeTempDir("segments-lame");
  for (size_t t = 0; t < rip.mp3s.size(); ++t) {
    SCOPED_TRACE(kTracks[t]);
    RunSpec lame;
    lame.args = {"-r",
                 "-s",
                 "44.1",
                 "--bitwidth",
                 "16",
                 "--signed",
                 "--little-endian",
                 "-m",
                 "j",
                 "-b",
                 "128",
                 "-q",
                 "5",
                 "--nores",
                 "-t",
                 "-o",
                 "--noreplaygain",
                 "--quiet",
                 SampleDir() + "/reference/track" + kTracks[t] + ".pcm",
                 dir + "/lame.mp3"};
    ASSERT_EQ(0, RunCommand("/usr/bin/lame", lame).status);
    EXPECT_TRUE(ReadFileBytes(dir + "/lame.mp3") == rip.mp3s[t]);
  }
}

TEST(EncoderSegments, SettingsThatAreMovedAreSaidOnce) {
  struct Case {
    std::vector<std::string> options;
    const char* err;
  } cases[] = {
      {{}, ""},
      {{"-br", "144"}, "lame_enc: writing 128 kbit/s, not the 144 asked for\n"},
      {{"-rs", "9000"}, "lame_enc: writing 8000 Hz at 64 kbit/s, not the 9000 Hz at 128 kbit/s asked for\n"},
      {{"-rs", "22050", "-br", "320"}, "lame_enc: writing 160 kbit/s, not the 320 asked for\n"},
      {{"-rs", "40000"}, "lame_enc: writing 44100 Hz, not the 40000 Hz asked for\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Rip rip = RipAudio(c.options, {});
    EXPECT_EQ(0, rip.run.status);
    EXPECT_EQ(c.err, rip.run.err);
  }
}

TEST(EncoderSegments, BadSettingsAreSaidOnceAndTheDefaultHolds) {
  Rip plain = RipAudio({}, {});
  struct Case {
    const char* name;
    const char* value;
    const char* err;
  } cases[] = {
      {"LAME_ENC_SEGMENTS", "maybe",
       "lame_enc: LAME_ENC_SEGMENTS=maybe is neither on nor off; streams are encoded in segments\n"},
      {"LAME_ENC_WORKERS", "0", "lame_enc: LAME_ENC_WORKERS=0 is not a count of threads from 1; one per processor ("},
      {"LAME_ENC_WORKERS", "-2", "lame_enc: LAME_ENC_WORKERS=-2 is not a count of threads from 1; one per processor ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Rip rip = RipAudio({}, {{c.name, c.value}});
    EXPECT_EQ(0, rip.run.status);
    EXPECT_EQ(0u, rip.run.err.find(c.err)) << rip.run.err;
    EXPECT_EQ(1, std::count(rip.run.err.begin(), rip.run.err.end(), '\n')) << rip.run.err;
    EXPECT_TRUE(plain.mp3s == rip.mp3s);
  }
}

// A system out of threads: the rip encodes on the program's own thread and
// writes the same files, both modules saying so once. Requests are deferred
// too, so that the ASPI manager's worker is also refused.
TEST(EncoderSegments, NoThreadsEncodesOnTheCallersThread) {
  Rip plain = RipAudio({}, {});
  std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  Rip rip = RipAudio({}, {{"LD_PRELOAD", BuildPath("no_threads.so")},
                          {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"},
                          {"WNASPI32_COMPLETION", "deferred"}});
  EXPECT_EQ(0, rip.run.status) << rip.run.err;
  EXPECT_EQ(MaskTimes(plain.run.out), MaskTimes(rip.run.out));
  EXPECT_TRUE(plain.mp3s == rip.mp3s);
  EXPECT_NE(std::string::npos, rip.run.err.find("lame_enc: cannot start an encoding thread (")) << rip.run.err;
  EXPECT_NE(std::string::npos, rip.run.err.find("); encoding on the calling thread\n")) << rip.run.err;
  EXPECT_NE(std::string::npos, rip.run.err.find("wnaspi32: cannot start the worker thread")) << rip.run.err;
  // The read-ahead wants a thread only where the drive is slow beside the
  // program (a sanitizer's build can be): its line may come too.
  const bool readAheadTold = rip.run.err.find("no thread to read ahead on") != std::string::npos;
  EXPECT_EQ(readAheadTold ? 3 : 2, std::count(rip.run.err.begin(), rip.run.err.end(), '\n')) << rip.run.err;
}

// One segment's encoder fails inside the module: the module says so to the
// program, and the track is kept as NAME.part, never taken for whole with
// the segment left out; the other tracks are whole, and the run ends with 2.
TEST(EncoderSegments, FailedSegmentLeavesItsTrackUnfinished) {
  Rip plain = RipAudio({}, {});
  std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  std::string dir = MakeTempDir("failed-segment");
  RunSpec launch;
  launch.args = {"-audio", "k"};
  launch.setEnv["VIRTUAL_CDROMS"] = SampleDir() + "/sample.cue";
  launch.setEnv["LD_PRELOAD"] = BuildPath("failing_encoder.so");
  launch.setEnv["ASAN_OPTIONS"] = asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  launch.workDir = dir;
  RunResult run = RunMorvane(launch);
  EXPECT_EQ(2, run.status) << run.err;
  // The failure comes back from the chunk that collects the segment, or
  // from the stream's end when the segment was still running then.
  const bool atChunk = run.err.rfind("beEncodeChunk() failed (6)\r\n", 0) == 0;
  const bool atEnd = run.err.rfind("beExitStream failed (6)\r\n", 0) == 0;
  EXPECT_TRUE(atChunk || atEnd) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("\r\nk02.mp3.part: kept, not whole\r\n")) << run.err;
  const size_t two = run.out.find("AUDIO track #2"), three = run.out.find("AUDIO track #3");
  ASSERT_LT(two, three) << run.out;
  EXPECT_EQ(std::string::npos, run.out.substr(two, three - two).find("done!")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("done!", three)) << run.out;
  EXPECT_FALSE(FileExists(dir + "/k02.mp3"));
  EXPECT_TRUE(FileExists(dir + "/k02.mp3.part"));
  EXPECT_TRUE(ReadFileBytes(dir + "/k03.mp3") == plain.mp3s[1]);
  EXPECT_TRUE(ReadFileBytes(dir + "/k04.mp3") == plain.mp3s[2]);
}

}  // namespace
