// Small disc images for tests: data files whose every sector says where it
// came from, WAVE files that sox writes, and what libcdio's cd-info reports
// for a sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_images {

// 2352 bytes that name file seed and sector index.
std::string PatternSector(uint32_t seed, uint32_t index);

// A BINARY file of audio sectors made of PatternSector(seed, 0..count-1).
void WriteAudioFile(const std::string& path, uint32_t count, uint32_t seed);

// A BINARY file of raw Mode 1 sectors (or of 2048-byte sectors when cooked),
// the user data of sector i being PatternSector(seed, i)'s first 2048 bytes.
// Raw sectors carry the headers of LBA firstLba + i.
void WriteMode1File(const std::string& path, uint32_t count, uint32_t seed, bool cooked, int32_t firstLba);

// A WAVE file that sox makes from the audio sectors PatternSector(seed,
// 0..count-1), with soxFormat (sox's output options, e.g. "-b 24") on top
// of 16-bit stereo at 44100 Hz. false (with sox's words in *output) when
// sox fails.
bool WriteWaveFile(const std::string& path, uint32_t count, uint32_t seed,
                   const std::vector<std::string>& soxFormat = {}, std::string* output = nullptr);

struct CdInfoTrack {
  int number = 0;
  int32_t lsn = 0;
  bool data = false;
  bool copy = false;
  bool preemphasis = false;
  int channels = 0;
};

// The track list that `cd-info --cue-file sheet` prints; the lead-out is
// the entry numbered 170. false when cd-info printed no track list.
bool CdInfo(const std::string& sheet, std::vector<CdInfoTrack>* tracks, int32_t* leadOut, std::string* output);

}  // namespace test_images
