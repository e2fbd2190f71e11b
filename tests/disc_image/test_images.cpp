/*
 * Writes the disc images that the tests open, and reads back what cd-info makes of a sheet. The
 * contents start from PatternSector(), which depends on nothing but seed and index, so a test can
 * rebuild the bytes it expects without reading the file. Plain images are put together in memory
 * and written in one go; WAVE files and the CD-Extra file system come from sox and xorriso, run as
 * commands that must be installed. The CD-Extra disc is then patched and wrapped into raw sectors
 * here, in that order, before its sheet is written.
 */
#include "disc_image/test_images.h"

#include "disc_image/sector.h"
#include "support/run_program.h"

#include <cstdio>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>

namespace test_images {

std::string PatternSector(uint32_t seed, uint32_t index) {
  std::string bytes(disc_image::kRawSectorSize, '\0');
  // Adding 1 to the index keeps the first sector from dropping the second term. The arithmetic is
  // unsigned and wraps at 32 bits, so the bytes are the same on every platform.
  uint32_t state = seed * 2654435761u ^ (index + 1) * 40503u;
  for (size_t i = 0; i < bytes.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after very short
    // periods.
    bytes[i] = static_cast<char>(state >> 24);
  }
  // Two ten-digit numbers give 23 characters, so 24 just holds the longest label with its zero.
  // That zero lands in the sector too: for seed 5, index 7, "f5 s7" fills bytes 0 to 4 and byte 5
  // is 0.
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
    // Cutting from the end keeps the label, so cooked and raw sectors both still tell where they
    // came from.
    std::string data = PatternSector(seed, i).substr(0, disc_image::kUserDataSize);
    if (cooked) {
      bytes += data;
    } else {
      uint8_t raw[disc_image::kRawSectorSize];
      // Only raw sectors carry an address, so firstLba has no effect on a cooked file.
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
  // A raw file has no header, so sox must be told its format: 16-bit stereo is 4 bytes a sample
  // pair, 588 pairs to a sector of 2352 bytes.
  launch.args = {"-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "2", "-L", raw};
  // sox applies options to the file name that follows them, so these must stand between the input
  // and the output path.
  launch.args.insert(launch.args.end(), soxFormat.begin(), soxFormat.end());
  launch.args.push_back(path);
  RunResult result = RunCommand("/usr/bin/sox", launch);
  // Removed whether or not sox succeeded, so the folder keeps only the WAVE file.
  std::remove(raw.c_str());
  if (output) {
    *output = result.out + result.err;
  }
  return result.status == 0;
}

TwoSessionDisc WriteTwoSessionDisc(const std::string& dir) {
  TwoSessionDisc disc{dir + "/two.cue", dir + "/music.bin", dir + "/data.bin"};
  WriteAudioFile(disc.music, 600, 31);
  WriteMode1File(disc.data, 300, 32, true, 0);
  // Times in a sheet count from the start of their own file at 75 sectors a second: 00:03:00 is
  // sector 225 and 00:04:00 is 300. The gap between the sessions is in neither file; the REM
  // SESSION lines alone mark where it falls, and track 3 starts at 0 in data.bin though it is at
  // LBA 12000 on the disc.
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

bool WriteCdExtraDisc(const std::string& dir, const std::vector<int32_t>& form2, CdExtraDisc* disc,
                      std::string* output) {
  *disc = CdExtraDisc{dir + "/extra.cue", dir + "/music.bin", dir + "/extra.bin", dir + "/extra.iso", 0};
  WriteAudioFile(disc->music, kCdExtraFirstLeadOut, 41);
  const std::string tree = dir + "/tree";
  ::mkdir(tree.c_str(), 0755);
  ::mkdir((tree + "/GAME").c_str(), 0755);
  WriteFileBytes(tree + "/README.TXT", "The game's own words, on the disc's second session.\r\n");
  std::string game;
  for (uint32_t i = 0; i < 20; ++i) {
    game += PatternSector(43, i).substr(0, disc_image::kUserDataSize);
  }
  WriteFileBytes(tree + "/GAME/DATA.BIN", game);
  // One date for every file and the volume, so that every making of the
  // disc is the same bytes, whose checksums a log golden can hold.
  const timespec kDated[2] = {{1000000000, 0}, {1000000000, 0}};
  // Done after everything is written, since making a file in a folder would renew the folder's own
  // date.
  for (const std::string& path : {tree + "/README.TXT", tree + "/GAME/DATA.BIN", tree + "/GAME", tree}) {
    ::utimensat(AT_FDCWD, path.c_str(), kDated, 0);
  }
  RunSpec launch;
  // The second number after -C is the sector where the session will start; xorriso adds it to the
  // extents it records.
  launch.args = {"-as", "mkisofs", "-quiet", "-V", "EXTRA", "-C", "0," + std::to_string(kCdExtraDataStart),
                 "-o",  disc->iso, tree};
  launch.setEnv["SOURCE_DATE_EPOCH"] = "1000000000";
  RunResult made = RunCommand("/usr/bin/xorriso", launch);
  *output = made.out + made.err;
  std::string iso = ReadFileBytes(disc->iso);
  // The volume descriptor patched below is in sector 16, so at least 17 whole sectors must be
  // there.
  if (made.status != 0 || iso.size() < 17 * disc_image::kUserDataSize || iso.size() % disc_image::kUserDataSize) {
    return false;
  }
  const uint32_t sectors = static_cast<uint32_t>(iso.size() / disc_image::kUserDataSize);
  // xorriso counts the volume from the session's start; a pressed disc's
  // file system counts it from LBA 0, as its extents are.
  const uint32_t end = kCdExtraDataStart + sectors;
  // The volume space size is stored twice, 4 bytes low byte first and then 4 bytes high byte
  // first. For an end of 12050 (0x2F12) the loop writes 12 2F 00 00 00 00 2F 12.
  char* size = &iso[16 * disc_image::kUserDataSize + 80];
  for (int k = 0; k < 4; ++k) {
    size[k] = static_cast<char>(end >> (8 * k));
    size[4 + k] = static_cast<char>(end >> (8 * (3 - k)));
  }
  // Written back before the wrapping, so extra.iso has the patched size but none of the Form 2
  // replacements.
  WriteFileBytes(disc->iso, iso);
  std::string raw;
  for (uint32_t i = 0; i < sectors; ++i) {
    const int32_t lba = kCdExtraDataStart + static_cast<int32_t>(i);
    uint8_t sector[disc_image::kRawSectorSize];
    bool isForm2 = false;
    // The list holds LBAs of the disc, not indexes into the file; one outside track 3 matches
    // nothing and is ignored.
    for (int32_t other : form2) {
      isForm2 |= other == lba;
    }
    // A Form 2 sector takes the first 2324 bytes of its pattern, and the file system's 2048 bytes
    // at that place are left out of extra.bin.
    const std::string data =
        isForm2 ? PatternSector(42, static_cast<uint32_t>(lba))
                : iso.substr(static_cast<size_t>(i) * disc_image::kUserDataSize, disc_image::kUserDataSize);
    disc_image::BuildMode2Sector(lba, isForm2, reinterpret_cast<const uint8_t*>(data.data()), sector);
    raw.append(reinterpret_cast<const char*>(sector), sizeof sector);
  }
  WriteFileBytes(disc->data, raw);
  WriteFileBytes(disc->cue,
                 "REM SESSION 01\n"
                 "FILE \"music.bin\" BINARY\n"
                 "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n"
                 "REM SESSION 02\n"
                 "FILE \"extra.bin\" BINARY\n"
                 "  TRACK 03 MODE2/2352\n    INDEX 01 00:00:00\n");
  // Set only on success; after a failure it is still 0.
  disc->leadOut = static_cast<int32_t>(end);
  return true;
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
    // The widths leave room in each buffer for the closing zero. Lines of other shapes yield fewer
    // than four fields and are skipped below, before any of these variables is used.
    int fields = std::sscanf(line.c_str(), " %d: %15s %ld %15s %7s %7s", &number, msf, &lsn, type, green, copy);
    if (!listed || fields < 4) {
      continue;
    }
    // The lead-out goes to *leadOut and not into the list. If no such entry is printed, *leadOut
    // keeps the caller's value.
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
    // Fields read with %* are not counted, so 2 means that both the channels and the pre-emphasis
    // were found. Otherwise the track keeps its defaults, 0 and false.
    if (!track.data && std::sscanf(line.c_str(), " %*d: %*s %*d %*s %*s %*s %d %7s", &channels, pre) == 2) {
      track.channels = channels;
      track.preemphasis = std::string(pre) == "yes";
    }
    tracks->push_back(track);
  }
  // Depends on the heading alone, not on cd-info's exit status, so true can come with an empty
  // list.
  return listed;
}

}  // namespace test_images
