// Ogg Vorbis and FLAC rips of the sample disc by the built program, each
// file judged by the formats' own tools: flac and metaflac, oggenc,
// oggdec and ogginfo, and sox for the mono and resampled references.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

const char* const kTracks[] = {"02", "03", "04"};

std::string Reference(const char* track) { return BuildPath("sample/reference/track" + std::string(track) + ".pcm"); }

struct Rip {
  RunResult run;
  std::string dir;
  std::vector<std::string> files;  // tracks 2 to 4, as paths
};

Rip RipAudio(const std::vector<std::string>& options, const std::string& extension,
             const std::map<std::string, std::string>& env = {}) {
  Rip rip;
  rip.dir = MakeTempDir("formats");
  RunSpec launch;
  launch.args = options;
  launch.args.push_back("k");
  launch.setEnv = env;
  launch.setEnv["VIRTUAL_CDROMS"] = BuildPath("sample/sample.cue");
  launch.workDir = rip.dir;
  rip.run = RunMorvane(launch);
  for (const char* track : kTracks) {
    rip.files.push_back(rip.dir + "/k" + track + "." + extension);
  }
  return rip;
}

RunResult RunTool(const std::string& program, const std::vector<std::string>& args) {
  RunSpec launch;
  launch.args = args;
  return RunCommand(program, launch);
}

std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

// The normalised correlation of channel c of a and b (channels
// interleaved), over the length of the shorter.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, unsigned channels, unsigned c) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = c; i < std::min(a.size(), b.size()); i += channels) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

// metaflac's word on one field.
std::string Metaflac(const std::string& option, const std::string& file) {
  RunResult r = RunTool(METAFLAC_PROGRAM, {option, file});
  EXPECT_EQ(0, r.status) << r.err;
  return r.out;
}

