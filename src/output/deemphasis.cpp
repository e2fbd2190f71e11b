/*
 * Runs a first-order recursion over each channel in double precision, with the previous input and
 * output kept between calls.
 */
#include "output/deemphasis.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kT1 = 50e-6;
constexpr double kT2 = 15e-6;
constexpr double kK = 2.0 * kSampleRate;
// kK * kT1 is 4.41 and kK * kT2 is 1.323, so kB0 is about 0.429, kB1 -0.060 and kA1 -0.630.
constexpr double kB0 = (1.0 + kK * kT2) / (1.0 + kK * kT1);
constexpr double kB1 = (1.0 - kK * kT2) / (1.0 + kK * kT1);
constexpr double kA1 = (1.0 - kK * kT1) / (1.0 + kK * kT1);

}  // namespace

void Deemphasis::Filter(unsigned char* frames, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    for (int channel = 0; channel < 2; ++channel) {
      unsigned char* p = frames + 4 * i + 2 * channel;
      const double in = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
      const double out = kB0 * in + kB1 * lastIn_[channel] - kA1 * lastOut_[channel];
      lastIn_[channel] = in;
      // Kept before rounding and clamping, so neither error feeds into later samples.
      lastOut_[channel] = out;
      // Clamped first: converting an out-of-range double to int16_t is undefined.
      const double held = std::fmin(32767.0, std::fmax(-32768.0, std::nearbyint(out)));
      const uint16_t value = static_cast<uint16_t>(static_cast<int16_t>(held));
      p[0] = static_cast<unsigned char>(value & 0xFF);
      p[1] = static_cast<unsigned char>(value >> 8);
    }
  }
}
