// The copy loop that both dumpers share: every sector of a track read in
// one form, judged when the drive refuses it, handed on, and the progress
// line kept up to date.
#pragma once

#include "disc/request_outcome.h"
#include "output/refused_sector.h"
#include "output/track_plan.h"

#include <cstdint>
#include <functional>

// Takes one sector's bytes (2048 of user data, or 2352 of audio).
// true: taken; false: its sink failed and said why, so the copy stops.
using SectorSink = std::function<bool(const unsigned char* sector)>;

struct CopyEnd {
  ReadStop Stop = ReadStop::TrackEnd;
  bool SinkFailed = false;  // the copy stopped because the sink said so
  int32_t At = 0;           // the LBA where the copy stopped; the extent's end when it did not
  int32_t SectorsCopied = 0;
  RequestOutcome Outcome;   // the drive's answer at At when it refused a sector
};

// Reads track's sectors from its first to the end of its extent, in the
// data form for a data track and the audio form for an audio track, and
// hands each one to sink. It stops at the first sector that the drive
// refuses (judged by JudgeRefusedSector) or that the sink does not take.
// The progress line must already be begun; this starts its clock.
CopyEnd CopyTrackSectors(const PlannedTrack& track, const SectorSink& sink);
