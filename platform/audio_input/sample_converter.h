// The disc's samples (16-bit stereo at the input rate) as an encoder of
// another rate or of one channel wants them.
//
// Mono is the mean of the two channels. A change of rate is a band-limited
// interpolation: a Kaiser-windowed sinc (beta 9, 16 zero crossings each
// side, cut off at 0.95 of the lower rate's Nyquist frequency), looked up
// in a table of 512 steps per zero crossing and interpolated between them.
// The stream of n input frames gives ceil(n x output / input) output frames:
// the first output frame lies on the first input frame, the rest every
// input / output input frames after it, and beyond the ends the input is
// silence.
//
// Without a change of rate and without mono the samples pass unchanged.
// The output depends only on the input and the rates, never on how the
// input was cut into calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio_input {

class SampleConverter {
 public:
  SampleConverter(uint32_t inputHz, uint32_t outputHz, bool mono);

  unsigned Channels() const { return mono_ ? 1 : 2; }
  bool PassesThrough() const { return inputHz_ == outputHz_; }

  // frames stereo frames (host order, left first) in; the output frames
  // that they complete appended to out, interleaved, in 16-bit units (not
  // rounded, not clipped).
  void Take(const int16_t* stereo, size_t frames, std::vector<float>* out);
  // The output frames still owed once the input has ended.
  void Finish(std::vector<float>* out);

 private:
  float Tap(double distance) const;
  // Output frames whose input window ends before input frame available.
  void Produce(uint64_t available, std::vector<float>* out);

  const uint32_t inputHz_;
  const uint32_t outputHz_;
  const bool mono_;
  double scale_ = 1;   // the filter's cut-off over the input's Nyquist frequency
  int64_t reach_ = 0;  // input frames the filter reads each side of a point
  std::vector<float> table_;

  std::vector<float> history_;  // interleaved, from input frame historyFirst_
  uint64_t historyFirst_ = 0;
  uint64_t received_ = 0;  // input frames so far
  uint64_t produced_ = 0;  // output frames so far
};

}  // namespace audio_input
