// lame_enc.so against a real decoder: through the program's own encoder
// loop for whole tracks, and entry point by entry point for the rest.
#include "capture.h"
#include "fake_disc.h"
#include "encoder_api/be_config.h"
#include "mp3_decode.h"
#include "output/track_dump.h"
#include "support/run_program.h"
#include "win32/win32.h"  // before the stand-ins, which use its types
#include "win32/stand_in_modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

FakeDisc fake;

// Track trackNumber of the disc, encoded into fileName.
bool EncodePlanned(unsigned trackNumber, const std::string& fileName, int32_t mono, int32_t bitrate, int32_t rate,
                   int32_t quality) {
  PlannedTrack track = PlanTrack(fake.Toc(), trackNumber, "");
  track.FileName = fileName;
  return EncodeAudioTrack(fake, &track, Mp3Settings{mono, bitrate, rate, quality});
}

void* Module() {
  static void* module = dlopen(BuildPath("lame_enc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  return module;
}

void* RealEntry(const char* name) { return dlsym(Module(), name); }

template <typename Fn>
Fn Entry(const char* name) {
  return reinterpret_cast<Fn>(RealEntry(name));
}

constexpr int32_t kTrackStart = 1000;
constexpr int32_t kTrackSectors = 300;  // 4 seconds
constexpr size_t kInputFrames = kTrackSectors * 588;

std::vector<int16_t> ReferencePcm() {
  std::string bytes = FakeSectors(kTrackStart, kTrackStart + kTrackSectors, false);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return pcm;
}

// The reference as the decoder should give it back: one channel (the mix
// for mono), every step-th sample for an output rate 44100 / step.
std::vector<double> Expected(const std::vector<int16_t>& pcm, int channel, bool mono, size_t step) {
  std::vector<double> out;
  for (size_t n = 0; n < pcm.size() / 2; n += step) {
    out.push_back(mono ? (pcm[2 * n] + pcm[2 * n + 1]) / 2.0 : pcm[2 * n + channel]);
  }
  return out;
}

// Signal to error in dB of got against want delayed by delay samples, over
// [from, to) of want; by default the middle of the track (the first and last
// frames ramp in and out).
double Snr(const std::vector<double>& want, const std::vector<double>& got, size_t delay, size_t from = 1152,
           size_t to = SIZE_MAX) {
  double signal = 0, error = 0;
  to = std::min(to, want.size() - 1152);
  for (size_t n = from; n < to && n + delay < got.size(); ++n) {
    signal += want[n] * want[n];
    error += (got[n + delay] - want[n]) * (got[n + delay] - want[n]);
  }
  return 10 * std::log10(signal / std::max(error, 1e-9));
}

// The delay (in output samples) at which got best matches want.
size_t BestDelay(const std::vector<double>& want, const std::vector<double>& got) {
  size_t best = 0;
  double bestSnr = -1e9;
  for (size_t delay = 0; delay < 3000 && delay < got.size(); ++delay) {
    double snr = Snr(want, got, delay, 1152, 1152 + 4096);
    if (snr > bestSnr) {
      bestSnr = snr;
      best = delay;
    }
  }
  return best;
}

class LameEncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, Module()) << dlerror();
    RegisterStandInModule("lame_enc.dll", RealEntry);
    dir = MakeTempDir("lame_enc");
    fake.Set(1, {{kTrackStart, false}, {kTrackStart + kTrackSectors, false}}, kTrackStart + kTrackSectors + 75);
  }
  void TearDown() override { ClearStandInModules(); }

  std::string EncodeTrack(int32_t mono, int32_t bitrate, int32_t rate, int32_t quality) {
    std::string name = dir + "/t" + std::to_string(mono) + "_" + std::to_string(bitrate) + "_" + std::to_string(rate) +
                       "_" + std::to_string(quality) + ".mp3";
    bool result = false;
    Console console = Capture([&] { result = EncodePlanned(1, name, mono, bitrate, rate, quality); });
    EXPECT_TRUE(result);
    // The encoder says once a process when it moves a setting.
    EXPECT_TRUE(console.err.empty() || console.err.rfind("lame_enc: writing ", 0) == 0) << console.err;
    EXPECT_NE(std::string::npos, console.out.find("done!"));
    return name;
  }
  std::string dir;
};

TEST_F(LameEncTest, StereoTrackDecodesBackToItsSamples) {
  DecodedMp3 mp3 = DecodeMp3(EncodeTrack(0, 128, 44100, 1));
  ASSERT_TRUE(mp3.ok);
  EXPECT_EQ(2, mp3.channels);
  EXPECT_EQ(44100, mp3.rate);
  std::vector<int16_t> pcm = ReferencePcm();
  std::vector<double> left = Expected(pcm, 0, false, 1), right = Expected(pcm, 1, false, 1);
  std::vector<double> gotLeft = DecodedChannel(mp3, 0), gotRight = DecodedChannel(mp3, 1);
  size_t delay = BestDelay(left, gotLeft);
  // The encoder's delay (576) and the decoder's (529) lead the samples; the
  // padding after them fills the last frame.
  EXPECT_EQ(576u + 529u, delay);
  size_t decodedFrames = gotLeft.size();
  EXPECT_GE(decodedFrames, kInputFrames + delay);
  EXPECT_LT(decodedFrames, kInputFrames + delay + 1152);
  // A perceptual coder leaves noise some 26 dB under these tones; a lost
  // chunk, swapped bytes or swapped channels leave none of the signal.
  EXPECT_GT(Snr(left, gotLeft, delay), 20);
  EXPECT_GT(Snr(right, gotRight, delay), 20);
  // Swapped channels do not pass for the signal.
  EXPECT_LT(Snr(left, gotRight, delay), 3);
}

