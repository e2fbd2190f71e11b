// The CDRWIN cue sheet's text into its files, tracks, indexes and gaps, as
// written: where they lie on the disc is the layout's concern.
#pragma once

#include "disc_image/disc_image.h"
#include "disc_image/sector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace disc_image {

struct CueIndex {
  int number;
  int32_t frame;  // from the start of its file
  int line;
};

struct CueTrack {
  int number = 0;
  int line = 0;
  SectorKind kind = SectorKind::Audio;
  uint32_t sectorSize = kRawSectorSize;
  uint8_t control = 0;
  int32_t pregap = 0;
  int32_t postgap = 0;
  bool hasPostgap = false;
  int session = 1;
  std::vector<CueIndex> indexes;  // never empty once parsed; INDEX 01 among them

  int32_t Index01Frame() const;
};

struct CueFile {
  std::string name;  // as written in the sheet
  bool wave = false;
  int line = 0;
  std::vector<CueTrack> tracks;  // never empty once parsed
};

struct CueSheet {
  std::vector<CueFile> files;  // never empty once parsed
  FaultRemarks faults;
  std::string catalog;
};

struct ParseFailure {
  int line = 0;  // 0: the sheet as a whole
  std::string reason;
};

// Reads a sheet's text (a UTF-8 byte order mark, CR LF or LF line ends).
// true: *sheet holds it. false: *failure gives the first fault and its line.
bool ParseCueSheet(const std::string& text, CueSheet* sheet, ParseFailure* failure);

// A word of the sheet in double quotes, as a message can show it whatever
// bytes it holds (control and non-ASCII bytes as \xNN), cut after longest
// bytes.
std::string Shown(const std::string& word, size_t longest = 32);

// A keyword as the sheet's words are compared: in capitals.
std::string Upper(std::string text);

// A count of one to maxDigits decimal digits, nothing else: true with it in
// *value, or false (*value untouched).
bool ParseCount(const std::string& text, size_t maxDigits, int64_t* value);

}  // namespace disc_image
