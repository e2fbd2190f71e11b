/*
 * Turns 16-bit stereo into float output at another rate, in one channel or two. With equal rates,
 * Take copies or mixes straight to the output. Otherwise the constructor tabulates half of a
 * symmetric filter, Take appends input to a history buffer, and Produce weighs that history
 * through Tap for each output frame whose window has fully arrived. Finish must come last, because
 * it computes the remaining frames with silence after the input.
 */
#include "audio_input/sample_converter.h"

#include <algorithm>
#include <cmath>

namespace audio_input {

namespace {

constexpr int kZeroCrossings = 16;
constexpr int kSteps = 512;  // table entries per zero crossing
constexpr double kBeta = 9.0;
constexpr double kCutOff = 0.95;
constexpr double kPi = 3.14159265358979323846;

// The modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x) {
  // Term k is ((x/2)^k / k!)^2, built from the one before: for x = 2 the terms run 1, 1, 0.25. The
  // loop stops once a term is too small to change the sum.
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) {
      break;
    }
  }
  return sum;
}

}  // namespace

// A rate of zero becomes 1, so later divisions by either rate are defined.
SampleConverter::SampleConverter(uint32_t inputHz, uint32_t outputHz, bool mono)
    : inputHz_(inputHz == 0 ? 1 : inputHz), outputHz_(outputHz == 0 ? 1 : outputHz), mono_(mono) {
  if (PassesThrough()) {
    return;
  }
  scale_ = std::min(1.0, static_cast<double>(outputHz_) / inputHz_) * kCutOff;
  // Halving the rate gives scale 0.475 and a reach of ceil(16 / 0.475) = 34 input frames.
  reach_ = static_cast<int64_t>(std::ceil(kZeroCrossings / scale_));
  // Tap reads entry i + 1 with i up to 8191, so the table must extend past its last step.
  table_.resize(kZeroCrossings * kSteps + 2);
  const double norm = BesselI0(kBeta);
  for (size_t i = 0; i < table_.size(); ++i) {
    const double u = static_cast<double>(i) / kSteps;
    const double sinc = i == 0 ? 1.0 : std::sin(kPi * u) / (kPi * u);
    const double w = u >= kZeroCrossings ? 0.0 : u / kZeroCrossings;
    const double window = u >= kZeroCrossings ? 0.0 : BesselI0(kBeta * std::sqrt(1 - w * w)) / norm;
    table_[i] = static_cast<float>(sinc * window);
  }
}

float SampleConverter::Tap(double distance) const {
  const double at = std::fabs(distance) * scale_ * kSteps;
  const size_t i = static_cast<size_t>(at);
  if (i >= static_cast<size_t>(kZeroCrossings * kSteps)) {
    return 0.0f;
  }
  const float frac = static_cast<float>(at - static_cast<double>(i));
  // A lower cut-off widens the filter over more input frames; the factor scale_ keeps the overall
  // gain near one.
  return static_cast<float>(scale_) * (table_[i] + frac * (table_[i + 1] - table_[i]));
}

void SampleConverter::Take(const int16_t* stereo, size_t frames, std::vector<float>* out) {
  const unsigned channels = Channels();
  if (PassesThrough()) {
    const size_t old = out->size();
    out->resize(old + frames * channels);
    float* to = out->data() + old;
    for (size_t n = 0; n < frames; ++n) {
      if (mono_) {
        to[n] = (static_cast<float>(stereo[2 * n]) + static_cast<float>(stereo[2 * n + 1])) * 0.5f;
      } else {
        to[2 * n] = stereo[2 * n];
        to[2 * n + 1] = stereo[2 * n + 1];
      }
    }
    received_ += frames;
    produced_ += frames;
    return;
  }
  // Mixing to mono happens before filtering, so the history holds Channels() values per frame.
  const size_t old = history_.size();
  history_.resize(old + frames * channels);
  float* to = history_.data() + old;
  for (size_t n = 0; n < frames; ++n) {
    if (mono_) {
      to[n] = (static_cast<float>(stereo[2 * n]) + static_cast<float>(stereo[2 * n + 1])) * 0.5f;
    } else {
      to[2 * n] = stereo[2 * n];
      to[2 * n + 1] = stereo[2 * n + 1];
    }
  }
  received_ += frames;
  Produce(received_, out);
}

void SampleConverter::Finish(std::vector<float>* out) {
  if (PassesThrough()) {
    return;
  }
  // Past the end the input is silence: as if every frame the filter can
  // reach had arrived.
  Produce(UINT64_MAX, out);
}

void SampleConverter::Produce(uint64_t available, std::vector<float>* out) {
  const unsigned channels = Channels();
  // Rounded up: 3 frames from 44100 to 22050 Hz give 2. This bound ends the loop after the input
  // ends, when availability no longer does.
  const uint64_t total = (received_ * outputHz_ + inputHz_ - 1) / inputHz_;
  const bool ended = available == UINT64_MAX;
  while (produced_ < (ended ? total : UINT64_MAX)) {
    // Computed afresh from whole numbers, so rounding errors don't build up along the stream.
    const uint64_t position = produced_ * inputHz_;
    const int64_t whole = static_cast<int64_t>(position / outputHz_);
    const double frac = static_cast<double>(position % outputHz_) / outputHz_;
    const int64_t last = whole + reach_;
    if (!ended && static_cast<uint64_t>(last) >= available) {
      break;
    }
    double sum[2] = {0, 0};
    for (int64_t k = whole - reach_ + 1; k <= last; ++k) {
      if (k < static_cast<int64_t>(historyFirst_) || k >= static_cast<int64_t>(received_)) {
        continue;  // before the stream's start (nothing kept) or after its end: silence
      }
      const float tap = Tap(static_cast<double>(whole - k) + frac);
      const float* x = history_.data() + (k - static_cast<int64_t>(historyFirst_)) * channels;
      for (unsigned c = 0; c < channels; ++c) {
        sum[c] += static_cast<double>(tap) * x[c];
      }
    }
    for (unsigned c = 0; c < channels; ++c) {
      out->push_back(static_cast<float>(sum[c]));
    }
    ++produced_;
  }
  // What no later output frame reads goes.
  const int64_t firstNeeded = static_cast<int64_t>(produced_ * inputHz_ / outputHz_) - reach_ + 1;
  if (firstNeeded > static_cast<int64_t>(historyFirst_)) {
    // The cap keeps the erase inside the buffer; historyFirst_ must advance by the same count or
    // later indexing would shift.
    const uint64_t drop =
        std::min<uint64_t>(static_cast<uint64_t>(firstNeeded) - historyFirst_, history_.size() / channels);
    history_.erase(history_.begin(), history_.begin() + static_cast<ptrdiff_t>(drop * channels));
    historyFirst_ += drop;
  }
}

}  // namespace audio_input
