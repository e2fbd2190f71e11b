// Undoing a track's pre-emphasis (the Control field's bit 0x01): the
// 50/15 us treble boost that some discs were mastered with, taken off by
// the inverse first-order shelf before the samples are encoded.
//
// The filter is the analog de-emphasis H(s) = (1 + s T2) / (1 + s T1),
// T1 = 50 us, T2 = 15 us, mapped to 44.1 kHz by the bilinear transform
// s = 2 fs (1 - 1/z) / (1 + 1/z), without prewarping:
//   y[n] = b0 x[n] + b1 x[n-1] - a1 y[n-1]
//   b0 = (1 + 2 fs T2) / (1 + 2 fs T1), b1 = (1 - 2 fs T2) / (1 + 2 fs T1),
//   a1 = (1 - 2 fs T1) / (1 + 2 fs T1)
// Its gain is exactly 1 at 0 Hz and T2/T1 (-10.5 dB) at the Nyquist
// frequency, as the analog curve's shelf.
#pragma once

#include <cstddef>

class Deemphasis {
 public:
  // The filter's state carries from one call to the next, so a track's
  // sectors go through one Deemphasis in order.
  // Filters count interleaved 16-bit little-endian stereo frames in place
  // (the layout of a CD-DA sector), each channel on its own, each result
  // rounded to the nearest value and held to the 16-bit range.
  void Filter(unsigned char* frames, size_t count);

 private:
  double lastIn_[2] = {0, 0};
  double lastOut_[2] = {0, 0};
};