std::string DecodeFlac(const std::string& file) {
  const std::string raw = file + ".raw";
  // flac checks the MD5 signature of what it decodes against STREAMINFO's.
  RunResult r = RunTool(FLAC_PROGRAM,
                        {"-s", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o", raw, file});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  return ReadFileBytes(raw);
}

std::string DecodeOgg(const std::string& file) {
  const std::string raw = file + ".raw";
  RunResult r = RunTool(OGGDEC_PROGRAM, {"-Q", "-R", "-o", raw, file});
  EXPECT_EQ(0, r.status) << r.err;
  return ReadFileBytes(raw);
}

// The frames of a FLAC file: everything after its metadata blocks.
std::string FlacFrames(const std::string& bytes) {
  size_t at = 4;
  for (bool last = false; !last && at + 4 <= bytes.size();) {
    last = (static_cast<uint8_t>(bytes[at]) & 0x80) != 0;
    at += 4 + (static_cast<uint8_t>(bytes[at + 1]) << 16 | static_cast<uint8_t>(bytes[at + 2]) << 8 |
               static_cast<uint8_t>(bytes[at + 3]));
  }
  return at <= bytes.size() ? bytes.substr(at) : std::string();
}

// The track made mono and/or resampled by sox, a converter of its own.
std::string SoxReference(const char* track, const std::string& dir, unsigned hz, unsigned channels) {
  const std::string out = dir + "/sox" + track + ".raw";
  RunResult r = RunTool(SOX_PROGRAM, {"-t",
                                      "raw",
                                      "-r",
                                      "44100",
                                      "-e",
                                      "signed",
                                      "-b",
                                      "16",
                                      "-c",
                                      "2",
                                      Reference(track),
                                      "-t",
                                      "raw",
                                      "-r",
                                      std::to_string(hz),
                                      "-e",
                                      "signed",
                                      "-b",
                                      "16",
                                      "-c",
                                      std::to_string(channels),
                                      out});
  EXPECT_EQ(0, r.status) << r.err;
  return ReadFileBytes(out);
}

// Every track bit for bit, with STREAMINFO's total and signature; the same
// bytes on one worker as on all; and the frames are libFLAC's own at each
// -q's level, as the flac tool writes them over the same samples.
TEST(FormatRips, FlacIsEveryTrackBitForBit) {
  Rip all = RipAudio({"-flac", "-audio"}, "flac");
  Rip one = RipAudio({"-flac", "-audio"}, "flac", {{"FLAC_ENC_WORKERS", "1"}});
  ASSERT_EQ(0, all.run.status) << all.run.err;
  ASSERT_EQ(0, one.run.status) << one.run.err;
  EXPECT_EQ("", all.run.err);
  for (size_t t = 0; t < all.files.size(); ++t) {
    SCOPED_TRACE(kTracks[t]);
    const std::string pcm = ReadFileBytes(Reference(kTracks[t]));
    EXPECT_TRUE(DecodeFlac(all.files[t]) == pcm);
    EXPECT_EQ(std::to_string(pcm.size() / 4) + "\n", Metaflac("--show-total-samples", all.files[t]));
    RunResult md5 = RunTool(MD5SUM_PROGRAM, {Reference(kTracks[t])});
    EXPECT_EQ(md5.out.substr(0, 32) + "\n", Metaflac("--show-md5sum", all.files[t]));
    EXPECT_TRUE(ReadFileBytes(all.files[t]) == ReadFileBytes(one.files[t]));
  }

  const struct {
    const char* quality;
    const char* level;
  } levels[] = {{"0", "-0"}, {"1", "-5"}, {"2", "-8"}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.level);
    Rip rip = RipAudio({"-flac", "-audio", "-q", l.quality}, "flac");
    ASSERT_EQ(0, rip.run.status) << rip.run.err;
    const std::string theirs = rip.dir + "/flac03.flac";
    RunResult r = RunTool(FLAC_PROGRAM, {"-s", l.level, "-b", "4096", "--no-padding", "--no-seektable",
                                         "--force-raw-format", "--endian=little", "--sign=signed", "--channels=2",
                                         "--bps=16", "--sample-rate=44100", "-o", theirs, Reference("03")});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string ours = FlacFrames(ReadFileBytes(rip.files[1]));
    EXPECT_GT(ours.size(), 100000u);
    EXPECT_TRUE(ours == FlacFrames(ReadFileBytes(theirs)));
  }
}

// What oggenc writes for the same samples, at the serial number the module
// gives every stream.
std::string Oggenc(const char* track, const std::string& dir, const std::vector<std::string>& settings) {
  const std::string out = dir + "/oggenc" + track + ".ogg";
  std::vector<std::string> args = {"-Q", "-r", "-s", std::to_string(0x4D4F5256), "-o", out};
  args.insert(args.end(), settings.begin(), settings.end());
  args.push_back(Reference(track));
  RunResult r = RunTool(OGGENC_PROGRAM, args);
  EXPECT_EQ(0, r.status) << r.err;
  return ReadFileBytes(out);
}

// Exactly the track's samples (its granule positions say so), the signal
// matched, and oggenc's own bytes at the quality of each -q, or at the
// nominal bitrate of -br; and the sheets name the files.
TEST(FormatRips, OggIsOggencsOwnAndDecodesToEveryTrack) {
  Rip rip = RipAudio({"-ogg"}, "ogg");
  ASSERT_EQ(0, rip.run.status) << rip.run.err;
  EXPECT_EQ("", rip.run.err);
  for (size_t t = 0; t < rip.files.size(); ++t) {
    SCOPED_TRACE(kTracks[t]);
    std::vector<int16_t> pcm = Samples(ReadFileBytes(Reference(kTracks[t])));
    std::vector<int16_t> decoded = Samples(DecodeOgg(rip.files[t]));
    EXPECT_EQ(pcm.size(), decoded.size());
    // Track 4's hiss comes back as noise like it, not as itself.
    EXPECT_GT(Correlation(pcm, decoded, 2, 0), 0.98);
    EXPECT_GT(Correlation(pcm, decoded, 2, 1), 0.98);
    EXPECT_TRUE(ReadFileBytes(rip.files[t]) == Oggenc(kTracks[t], rip.dir, {"-q", "4"}));
  }
  const std::string cue = ReadFileBytes(rip.dir + "/k.cue");
  EXPECT_NE(cue.find("FILE \"k02.ogg\" BINARY\r\nTRACK 2 AUDIO\r\n"), std::string::npos) << cue;
  const std::string mount = ReadFileBytes(rip.dir + "/k.mount.cue");
  EXPECT_NE(mount.find("FILE \"k04.ogg\" MP3\r\n  TRACK 04 AUDIO\r\n"), std::string::npos) << mount;

  const struct {
    std::vector<std::string> options, oggenc;
  } settings[] = {
      {{"-q", "0"}, {"-q", "2"}},
      {{"-q", "2"}, {"-q", "6"}},
      {{"-br", "192", "-q", "0"}, {"-b", "192"}},  // a bitrate, not the quality
  };
  for (const auto& c : settings) {
    SCOPED_TRACE(c.oggenc[0] + " " + c.oggenc[1]);
    std::vector<std::string> options = {"-ogg", "-audio"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Rip other = RipAudio(options, "ogg");
    ASSERT_EQ(0, other.run.status) << other.run.err;
    EXPECT_TRUE(ReadFileBytes(other.files[1]) == Oggenc("03", other.dir, c.oggenc));
  }
}

// -br asks Vorbis for a nominal bitrate, moved to the nearest it accepts and
// said once; FLAC ignores it, said once, and writes the same files.
TEST(FormatRips, BitrateAskedFor) {
  Rip ogg = RipAudio({"-ogg", "-br", "32", "-audio"}, "ogg");
  EXPECT_EQ(0, ogg.run.status);
  EXPECT_EQ("vorbis_enc: writing 45 kbit/s, not the 32 asked for\n", ogg.run.err);
  RunResult info = RunTool(OGGINFO_PROGRAM, {ogg.files[0]});
  EXPECT_NE(info.out.find("Nominal bitrate: 45.000000 kb/s"), std::string::npos) << info.out;
  EXPECT_EQ(ReadFileBytes(Reference("02")).size() / 2, Samples(DecodeOgg(ogg.files[0])).size());

  Rip flac = RipAudio({"-flac", "-br", "160", "-audio"}, "flac");
  Rip plain = RipAudio({"-flac", "-audio"}, "flac");
  EXPECT_EQ(0, flac.run.status);
  EXPECT_EQ("flac_enc: FLAC is lossless: the 160 kbit/s asked for does not apply\n", flac.run.err);
  for (size_t t = 0; t < flac.files.size(); ++t) {
    EXPECT_TRUE(ReadFileBytes(flac.files[t]) == ReadFileBytes(plain.files[t])) << kTracks[t];
  }
}

// -mono and -rs: the channels, rate and length that they ask for, the
// samples matching sox's conversion of the track.
TEST(FormatRips, MonoAndResampled) {
  const struct {
    const char* extension;
    std::vector<std::string> options;
    unsigned hz, channels;
    double least;  // correlation with sox's conversion
  } cases[] = {
      {"flac", {"-flac", "-mono"}, 44100, 1, 0.99999},
      {"flac", {"-flac", "-rs", "22050"}, 22050, 2, 0.999},
      {"flac", {"-flac", "-rs", "48000", "-mono"}, 48000, 1, 0.999},
      {"ogg", {"-ogg", "-rs", "32000", "-mono"}, 32000, 1, 0.99},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& o : c.options) {
      shown += o + " ";
    }
    SCOPED_TRACE(shown);
    std::vector<std::string> options = c.options;
    options.push_back("-audio");
    Rip rip = RipAudio(options, c.extension);
    ASSERT_EQ(0, rip.run.status) << rip.run.err;
    for (size_t t = 0; t < rip.files.size(); ++t) {
      SCOPED_TRACE(kTracks[t]);
      const uint64_t frames = ReadFileBytes(Reference(kTracks[t])).size() / 4;
      const uint64_t expected = (frames * c.hz + 44099) / 44100;
      std::vector<int16_t> decoded;
      if (std::string(c.extension) == "flac") {
        EXPECT_EQ(std::to_string(c.hz) + "\n", Metaflac("--show-sample-rate", rip.files[t]));
        EXPECT_EQ(std::to_string(c.channels) + "\n", Metaflac("--show-channels", rip.files[t]));
        decoded = Samples(DecodeFlac(rip.files[t]));
      } else {
        RunResult info = RunTool(OGGINFO_PROGRAM, {rip.files[t]});
        EXPECT_NE(info.out.find("Rate: " + std::to_string(c.hz)), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Channels: " + std::to_string(c.channels)), std::string::npos) << info.out;
        decoded = Samples(DecodeOgg(rip.files[t]));
      }
      EXPECT_EQ(expected * c.channels, decoded.size());
      std::vector<int16_t> theirs = Samples(SoxReference(kTracks[t], rip.dir, c.hz, c.channels));
      for (unsigned ch = 0; ch < c.channels; ++ch) {
        EXPECT_GT(Correlation(theirs, decoded, c.channels, ch), c.least) << "channel " << ch;
      }
    }
  }
}

}  // namespace
