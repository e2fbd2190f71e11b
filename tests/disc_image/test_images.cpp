#include "disc_image/test_images.h"

#include "disc_image/sector.h"
#include "support/run_program.h"

#include <cstdio>
#include <sstream>

namespace test_images {

std::string PatternSector(uint32_t seed, uint32_t index) {
  std::string bytes(disc_image::kRawSectorSize, '\0');
  uint32_t state = seed * 2654435761u ^ (index + 1) * 40503u;
  for (size_t i = 0; i < bytes.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  std::snprintf(&bytes[0], 24, "f%u s%u", seed, index);
  return bytes;
}

void WriteAudioFile(const std::string& path, uint32_t count, uint32_t seed) {
  std::string bytes;
  for (uint32_t i = 0; i < count; ++i) bytes += PatternSector(seed, i);
  WriteFileBytes(path, bytes);
}

void WriteMode1File(const std::string& path, uint32_t count, uint32_t seed, bool cooked, int32_t firstLba) {
  std::string bytes;
  for (uint32_t i = 0; i < count; ++i) {
    std::string data = PatternSector(seed, i).substr(0, disc_image::kUserDataSize);
    if (cooked) {
      bytes += data;
    } else {
      uint8_t raw[disc_image::kRawSectorSize];
      disc_image::BuildMode1Sector(firstLba + static_cast<int32_t>(i), reinterpret_cast<const uint8_t*>(data.data()), raw);
      bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
    }
  }
  WriteFileBytes(path, bytes);
}

void WriteWaveFile(const std::string& path, uint32_t count, uint32_t seed) {
  auto le32 = [](uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  std::string pcm;
  for (uint32_t i = 0; i < count; ++i) pcm += PatternSector(seed, i);
  std::string list = "INFOISFT" + le32(5) + std::string("test\0\0", 6);  // odd length, padded
  std::string fmt = std::string("\x01\x00\x02\x00", 4) + le32(44100) + le32(44100 * 4) + std::string("\x04\x00\x10\x00", 4);
  std::string body = "WAVE" + std::string("LIST") + le32(static_cast<uint32_t>(list.size() - 1)) + list + "fmt " +
                     le32(16) + fmt + "data" + le32(static_cast<uint32_t>(pcm.size())) + pcm;
  WriteFileBytes(path, "RIFF" + le32(static_cast<uint32_t>(body.size())) + body);
}

bool CdInfo(const std::string& sheet, std::vector<CdInfoTrack>* tracks, int32_t* leadOut, std::string* output) {
  RunSpec launch;
  launch.args = {"--no-header", "--no-device-info", "--no-disc-mode", "--no-cddb", "--no-vcd",
               "--no-ioctl",  "--no-analyze",     "--cue-file",     sheet};
  RunResult result = RunCommand("/usr/bin/cd-info", launch);
  *output = result.out + result.err;
  tracks->clear();
  bool listed = false;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("CD-ROM Track List") != std::string::npos) listed = true;
    int number;
    char msf[16], type[16], green[8], copy[8];
    long lsn;
    int fields = std::sscanf(line.c_str(), " %d: %15s %ld %15s %7s %7s", &number, msf, &lsn, type, green, copy);
    if (!listed || fields < 4) continue;
    if (number == 170) {
      *leadOut = static_cast<int32_t>(lsn);
      continue;
    }
    CdInfoTrack track;
    track.number = number;
    track.lsn = static_cast<int32_t>(lsn);
    track.data = std::string(type) == "data";
    track.copy = fields >= 6 && std::string(copy) == "yes";
    char pre[8] = "";
    int channels = 0;
    if (!track.data &&
        std::sscanf(line.c_str(), " %*d: %*s %*d %*s %*s %*s %d %7s", &channels, pre) == 2) {
      track.channels = channels;
      track.preemphasis = std::string(pre) == "yes";
    }
    tracks->push_back(track);
  }
  return listed;
}

}  // namespace test_images
