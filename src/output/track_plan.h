// Each track of the table of contents as a run copies it, worked out once from the table:
// its number, kind, sectors and file name. The walk, both dumpers, the
// refused-sector judgement and the cue sheet writers all read the plan, so
// none of them works a track out again from the table.
#pragma once

#include "disc/disc_toc.h"
#include "output/audio_format.h"
#include "proof/run_log.h"
#include "proof/track_checksums.h"

#include <cstdint>
#include <string>
#include <vector>

// What a dumper left of its track, for whoever reports on the run's files.
struct TrackCopy {
  bool Attempted = false;     // the track's dumper ran
  bool Whole = false;         // the file holds every sector of the track ("done!")
  int32_t SectorsInFile = 0;  // sectors written to the file, whole or not
  std::string FileLeft;       // the path the file was left under; empty: none
  bool Xa = false;            // a data track read as XA Mode 2 sectors
  // What the log proves the track by: every sector the copy gave in zeros
  // or could not read, the sectors read again and the concealed ones, and
  // the checksums of what was copied (when a sector was).
  std::vector<int32_t> ReadErrors;
  std::vector<LogReRead> ReRead;
  std::vector<int32_t> Concealed;
  bool HasChecksums = false;
  TrackChecksumValues Checksums;
  bool Verified = false;  // -verify read it a first time, whose CRC-32 is VerifyCrc
  uint32_t VerifyCrc = 0;
};

struct PlannedTrack {
  unsigned Number = 0;
  TrackKind Kind = TrackKind::Audio;
  Extent Sectors = {0, 0};       // the track extent rule: start <= LBA < end
  bool LastOnDisc = false;       // no track follows it on the disc
  bool FirstOnDisc = false;      // the table's first track
  bool LastAudioOnDisc = false;  // an audio track that no audio track follows
  uint8_t Control = 0;           // the table's Control bits (kControl* in disc_toc.h)
  // Copied as whole 2352-byte sectors, as they lie on the disc (-raw).
  bool Raw = false;
  // "PREFIXnn.iso", or "PREFIXnn.mp3" (.ogg, .flac); "PREFIXnn.bin" when Raw
  std::string FileName;
  TrackCopy Copy;
};

struct TrackPlan {
  std::vector<PlannedTrack> Tracks;  // FirstTrack to LastTrack, in order
};

// "iso" for a data track; for an audio track "mp3", "ogg" or "flac" by
// format; "bin" for either when raw.
const char* TrackFileExtension(TrackKind kind, bool raw = false, AudioFormat format = AudioFormat::Mp3);

// Track trackNumber of toc, its file named from prefix; raw: copied as
// whole sectors; an audio track's file of format otherwise.
PlannedTrack PlanTrack(const DiscTocImage& toc, unsigned trackNumber, const char* prefix, bool raw = false,
                       AudioFormat format = AudioFormat::Mp3);

// Every track of toc, from FirstTrack to LastTrack (none when the table
// lists no track), named from prefix; raw: every track copied as whole
// sectors; audio tracks' files of format otherwise.
TrackPlan PlanTracks(const DiscTocImage& toc, const char* prefix, bool raw = false,
                     AudioFormat format = AudioFormat::Mp3);
