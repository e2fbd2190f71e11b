// A compact disc held in files: a CDRWIN cue sheet with its BINARY and WAVE
// files, or a plain .iso standing for a disc with one Mode 1 data track.
// Sectors are read from the files on demand, so memory stays small whatever
// the size of the disc.
//
// Cue sheets: FILE "name" BINARY|WAVE, TRACK nn AUDIO|MODE1/2048|MODE1/2352|
// MODE2/2352, FLAGS DCP|4CH|PRE|SCMS, INDEX nn mm:ss:ff (relative to its
// FILE), PREGAP and POSTGAP mm:ss:ff (generated sectors of the track's mode,
// in no file), CATALOG, and REM, TITLE, PERFORMER, SONGWRITER, ISRC,
// CDTEXTFILE, which change nothing; REM SESSION nn (below). Keywords are case-insensitive; names are
// relative to the sheet's folder, "\" separates folders as "/" does, and a
// name that is not there as written is looked for without regard to case
// (sheet_file_lookup.h). A WAVE file is read from its data chunk on and
// must hold 16-bit stereo PCM at 44100 Hz.
//
// Sessions: a line REM SESSION nn, as CDRWIN writes it before a session's
// first FILE or TRACK, starts session nn (01 may be left out; each number
// follows the one before). Between two sessions the disc holds sectors that
// no drive reads: the lead-out of the session before (6750 sectors after
// the first session, 2250 after a later one), the lead-in of the next
// (4500), and the next session's first pregap of 150 sectors, which lies
// just before its first track's INDEX 01. Those sectors are in no file: a
// track's INDEX times still count from the start of its FILE. A pregap that
// the track declares (PREGAP, or INDEX 00 sectors of its file) is that
// pregap, not one more; a shorter one is made up to 150 sectors.
//
// Every file of an image (the sheet itself too) stays open, locked against
// writers, for as long as the DiscImage lives (image_file.h).
//
// MODE2/2352 tracks hold XA sectors (a sub-header twice, then Form 1's 2048
// bytes or Form 2's 2324 by submode bit 5: sector.h), or formless Mode 2
// sectors where the two copies of the sub-header differ.
//
// Faults for tests are remarks in the sheet (fault_remarks.h): unreadable
// sectors, sectors of another mode, concealed and jittery audio reads, a
// drive without C2 pointers, a drive's read offset, drives that cannot
// filter by sector type, have no READ CD, want density 0x82 or hand audio
// over big-endian, a disc changed during a rip.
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

// A session: its tracks (positions in DiscImage::Tracks()) and the first
// LBA after its last sector, where its lead-out begins.
struct Session {
  uint8_t number = 1;
  size_t firstTrack = 0;
  size_t lastTrack = 0;
  int32_t leadOut = 0;
};

// Why an image could not be opened: line 0 concerns the whole file.
struct LoadError {
  std::string path;
  int line = 0;
  std::string reason;
};

// "Disc image PATH, line N: REASON" (no line end).
std::string DescribeLoadError(const LoadError& error);

enum class ReadStatus { Ok, OutsideDisc, Unreadable, BetweenSessions };

class DiscImage {
 public:
  // Opens path as an .iso when its name ends in ".iso" (any case), else as
  // a cue sheet. nullptr when it cannot be read; *error then says why.
  static std::unique_ptr<DiscImage> Open(const std::string& path, LoadError* error);

  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // Every track in disc order; numbers increase by one.
  const std::vector<Track>& Tracks() const { return contents_.tracks; }

  // The first LBA after the last sector of the disc: the last session's
  // lead-out.
  int32_t LeadOut() const { return leadOut_; }

  // Every session in disc order; one for a disc without REM SESSION lines.
  const std::vector<Session>& Sessions() const { return contents_.sessions; }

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
  // BetweenSessions: lba lies in the gap before a later session's first
  // track (*kind is that track's).
  // Safe to call from several threads at once. With userDataOnly a Mode 1
  // sector that the image holds as 2048 bytes fills only its user data
  // (raw + 16 on): a read of the user data alone needs no EDC or ECC made.
  ReadStatus ReadSector(int32_t lba, uint8_t* raw, SectorKind* kind, bool userDataOnly = false) const;

  // The 2352 bytes of the audio sector at lba as the files hold them,
  // whatever the fault remarks say of it. false (raw then undefined) when
  // lba is no audio sector of a session, or its file failed to read.
  bool ReadAudioSector(int32_t lba, uint8_t* raw) const;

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
    std::vector<Session> sessions;  // empty: one session of every track
  };

  explicit DiscImage(Contents contents);

 private:
  ReadStatus ReadSectorBytes(const Span& span, int32_t lba, uint8_t* raw, bool userDataOnly) const;
  // The span holding lba (inside the disc), and whether lba lies between
  // two sessions.
  const Span& SpanOf(int32_t lba) const;
  bool InGap(int32_t lba) const;

  Contents contents_;
  int32_t leadOut_ = 0;
  std::vector<LbaRange> gaps_;  // between one session's lead-out and the next one's first track
};

// The longest disc a table of contents can address: 99:59:74.
constexpr int32_t kMaxLeadOut = 99 * 4500 + 59 * 75 + 74 - 150;

}  // namespace disc_image
