// What a sector that the drive refused means for the track being copied,
// and the lines that tell the user about it.
#pragma once

#include "disc/request_outcome.h"
#include "disc/sector_reader.h"
#include "output/track_plan.h"

#include <cstdint>

enum class Refusal {
  Unreadable,  // a sector of the track that could not be read
  MaybeEnd,    // in the track's run-out window: its end, unless a later sector reads
  OtherKind,   // a data track's sector of another kind: its end, unless data follows
  TrackEnd,    // the drive says the track's sectors end here
  NotMode1,    // a data track whose sectors are neither Mode 1 nor XA Form 1
  DiscGone,    // the disc was changed or taken out: nothing more of it is read
};

// Sectors in a row that do not read before the copy of a track gives up:
// two seconds of disc, seven to sixteen whole turns of it.
constexpr int32_t kGiveUpAfter = 150;

// The drive refused the sector at lba of track with outcome.
// DiscGone: the disc in the drive was changed (06/28/00) or is gone (02/3A).
// NotMode1: a data track whose first sector is of another kind (05/64/00).
// TrackEnd: the drive says the sector lies outside the readable disc (21/00:
//   past its end, or between two sessions), anywhere in the track; or that
//   an audio track's sector is of another kind than the read asked for
//   (64/00) and the sector is in the track's run-out window
//   (RunOutWindowStart), or the track's end is not known (kLastTrackEnd) and
//   reading finds it.
// OtherKind: a data track's sector after its first is of another kind
//   (64/00): the pause after it, however long, or a few sectors of another
//   mode inside it, as protected discs carry; only a later sector that
//   reads as data (DataFollows) tells the two apart.
// MaybeEnd: a data track's sector in its run-out window refused for any
//   other reason: a disc written track at once leaves its run-out unreadable.
// Unreadable: any other refusal, of a sector that belongs to the track.
Refusal JudgeRefusedSector(const RequestOutcome& outcome, const PlannedTrack& track, int32_t lba);

// After a refusal of kind OtherKind at lba: true when a later sector of the
// track reads as data of form from reader. It asks for the three sectors after lba and four
// more spread up to the track's last, one command each: a pause is refused
// at once all through, while the odd sectors of another mode inside a track
// are short runs with data around them.
bool DataFollows(SectorReader& reader, const PlannedTrack& track, int32_t lba, SectorForm form);

// The first sector of the track's run-out window: its last two sectors and,
// when another track follows, the 150-sector pause before it, which the
// table of contents counts to this track. Never before the track's start.
// A disc written track at once leaves the window's first two sectors (the
// run-out) unreadable.
int32_t RunOutWindowStart(const PlannedTrack& track);

// "Read error in track N at sector LBA: REASON\r\n" for one sector, or
// "Read errors in track N at sectors A to B (K sectors): REASON\r\n" for
// count > 1, on standard error.
void ReportReadError(unsigned trackNumber, int32_t lba, const RequestOutcome& outcome, int32_t count = 1);

// "Track N given up at sector LBA: 150 sectors in a row could not be read\r\n"
// on standard error.
void ReportGivenUp(unsigned trackNumber, int32_t lba);

// "Track N holds no sectors\r\n" on standard error.
void ReportNoSectors(unsigned trackNumber);

// "Track N is not a Mode 1 or Mode 2 Form 1 data track\r\n" on standard error.
void ReportNotMode1(unsigned trackNumber);
