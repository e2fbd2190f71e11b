// compare-mp3 ONE.mp3 OTHER.mp3 [SOURCE.bin SEGMENT PRIMING]: how far two
// encodings of the same audio differ, frame by frame and in the decoded
// samples (libmpg123). Prints
//   frames N identical K share S max_difference D at_frame F rms_difference R
// where D is the largest difference of one decoded sample value (16-bit)
// and F the MP3 frame it falls in (-1 when none differs). Given the source
// (CD audio sectors) and where ONE's segments join (frame k x SEGMENT +
// PRIMING for k from 1), it adds
//   after_join A furthest J snr_one X snr_other Y
// A: of the frames that differ, how many lie within 100 frames after a
// join; J: the furthest any lies after its join; X, Y: each encoding's
// signal-to-error ratio against the source in dB (the decoder's output
// runs 1105 samples behind its input).
#include "../tests/output/mp3_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The frames of a layer III stream, as byte ranges.
std::vector<std::string> Frames(const std::string& bytes) {
  static const int kbps1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  std::vector<std::string> frames;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
      break;
    }
    int bits = (h[1] >> 3) & 3, version = bits == 3 ? 0 : bits == 2 ? 1 : 2;
    int kbps = (version == 0 ? kbps1 : kbps2)[(h[2] >> 4) & 15];
    int rate = rates[version][(h[2] >> 2) & 3];
    size_t length = static_cast<size_t>((version == 0 ? 144000 : 72000) * kbps / rate + ((h[2] >> 1) & 1));
    if (kbps == 0 || length == 0) {
      break;
    }
    frames.push_back(bytes.substr(at, length));
    at += length;
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) {
    std::fprintf(stderr, "usage: compare-mp3 ONE.mp3 OTHER.mp3 [SOURCE.bin SEGMENT PRIMING]\n");
    return 2;
  }
  std::vector<std::string> one = Frames(Read(argv[1])), other = Frames(Read(argv[2]));
  size_t identical = 0;
  for (size_t i = 0; i < one.size() && i < other.size(); ++i) {
    identical += one[i] == other[i];
  }
  DecodedMp3 a = DecodeMp3(argv[1]), b = DecodeMp3(argv[2]);
  if (!a.ok || !b.ok || a.channels != b.channels || a.samples.size() != b.samples.size() ||
      one.size() != other.size()) {
    std::printf("frames %zu %zu: not the same length or format\n", one.size(), other.size());
    return 1;
  }
  const size_t perFrame = a.samples.size() / (a.frames == 0 ? 1 : a.frames);
  int largest = 0;
  long at = -1;
  double squares = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    int difference = std::abs(a.samples[i] - b.samples[i]);
    squares += static_cast<double>(difference) * difference;
    if (difference > largest) {
      largest = difference;
      at = static_cast<long>(i / perFrame);
    }
  }
  std::printf("frames %zu identical %zu share %.4f max_difference %d at_frame %ld rms_difference %.4f", one.size(),
              identical, static_cast<double>(identical) / one.size(), largest, at,
              std::sqrt(squares / a.samples.size()));
  if (argc == 6) {
    const long segment = std::atol(argv[4]), priming = std::atol(argv[5]);
    size_t afterJoin = 0;
    long furthest = 0;
    for (size_t i = 0; i < one.size() && i < other.size(); ++i) {
      if (one[i] == other[i]) {
        continue;
      }
      const long f = static_cast<long>(i);
      const long since = f < segment + priming ? f + 1000000 : (f - priming) % segment;
      afterJoin += since < 100;
      furthest = std::max(furthest, since);
    }
    // The source as 16-bit samples, little-endian.
    const std::string raw = Read(argv[3]);
    std::vector<double> source(raw.size() / 2);
    for (size_t i = 0; i < source.size(); ++i) {
      source[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8);
    }
    auto snr = [&](const DecodedMp3& decoded) {
      const size_t delay = 2 * 1105;
      double signal = 0, error = 0;
      for (size_t i = 0; i < source.size() && i + delay < decoded.samples.size(); ++i) {
        const double e = decoded.samples[i + delay] - source[i];
        signal += source[i] * source[i];
        error += e * e;
      }
      return 10 * std::log10(signal / (error > 0 ? error : 1));
    };
    std::printf(" after_join %zu furthest %ld snr_one %.3f snr_other %.3f", afterJoin, furthest, snr(a), snr(b));
  }
  std::printf("\n");
  return 0;
}
