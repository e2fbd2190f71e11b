// The copy loop that both dumpers share: every sector of a track read in
// one form, a sector that cannot be read given in zeros, refusals judged
// for where the track ends, each sector handed on, and the progress line
// kept up to date.
#pragma once

#include "disc/request_outcome.h"
#include "disc/sector_reader.h"
#include "output/refused_sector.h"
#include "output/track_plan.h"
#include "proof/track_checksums.h"

#include <cstdint>
#include <functional>
#include <vector>

// Takes one sector's bytes (2048 of user data, or 2352 of audio).
// true: taken; false: its sink failed and said why, so the copy stops.
using SectorSink = std::function<bool(const unsigned char* sector)>;

enum class ReadStop {
  TrackEnd,     // the copy reached the track's end
  NotMode1,     // the data track's first sector is not Mode 1: nothing was copied
  DiscGone,     // the disc was changed or taken out at At: the rest was not read
  GivenUp,      // kGiveUpAfter sectors in a row up to At did not read: the rest was not read
  NoSectors,    // the drive ended the track at its first sector (At, Outcome)
  EmptyExtent,  // the table gives the track no sector: nothing was read
};

// Sectors that did not read, one after the other, handed on as zeros.
struct UnreadableRun {
  int32_t First = 0;
  int32_t Count = 0;
  RequestOutcome Outcome;  // the drive's answer at First
};

struct CopyEnd {
  ReadStop Stop = ReadStop::TrackEnd;
  bool SinkFailed = false;                 // the copy stopped because the sink said so
  int32_t At = 0;                          // the LBA where the copy stopped; the extent's end when it did not
  int32_t SectorsCopied = 0;               // handed to the sink, zeros included
  std::vector<UnreadableRun> Unreadable;   // in sector order
  RequestOutcome Outcome;                  // the refusal at At that stopped the copy, if one did
  SectorForm Form = SectorForm::UserData;  // what a data track's sectors were read as
  int32_t FileSystemEnd = 0;               // where the track's file system ends; 0: none found
  // Sectors refused with a medium error up to where the track was taken to
  // end, as a disc written track at once ends a data track (no file system
  // said otherwise); Count 0: none.
  UnreadableRun RunOut;
  std::vector<int32_t> Concealed;  // sectors handed on as the reader said they never read clean
  TrackChecksumValues Checksums;   // of the SectorsCopied sectors handed on
};

// Reads track's sectors from reader, from its first to the end of its
// extent, in the audio form for an audio track and in a data form for a
// data track: Mode 1, or XA Mode 2 Form 1 when its first sector is of
// another mode but reads so. Each sector goes to sink. A sector that the
// drive cannot read is handed on as zeros (silence for audio) and the copy
// goes on.
//
// A data track's file system, where it has one (FileSystemEnd, from the
// copy's own read of its volume descriptor, or one read ahead when a
// refusal comes first), says where its data end: the copy stops there,
// and any refusal before it, of any kind, is a sector that could not be
// read. Without one, in the run-out window (RunOutWindowStart) a refused
// sector ends the track unless a later sector of the extent reads: the
// drive says it is of another kind or beyond the disc, the window's first
// two sectors are refused (a run-out), or the extent ends first.
//
// The copy stops early when the sink does not take a sector, the first
// sector of a data track is neither Mode 1 nor Form 1, the disc is changed
// or taken out, or kGiveUpAfter sectors in a row do not read (inside a
// file system, those refused at once do not count).
// The progress line must already be begun; this starts its clock.
CopyEnd CopyTrackSectors(SectorReader& reader, const PlannedTrack& track, const SectorSink& sink);

// The file holds every sector of the track: the copy reached the track's
// end with at least one sector, none of them in zeros or concealed.
bool CopyIsWhole(const CopyEnd& end);

// Every line that end calls for, on standard error: each unreadable run,
// the concealed sectors ("Concealed errors in track N at sectors ..."),
// then why the copy stopped early (disc changed, given up, no sector),
// then ReportRunOut's.
// Not for NotMode1 or a failed sink, which the dumpers word themselves.
void ReportCopyFaults(unsigned trackNumber, const CopyEnd& end);

// For a track taken to end at a run of medium errors (end.RunOut), on
// standard error: "Track N ends at sector A: sectors A to B (K sectors)
// could not be read (REASON), which may be the track's run-out\r\n" (for
// one sector: "...: it could not be read (REASON), ..."). Nothing
// otherwise.
void ReportRunOut(unsigned trackNumber, const CopyEnd& end);
