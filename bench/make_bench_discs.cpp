// make-bench-discs DIR: the discs the benchmark rips, the same bytes on
// every run and every machine.
//   music10.bin  ten minutes of synthetic stereo music, CD audio sectors
//                (16-bit little-endian samples, left first)
//   music10.cue  one audio track over music10.bin
//   music70.cue  seven audio tracks, each over music10.bin again: seventy
//                minutes without a second 700 MB file
//   music10x20.cue  the same ten minutes as twenty tracks of 30 s
//   music10x99.cue  and as ninety-nine tracks of 6 s (454 sectors)
//   transient.bin/.cue  a minute of struck sounds: sharp attacks out of
//                silence and decays, a click now and then
//   quiet.bin/.cue  a minute of music that fades to -40 and -60 dB and
//                back, where the threshold of hearing moves slowest
//   data300.iso  300 MiB of pseudo-random user data: a one-track Mode 1 disc
//   data300.bin  the same user data in whole raw Mode 1 sectors (sync,
//                header, EDC and ECC made here), and data300.cue over it:
//                the virtual drive then only reads, as a real drive's
//                firmware, not the host, checks the error codes
#include "disc_image/sector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSectorsPerSecond = 75;
constexpr int kMusicSeconds = 600;
constexpr int kSamplesPerSector = 588;
constexpr uint64_t kDataBytes = 300ull << 20;

uint64_t Next(uint64_t* state) {
  // xorshift64*: fast, and the same sequence everywhere.
  *state ^= *state >> 12;
  *state ^= *state << 25;
  *state ^= *state >> 27;
  return *state * 0x2545F4914F6CDD1Dull;
}

bool WriteAll(FILE* file, const void* bytes, size_t count) { return std::fwrite(bytes, 1, count, file) == count; }