TEST_F(LameEncTest, SettingsShowInTheDecodedStream) {
  struct Case {
    int32_t mono, bitrate, rate, quality;
    int channels;
    long decodedRate;
    int decodedBitrate;
    int mpegVersion;  // 0: MPEG-1, 1: MPEG-2, 2: MPEG-2.5
  } cases[] = {
      {1, 128, 44100, 1, 1, 44100, 128, 0}, {0, 64, 44100, 0, 2, 44100, 64, 0},
      {0, 144, 44100, 1, 2, 44100, 128, 0},  // no 144 in MPEG-1: the nearer lower one
      {0, 320, 22050, 2, 2, 22050, 160, 1},  // MPEG-2 ends at 160
      {0, 128, 32000, 1, 2, 32000, 128, 0}, {0, 128, 40000, 1, 2, 44100, 128, 0},  // no such rate: the nearest one
      {1, 32, 11025, 0, 1, 11025, 32, 2},
  };
  std::vector<int16_t> pcm = ReferencePcm();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mono " << c.mono << " -br " << c.bitrate << " -rs " << c.rate);
    DecodedMp3 mp3 = DecodeMp3(EncodeTrack(c.mono, c.bitrate, c.rate, c.quality));
    ASSERT_TRUE(mp3.ok);
    EXPECT_EQ(c.channels, mp3.channels);
    EXPECT_EQ(c.decodedRate, mp3.rate);
    EXPECT_EQ(std::set<int>{c.decodedBitrate}, mp3.bitrates);
    EXPECT_EQ(std::set<int>{c.mpegVersion}, mp3.mpegVersions);
    size_t step = 44100 % c.decodedRate == 0 ? static_cast<size_t>(44100 / c.decodedRate) : 0;
    if (step != 0) {
      std::vector<double> want = Expected(pcm, 0, c.mono != 0, step);
      std::vector<double> got = DecodedChannel(mp3, 0);
      size_t delay = BestDelay(want, got);
      EXPECT_GT(Snr(want, got, delay), 20);
      size_t frame = c.mpegVersion == 0 ? 1152 : 576;
      EXPECT_GE(got.size(), want.size() + delay);
      EXPECT_LT(got.size(), want.size() + delay + frame);
    }
  }
}

TEST_F(LameEncTest, QualityPresetsEncodeDifferently) {
  std::string low = ReadFileBytes(EncodeTrack(0, 128, 44100, 0));
  std::string normal = ReadFileBytes(EncodeTrack(0, 128, 44100, 1));
  std::string high = ReadFileBytes(EncodeTrack(0, 128, 44100, 2));
  EXPECT_NE(low, normal);
  EXPECT_NE(normal, high);
  EXPECT_NE(low, high);
}

BE_CONFIG Config(uint32_t rate) {
  BE_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.dwConfig = BE_CONFIG_LAME;
  config.dwStructVersion = 1;
  config.dwStructSize = sizeof config;
  config.dwSampleRate = 44100;
  config.dwReSampleRate = rate;
  config.nMode = kBeModeJointStereo;
  config.dwBitrate = 128;
  config.dwMpegVersion = kBeMpeg1;
  config.bNoRes = 1;
  return config;
}

