// What a sector that the drive refused means for the track being copied.
#pragma once

#include "disc/request_outcome.h"
#include "output/track_plan.h"

#include <cstdint>

enum class ReadStop {
  TrackEnd,   // the track is whole: its sectors end here
  NotMode1,   // a data track whose sectors are not Mode 1 (Mode 2, XA)
  ReadError,  // a sector of the track could not be read
};

// The drive refused the sector at lba of track with outcome.
// TrackEnd: the drive says the sector is of another kind than the read asked
//   for or lies beyond the disc (IsEndOfTrack); or the track holds data and
//   the sector is one of its last two or of the 150-sector pause before the
//   next track, which a disc written track at once leaves unreadable.
// NotMode1: a data track whose first sector is refused as of another kind.
// ReadError: any other refusal.
ReadStop JudgeRefusedSector(const RequestOutcome& outcome, const PlannedTrack& track, int32_t lba);

// "Read error in track N at sector LBA: REASON\r\n" on standard error.
void ReportReadError(unsigned trackNumber, int32_t lba, const RequestOutcome& outcome);

// "Track N is not a Mode 1 data track\r\n" on standard error.
void ReportNotMode1(unsigned trackNumber);
