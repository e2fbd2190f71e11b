/*
 * Builds disc images with predictable contents and reads a sheet's track list back through
 * cd-info. The writers draw their bytes from PatternSector, so a test can work out what a sector
 * must hold from seed and index alone. Audio files take the pattern whole, Mode 1 files its first
 * 2048 bytes, and the WAVE writer hands a temporary audio file to sox.
 */
#include "disc_image/test_images.h"

#include "disc_image/sector.h"
#include "support/run_program.h"

#include <cstdio>
#include <sstream>

namespace test_images {

std::string PatternSector(uint32_t seed, uint32_t index) {
  std::string bytes(disc_image::kRawSectorSize, '\0');
  // Adding 1 to index lets sector 0 alter the state too. The loop keeps the top byte because the
  // low bits of such a generator repeat after short cycles.
  uint32_t state = seed * 2654435761u ^ (index + 1) * 40503u;
  for (size_t i = 0; i < bytes.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  // The label overwrites the start: seed 31, index 0 gives "f31 s0" and a NUL, and the noise goes
  // on from byte 7. Two ten-digit numbers make 23 characters, which with the NUL just fill the
  // limit of 24.
  std::snprintf(&bytes[0], 24, "f%u s%u", seed, index);
  return bytes;
}

void WriteAudioFile(const std::string& path, uint32_t count, uint32_t seed) {
  std::string bytes;
  for (uint32_t i = 0; i < count; ++i) {
    bytes += PatternSector(seed, i);
  }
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
      disc_image::BuildMode1Sector(firstLba + static_cast<int32_t>(i), reinterpret_cast<const uint8_t*>(data.data()),
                                   raw);
      bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
    }
  }
  WriteFileBytes(path, bytes);
}

bool WriteWaveFile(const std::string& path, uint32_t count, uint32_t seed, const std::vector<std::string>& soxFormat,
                   std::string* output) {
  const std::string raw = path + ".raw";
  WriteAudioFile(raw, count, seed);
  RunSpec launch;
  launch.args = {"-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "2", "-L", raw};
  // sox applies format options to the file named after them: those before raw describe the
  // headerless input, while soxFormat, between raw and path, shapes the output.
  launch.args.insert(launch.args.end(), soxFormat.begin(), soxFormat.end());
  launch.args.push_back(path);
  RunResult result = RunCommand("/usr/bin/sox", launch);
  std::remove(raw.c_str());
  if (output) {
    *output = result.out + result.err;
  }
  return result.status == 0;
}

TwoSessionDisc WriteTwoSessionDisc(const std::string& dir) {
  TwoSessionDisc disc{dir + "/two.cue", dir + "/music.bin", dir + "/data.bin"};
  WriteAudioFile(disc.music, 600, 31);
  // Cooked sectors carry no header, so the firstLba of 0 has no effect here.
  WriteMode1File(disc.data, 300, 32, true, 0);
  WriteFileBytes(disc.cue,
                 "REM SESSION 01\n"
                 "FILE \"music.bin\" BINARY\n"
                 "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\n    INDEX 01 00:04:00\n"
                 "REM SESSION 02\n"
                 "FILE \"data.bin\" BINARY\n"
                 "  TRACK 03 MODE1/2048\n    INDEX 01 00:00:00\n");
  return disc;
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
    if (line.find("CD-ROM Track List") != std::string::npos) {
      listed = true;
    }
    int number;
    char msf[16], type[16], green[8], copy[8];
    long lsn;
    int fields = std::sscanf(line.c_str(), " %d: %15s %ld %15s %7s %7s", &number, msf, &lsn, type, green, copy);
    // sscanf leaves unmatched variables unset, so the field count is tested before number, lsn or
    // type is read; copy needs all six.
    if (!listed || fields < 4) {
      continue;
    }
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
    // Suppressed %* fields do not count towards the result, so 2 means that both channels and pre
    // were read. Otherwise the track keeps its defaults.
    if (!track.data && std::sscanf(line.c_str(), " %*d: %*s %*d %*s %*s %*s %d %7s", &channels, pre) == 2) {
      track.channels = channels;
      track.preemphasis = std::string(pre) == "yes";
    }
    tracks->push_back(track);
  }
  return listed;
}

}  // namespace test_images