// Chords of a few voices with a decaying envelope on every beat, panned
// apart, over a little noise: enough going on that the encoder works as it
// does on real music, not on silence or a pure tone.
bool WriteMusic(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  constexpr int kTable = 4096;
  std::vector<float> sine(kTable);
  for (int i = 0; i < kTable; ++i) {
    sine[i] = static_cast<float>(std::sin(2 * M_PI * i / kTable));
  }
  static const double kChords[4][3] = {
      {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
  static const double kPan[4] = {0.2, 0.5, 0.8, 0.35};
  constexpr int kBeat = kRate / 2;
  uint32_t phase[4] = {};
  uint64_t noise = 0x9E3779B97F4A7C15ull;
  std::vector<int16_t> block(2 * kSamplesPerSector * kSectorsPerSecond);
  long long n = 0;
  for (int second = 0; second < kMusicSeconds; ++second) {
    for (size_t i = 0; i < block.size(); i += 2, ++n) {
      int beat = static_cast<int>(n / kBeat);
      const double* chord = kChords[(beat / 8) % 4];
      double envelope = std::exp(-3.0 * static_cast<double>(n % kBeat) / kBeat);
      double left = 0, right = 0;
      for (int v = 0; v < 4; ++v) {
        // Voice 3 is a bass line an octave under the chord's root, moving per beat.
        double hz = v < 3 ? chord[v] : chord[beat % 3] / 2;
        phase[v] += static_cast<uint32_t>(hz * 4294967296.0 / kRate);
        double s = sine[phase[v] >> 20] * (v < 3 ? envelope : 0.8);
        left += s * (1 - kPan[v]);
        right += s * kPan[v];
      }
      double hiss = (static_cast<double>(Next(&noise) >> 40) / (1 << 24) - 0.5) * 0.05;
      block[i] = static_cast<int16_t>(std::lrint((left * 0.3 + hiss) * 32767));
      block[i + 1] = static_cast<int16_t>(std::lrint((right * 0.3 - hiss) * 32767));
    }
    // Little-endian on disc whatever the host.
    std::vector<uint8_t> bytes(block.size() * 2);
    for (size_t i = 0; i < block.size(); ++i) {
      bytes[2 * i] = static_cast<uint8_t>(block[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(block[i]) >> 8);
    }
    if (!WriteAll(file, bytes.data(), bytes.size())) {
      std::fclose(file);
      return false;
    }
  }
  return std::fclose(file) == 0;
}

// Samples (interleaved, 16-bit) to path as CD audio sectors, padded to a
// whole sector with silence.
bool WriteSamples(const std::string& path, std::vector<int16_t> samples) {
  samples.resize((samples.size() + 2 * kSamplesPerSector - 1) / (2 * kSamplesPerSector) * 2 * kSamplesPerSector);
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  bool ok = WriteAll(file, bytes.data(), bytes.size());
  return std::fclose(file) == 0 && ok;
}

int16_t Clip(double value) { return static_cast<int16_t>(std::lrint(std::max(-1.0, std::min(1.0, value)) * 32767)); }

// Hits of noise and of a falling tone, from silence, every 0.2 to 0.9 s,
// each dying away within a fraction of a second; now and then a click of
// a few samples.
bool WriteTransient(const std::string& path) {
  constexpr int kSeconds = 60;
  std::vector<int16_t> samples(2 * kRate * kSeconds);
  uint64_t state = 0x5851F42D4C957F2Dull;
  long next = kRate / 4;
  double noiseLevel = 0, toneLevel = 0, toneHz = 0, phase = 0;
  for (long n = 0; n < kRate * kSeconds; ++n) {
    if (n == next) {
      const uint64_t pick = Next(&state);
      noiseLevel = pick % 3 == 0 ? 0.0 : 0.6;
      toneLevel = pick % 3 == 1 ? 0.0 : 0.7;
      toneHz = 80 + static_cast<double>(pick >> 54) * 2;
      next += kRate / 5 + static_cast<long>((pick >> 20) % static_cast<uint64_t>(kRate * 7 / 10));
    }
    const double white = static_cast<double>(Next(&state) >> 40) / (1 << 24) - 0.5;
    phase += 2 * M_PI * toneHz / kRate;
    toneHz *= 0.99997;
    double s = noiseLevel * white * 2 + toneLevel * std::sin(phase);
    noiseLevel *= 0.9994;  // about 35 ms to half
    toneLevel *= 0.99985;
    if (n % (kRate * 3) < 4) {
      s += 0.9;  // a click
    }
    samples[2 * n] = Clip(s * 0.8);
    samples[2 * n + 1] = Clip(s * 0.6 + white * 0.001);
  }
  return WriteSamples(path, samples);
}

// The chords of the music under an envelope that fades down to -40 dB,
// holds, comes back, then down to -60 dB and back, over a faint hiss.
bool WriteQuiet(const std::string& path) {
  constexpr int kSeconds = 60;
  std::vector<int16_t> samples(2 * kRate * kSeconds);
  uint64_t state = 0x2545F4914F6CDD1Dull;
  for (long n = 0; n < kRate * kSeconds; ++n) {
    const double t = static_cast<double>(n) / kRate;
    // dB over the minute: 0 for 10 s, down to -40 by 15 s, held to 25 s,
    // up by 30 s, down to -60 by 40 s, held to 50 s, back up by 55 s.
    double db = 0;
    if (t >= 10 && t < 15) {
      db = -40 * (t - 10) / 5;
    }
    if (t >= 15 && t < 25) {
      db = -40;
    }
    if (t >= 25 && t < 30) {
      db = -40 * (30 - t) / 5;
    }
    if (t >= 30 && t < 40) {
      db = -60 * (t - 30) / 10;
    }
    if (t >= 40 && t < 50) {
      db = -60;
    }
    if (t >= 50 && t < 55) {
      db = -60 * (55 - t) / 5;
    }
    const double gain = std::pow(10.0, db / 20);
    const double chord =
        std::sin(2 * M_PI * 261.63 * t) + std::sin(2 * M_PI * 329.63 * t) + std::sin(2 * M_PI * 392.0 * t);
    const double hiss = (static_cast<double>(Next(&state) >> 40) / (1 << 24) - 0.5) * 0.0004;
    samples[2 * n] = Clip(chord * 0.25 * gain + hiss);
    samples[2 * n + 1] = Clip(chord * 0.2 * gain - hiss);
  }
  return WriteSamples(path, samples);
}

bool WriteData(const std::string& isoPath, const std::string& binPath) {
  FILE* iso = std::fopen(isoPath.c_str(), "wb");
  FILE* bin = std::fopen(binPath.c_str(), "wb");
  bool ok = iso != nullptr && bin != nullptr;
  uint64_t state = 0x0123456789ABCDEFull;
  constexpr size_t kWords = disc_image::kUserDataSize / 8;
  uint64_t data[kWords];
  uint8_t raw[disc_image::kRawSectorSize];
  int32_t sectors = static_cast<int32_t>(kDataBytes / disc_image::kUserDataSize);
  for (int32_t lba = 0; ok && lba < sectors; ++lba) {
    for (uint64_t& word : data) {
      word = Next(&state);
    }
    disc_image::BuildMode1Sector(lba, reinterpret_cast<const uint8_t*>(data), raw);
    ok = WriteAll(iso, data, sizeof data) && WriteAll(bin, raw, sizeof raw);
  }
  if (iso != nullptr) {
    ok = std::fclose(iso) == 0 && ok;
  }
  if (bin != nullptr) {
    ok = std::fclose(bin) == 0 && ok;
  }
  return ok;
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  bool ok = WriteAll(file, text.data(), text.size());
  return std::fclose(file) == 0 && ok;
}

std::string AudioTrack(int number) {
  char text[96];
  std::snprintf(text, sizeof text, "FILE \"music10.bin\" BINARY\n  TRACK %02d AUDIO\n    INDEX 01 00:00:00\n", number);
  return text;
}

// Twenty tracks of 2250 sectors (30 s) each over music10.bin.
std::string TwentyTracks() {
  std::string sheet = "FILE \"music10.bin\" BINARY\n";
  for (int track = 0; track < 20; ++track) {
    const int start = track * 2250;
    char text[64];
    std::snprintf(text, sizeof text, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", track + 1, start / 4500,
                  start / 75 % 60, start % 75);
    sheet += text;
  }
  return sheet;
}

// Ninety-nine tracks of 454 sectors (6 s) over music10.bin, the last one
// to its end.
std::string NinetyNineTracks() {
  std::string sheet = "FILE \"music10.bin\" BINARY\n";
  for (int track = 0; track < 99; ++track) {
    const int start = track * 454;
    char text[64];
    std::snprintf(text, sizeof text, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", track + 1, start / 4500,
                  start / 75 % 60, start % 75);
    sheet += text;
  }
  return sheet;
}

std::string OneTrackOver(const char* bin) {
  return std::string("FILE \"") + bin + "\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-bench-discs DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  std::string seventy;
  for (int track = 1; track <= 7; ++track) {
    seventy += AudioTrack(track);
  }
  if (!WriteMusic(dir + "/music10.bin") || !WriteText(dir + "/music10.cue", AudioTrack(1)) ||
      !WriteText(dir + "/music70.cue", seventy) || !WriteText(dir + "/music10x20.cue", TwentyTracks()) ||
      !WriteText(dir + "/music10x99.cue", NinetyNineTracks()) || !WriteTransient(dir + "/transient.bin") ||
      !WriteText(dir + "/transient.cue", OneTrackOver("transient.bin")) || !WriteQuiet(dir + "/quiet.bin") ||
      !WriteText(dir + "/quiet.cue", OneTrackOver("quiet.bin")) ||
      !WriteText(dir + "/data300.cue", "FILE \"data300.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n") ||
      !WriteData(dir + "/data300.iso", dir + "/data300.bin")) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
