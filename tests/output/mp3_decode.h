// An MP3 file as a real decoder (libmpg123) sees it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct DecodedMp3 {
  bool ok = false;  // opened, and every frame decoded
  long rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved when stereo
  size_t frames = 0;
  std::set<int> bitrates;      // kbit/s of the audio frames
  std::set<int> mpegVersions;  // 0: MPEG-1, 1: MPEG-2, 2: MPEG-2.5
};

// Decodes the whole file; gapless trimming is off, so the encoder's delay
// and padding stay in the samples.
DecodedMp3 DecodeMp3(const std::string& path);

// One channel of the decoded samples (0 left, 1 right).
std::vector<double> DecodedChannel(const DecodedMp3& mp3, int channel);
