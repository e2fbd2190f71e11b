// A compact disc held in files: a CDRWIN cue sheet with its BINARY and WAVE
// files, or a plain .iso standing for a disc with one Mode 1 data track.
// Sectors are read from the files on demand, so memory stays small whatever
// the size of the disc.
//
// Cue sheets: FILE "name" BINARY|WAVE, TRACK nn AUDIO|MODE1/2048|MODE1/2352|
// MODE2/2352, FLAGS DCP|4CH|PRE|SCMS, INDEX nn mm:ss:ff (relative to its
// FILE), PREGAP and POSTGAP mm:ss:ff (generated sectors of the track's mode,
// in no file), CATALOG, and REM, TITLE, PERFORMER, SONGWRITER, ISRC,
// CDTEXTFILE, which change nothing. Keywords are case-insensitive; names are
// relative to the sheet's folder, "\" separates folders as "/" does, and a
// name that is not there as written is looked for without regard to case
// (sheet_file_lookup.h). A WAVE file is read from its data chunk on and
// must hold 16-bit stereo PCM at 44100 Hz.
//
// Every file of an image (the sheet itself too) stays open, locked against
// writers, for as long as the DiscImage lives (image_file.h).
//
// Faults for tests (unreadable sectors, sectors of another mode, a drive
// that cannot filter by sector type, a disc changed during a rip) are
// remarks in the sheet: fault_remarks.h.
#pragma once

#include "disc_image/fault_remarks.h"
#include "disc_image/image_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace disc_image {

enum class SectorKind : uint8_t { Audio, Mode1, Mode2 };

struct Track {
  uint8_t number = 0;
  uint8_t control = 0;  // Control bits of the table of contents: 0x04 data, 0x02 DCP, 0x08 4CH, 0x01 PRE
  SectorKind kind = SectorKind::Audio;
  int32_t start = 0;  // absolute LBA of INDEX 01
};

// Why an image could not be opened: line 0 concerns the whole file.
struct LoadError {
  std::string path;
  int line = 0;
  std::string reason;
};

// "Disc image PATH, line N: REASON" (no line end).
std::string DescribeLoadError(const LoadError& error);

enum class ReadStatus { Ok, OutsideDisc, Unreadable };

class DiscImage {
 public:
  // Opens path as an .iso when its name ends in ".iso" (any case), else as
  // a cue sheet. nullptr when it cannot be read; *error then says why.
  static std::unique_ptr<DiscImage> Open(const std::string& path, LoadError* error);

  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // Every track in disc order; numbers increase by one.
  const std::vector<Track>& Tracks() const { return contents_.tracks; }

  // The first LBA after the last sector of the disc.
  int32_t LeadOut() const { return leadOut_; }

  // The catalog number of the sheet, or "".
  const std::string& Catalog() const { return contents_.catalog; }

  // The sheet's fault remarks; changeTo, when not "", is the path of the
  // disc put in (a name relative to the sheet already joined to its folder).
  const FaultRemarks& Faults() const { return contents_.faults; }

  // The 2352 raw bytes of the sector at lba and its kind. Ok: raw and *kind
  // are filled. OutsideDisc: lba is below 0 or not below LeadOut().
  // Unreadable: a sector marked unreadable, or the file failed to read. A
  // data sector marked as of the other mode comes as that mode: *kind and
  // its header's mode byte say so.
  // Safe to call from several threads at once. With userDataOnly a Mode 1
  // sector that the image holds as 2048 bytes fills only its user data
  // (raw + 16 on): a read of the user data alone needs no EDC or ECC made.
  ReadStatus ReadSector(int32_t lba, uint8_t* raw, SectorKind* kind, bool userDataOnly = false) const;

  // How the sectors of the disc lie: a run of count sectors from lba on,
  // in one file (file >= 0, from byte offset, sectorSize bytes each) or
  // generated (file < 0).
  struct Span {
    int32_t lba = 0;
    int32_t count = 0;
    int file = -1;
    uint64_t offset = 0;
    uint32_t sectorSize = 0;
    SectorKind kind = SectorKind::Audio;
  };

  struct DataFile {
    ImageFile file;
    uint64_t end = 0;  // bytes up to here belong to the disc (end of the WAVE data chunk)
  };

  using LbaRange = disc_image::LbaRange;

  // What an image is made of, as its reader found it.
  struct Contents {
    std::vector<ImageFile> held;  // read once (the sheet), kept open for the lock
    std::vector<DataFile> files;
    std::vector<Span> spans;  // in LBA order, from 0, with no hole
    std::vector<Track> tracks;
    FaultRemarks faults;
    std::string catalog;
  };

  explicit DiscImage(Contents contents);

 private:
  ReadStatus ReadSectorBytes(const Span& span, int32_t lba, uint8_t* raw, bool userDataOnly) const;

  Contents contents_;
  int32_t leadOut_ = 0;
};

// The longest disc a table of contents can address: 99:59:74.
constexpr int32_t kMaxLeadOut = 99 * 4500 + 59 * 75 + 74 - 150;

}  // namespace disc_image
