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

// A disc of two sessions, as CD-Extra is made: session 1 holds audio
// tracks 1 (LBA 0, 225 sectors of music.bin) and 2 (INDEX 00 at 225, INDEX
// 01 at 300, up to the session's lead-out at 600); after the gap between
// the sessions (6750 + 4500 + 150 sectors), session 2 holds Mode 1 data
// track 3 (data.bin, 300 sectors of 2048 bytes) from 12000 to the disc's
// lead-out at 12300. Written into dir as two.cue, music.bin and data.bin.
struct TwoSessionDisc {
  std::string cue, music, data;
};
constexpr int32_t kTwoSessionFirstLeadOut = 600;
constexpr int32_t kTwoSessionDataStart = 12000;
constexpr int32_t kTwoSessionLeadOut = 12300;
TwoSessionDisc WriteTwoSessionDisc(const std::string& dir);

// A CD-Extra disc, as pressed: session 1 holds audio tracks 1 (LBA 0, 225
// sectors) and 2 (225 to the session's lead-out at 450) of music.bin
// (PatternSector seed 41); after the gap between the sessions (6750 +
// 4500 + 150 sectors), session 2 holds track 3 from 11850, XA Mode 2 Form
// 1 sectors in extra.bin, raw: an ISO 9660 file system that xorriso makes
// of README.TXT and GAME/DATA.BIN, its extents counted from LBA 0 as on
// such a disc (its volume space size too: its data end at that LBA), up to
// the disc's lead-out. The LBAs in form2 hold Form 2 sectors instead (2324
// bytes of PatternSector(42, lba)), as a disc of video or sound sectors
// among its data has. Written into dir as extra.cue, music.bin, extra.bin,
// and as the 2048-byte sectors of the file system (what a copy of track 3
// gives, where no Form 2 sector replaced one) extra.iso. false, with
// xorriso's words in *output, when xorriso fails.
struct CdExtraDisc {
  std::string cue, music, data, iso;
  int32_t leadOut = 0;
};
constexpr int32_t kCdExtraFirstLeadOut = 450;
constexpr int32_t kCdExtraDataStart = 11850;
bool WriteCdExtraDisc(const std::string& dir, const std::vector<int32_t>& form2, CdExtraDisc* disc,
                      std::string* output);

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