TEST_F(LameEncTest, StreamsAndTheirArguments) {
  auto init = Entry<BeInitStreamFn>("beInitStream");
  auto encode = Entry<BeEncodeChunkFn>("beEncodeChunk");
  auto deinit = Entry<BeDeinitStreamFn>("beDeinitStream");
  auto close = Entry<BeCloseStreamFn>("beCloseStream");
  ASSERT_NE(nullptr, Entry<BeVersionFn>("beVersion"));

  struct Sizes {
    uint32_t rate, chunk, mp3;
  } sizes[] = {{44100, 2304, 8640}, {0, 2304, 8640}, {32000, 2304, 8640}, {24000, 1152, 7920}, {8000, 1152, 7920}};
  for (const Sizes& s : sizes) {
    BE_CONFIG config = Config(s.rate);
    uint32_t chunk = 0, mp3Size = 0, stream = 0;
    ASSERT_EQ(kBeSuccess, init(&config, &chunk, &mp3Size, &stream)) << s.rate;
    EXPECT_EQ(s.chunk, chunk) << s.rate;
    // At least libmp3lame's own bound for one call; more for segments.
    EXPECT_GE(mp3Size, s.mp3) << s.rate;
    EXPECT_EQ(kBeSuccess, close(stream));
  }

  BE_CONFIG config = Config(44100);
  uint32_t chunk = 0, mp3Size = 0, first = 0, second = 0;
  ASSERT_EQ(kBeSuccess, init(&config, &chunk, &mp3Size, &first));
  ASSERT_EQ(kBeSuccess, init(&config, &chunk, &mp3Size, &second));
  EXPECT_NE(first, second);
  std::vector<int16_t> pcm(chunk + 2, 0);
  std::vector<uint8_t> mp3(mp3Size);
  uint32_t written = 0;
  EXPECT_EQ(kBeBadParameter, encode(first, 3, pcm.data(), mp3.data(), &written)) << "half a stereo sample";
  EXPECT_EQ(kBeBadParameter, encode(first, chunk + 2, pcm.data(), mp3.data(), &written)) << "more than a chunk";
  EXPECT_EQ(kBeSuccess, encode(first, chunk, pcm.data(), mp3.data(), &written));
  EXPECT_EQ(kBeSuccess, close(first));
  EXPECT_EQ(kBeBadStream, close(first));
  EXPECT_EQ(kBeBadStream, encode(first, chunk, pcm.data(), mp3.data(), &written));
  EXPECT_EQ(kBeBadStream, deinit(first, mp3.data(), &written));
  // The other stream is untouched by the first one's end.
  EXPECT_EQ(kBeSuccess, encode(second, chunk, pcm.data(), mp3.data(), &written));
  EXPECT_EQ(kBeSuccess, deinit(second, mp3.data(), &written));
  EXPECT_EQ(kBeSuccess, close(second));

  BE_CONFIG wrong = Config(44100);
  wrong.dwConfig = 0;
  uint32_t stream = 0;
  EXPECT_EQ(kBeBadConfig, init(&wrong, &chunk, &mp3Size, &stream));
  wrong = Config(44100);
  wrong.bEnableVBR = 1;
  EXPECT_EQ(kBeBadParameter, init(&wrong, &chunk, &mp3Size, &stream));
  wrong = Config(44100);
  wrong.nMode = 9;
  EXPECT_EQ(kBeBadParameter, init(&wrong, &chunk, &mp3Size, &stream));
}

// A whole stream written straight through the entry points, as the program
// does it, with or without the tag.
std::string EncodeDirect(const std::string& name, bool tag) {
  BE_CONFIG config = Config(44100);
  config.bWriteVBRHeader = tag ? 1 : 0;
  uint32_t chunk = 0, mp3Size = 0, stream = 0;
  EXPECT_EQ(kBeSuccess, Entry<BeInitStreamFn>("beInitStream")(&config, &chunk, &mp3Size, &stream));
  std::vector<int16_t> pcm = ReferencePcm();
  std::vector<uint8_t> mp3(mp3Size);
  std::string file;
  uint32_t written = 0;
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(chunk, pcm.size() - at));
    EXPECT_EQ(kBeSuccess, Entry<BeEncodeChunkFn>("beEncodeChunk")(stream, count, &pcm[at], mp3.data(), &written));
    file.append(reinterpret_cast<char*>(mp3.data()), written);
  }
  EXPECT_EQ(kBeSuccess, Entry<BeDeinitStreamFn>("beDeinitStream")(stream, mp3.data(), &written));
  file.append(reinterpret_cast<char*>(mp3.data()), written);
  EXPECT_EQ(kBeSuccess, Entry<BeCloseStreamFn>("beCloseStream")(stream));
  WriteFileBytes(name, file);
  return file;
}

TEST_F(LameEncTest, TagIsWrittenOnlyWhenTheStreamAskedForIt) {
  auto writeTag = Entry<BeWriteVBRHeaderFn>("beWriteVBRHeader");
  std::string plain = dir + "/plain.mp3";
  std::string before = EncodeDirect(plain, false);
  EXPECT_EQ(kBeSuccess, writeTag(plain.c_str()));
  EXPECT_EQ(before, ReadFileBytes(plain));

  std::string tagged = dir + "/tagged.mp3";
  before = EncodeDirect(tagged, true);
  EXPECT_EQ(std::string::npos, before.find("Info"));
  EXPECT_EQ(kBeSuccess, writeTag(tagged.c_str()));
  std::string after = ReadFileBytes(tagged);
  EXPECT_EQ(before.size(), after.size());
  size_t info = after.find("Info");
  EXPECT_LT(info, 64u);
  EXPECT_NE(std::string::npos, after.find("LAME", info));
  // Only the first frame changed.
  EXPECT_EQ(before.substr(417), after.substr(417));
  DecodedMp3 decoded = DecodeMp3(tagged);
  EXPECT_TRUE(decoded.ok);
  // The tag was the last closed stream's: a second call writes nothing.
  std::string again = dir + "/again.mp3";
  WriteFileBytes(again, before);
  EXPECT_EQ(kBeSuccess, writeTag(again.c_str()));
  EXPECT_EQ(before, ReadFileBytes(again));
}

}  // namespace
