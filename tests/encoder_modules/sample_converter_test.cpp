// The samples as the Vorbis and FLAC modules hand them to their encoders:
// the length a rate change gives, the same output however the input is
// cut into calls, and a tone that keeps its shape at the new rate.
#include "audio_input/sample_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using audio_input::SampleConverter;

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(size_t frames, double hz) {
  std::vector<int16_t> pcm;
  for (size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / 44100;
    pcm.push_back(static_cast<int16_t>(std::lrint(20000 * std::sin(2 * kPi * hz * t))));
    pcm.push_back(static_cast<int16_t>(std::lrint(-15000 * std::sin(2 * kPi * hz * t))));
  }
  return pcm;
}

std::vector<float> Convert(SampleConverter& converter, const std::vector<int16_t>& pcm, size_t piece) {
  std::vector<float> out;
  for (size_t at = 0; at < pcm.size() / 2; at += piece) {
    converter.Take(pcm.data() + 2 * at, std::min(piece, pcm.size() / 2 - at), &out);
  }
  converter.Finish(&out);
  return out;
}

TEST(SampleConverter, LengthAndCutsDoNotMatter) {
  const struct {
    uint32_t hz;
    bool mono;
    size_t frames;
  } cases[] = {{44100, false, 5000}, {44100, true, 5000}, {22050, false, 5001}, {48000, true, 4999},
               {8000, false, 44101}, {32000, true, 1},    {11025, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + (c.mono ? " mono " : " stereo ") + std::to_string(c.frames));
    const std::vector<int16_t> pcm = Tone(c.frames, 440);
    SampleConverter whole(44100, c.hz, c.mono);
    const std::vector<float> once = Convert(whole, pcm, c.frames + 1);
    const size_t channels = c.mono ? 1 : 2;
    EXPECT_EQ((c.frames * c.hz + 44099) / 44100 * channels, once.size());
    for (size_t piece : {1, 7, 588, 4096}) {
      SampleConverter cut(44100, c.hz, c.mono);
      EXPECT_TRUE(Convert(cut, pcm, piece) == once) << "in pieces of " << piece;
    }
    if (c.hz == 44100) {
      for (size_t n = 0; n < c.frames; ++n) {
        if (c.mono) {
          ASSERT_EQ((pcm[2 * n] + pcm[2 * n + 1]) / 2.0f, once[n]);
        } else {
          ASSERT_EQ(pcm[2 * n], once[2 * n]);
        }
      }
    }
  }
}

// A tone well inside both rates' bands comes out as the same tone sampled
// at the new rate, to better than 70 dB; one above the new rate's band is
// gone.
TEST(SampleConverter, KeepsTheBandAndDropsWhatTheNewRateCannotCarry) {
  const struct {
    uint32_t hz;
    double tone;
    bool kept;
  } cases[] = {{22050, 1000, true}, {48000, 5000, true}, {8000, 440, true}, {11025, 7000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz, a tone of " + std::to_string(c.tone));
    SampleConverter converter(44100, c.hz, false);
    const std::vector<float> out = Convert(converter, Tone(44100, c.tone), 4096);
    double signal = 0, error = 0;
    const size_t frames = out.size() / 2;
    for (size_t n = frames / 10; n < frames * 9 / 10; ++n) {
      const double want = 20000 * std::sin(2 * kPi * c.tone * static_cast<double>(n) / c.hz);
      signal += want * want;
      error += (out[2 * n] - want) * (out[2 * n] - want);
      EXPECT_NEAR(out[2 * n + 1], -0.75 * out[2 * n], 2.0);
    }
    const double db = 10 * std::log10(signal / error);
    if (c.kept) {
      EXPECT_GT(db, 70);
    } else {
      EXPECT_LT(std::fabs(db), 0.1) << "nothing of it is left: the error is the tone itself";
    }
  }
}

}  // namespace
