#include "output/refused_sector.h"

#include "common/console.h"

#include <vector>

namespace {

// A track written at once ends with two run-out sectors; the next track's
// pause follows, and the table of contents counts both to this track.
constexpr int32_t kRunOutSectors = 2;
constexpr int32_t kPauseSectors = 150;

int32_t Before(const PlannedTrack& track, int32_t sectors) {
  int64_t at = static_cast<int64_t>(track.Sectors.end) - sectors;
  return at < track.Sectors.start ? track.Sectors.start : static_cast<int32_t>(at);
}

}  // namespace

int32_t RunOutWindowStart(const PlannedTrack& track) {
  return Before(track, kRunOutSectors + (track.LastOnDisc ? 0 : kPauseSectors));
}

Refusal JudgeRefusedSector(const RequestOutcome& outcome, const PlannedTrack& track, int32_t lba) {
  if (IsDiscChanged(outcome) || IsNoDisc(outcome)) {
    return Refusal::DiscGone;
  }
  const bool data = track.Kind == TrackKind::Data;
  if (data && lba == track.Sectors.start && IsWrongSectorType(outcome)) {
    return Refusal::NotMode1;
  }
  // 21/00 says the drive has no sector there at all: past the disc's end,
  // or in the gap between two sessions, which the table of contents does
  // not show. No later sector of the track can read either.
  if (IsEndOfTrack(outcome) && !IsWrongSectorType(outcome)) {
    return Refusal::TrackEnd;
  }
  const bool inWindow = lba >= RunOutWindowStart(track);
  if (data && IsWrongSectorType(outcome) && track.Sectors.end != kLastTrackEnd) {
    return Refusal::OtherKind;
  }
  if (IsEndOfTrack(outcome)) {
    // Without a lead-out the last track is read until the disc ends.
    return inWindow || track.Sectors.end == kLastTrackEnd ? Refusal::TrackEnd : Refusal::Unreadable;
  }
  return data && inWindow ? Refusal::MaybeEnd : Refusal::Unreadable;
}

bool DataFollows(SectorReader& reader, const PlannedTrack& track, int32_t lba, SectorForm form) {
  constexpr int32_t kNextSectors = 3;
  constexpr int32_t kSpreadSectors = 4;
  std::vector<int32_t> probes;
  for (int32_t k = 1; k <= kNextSectors; ++k) {
    probes.push_back(lba + k);
  }
  const int64_t from = static_cast<int64_t>(lba) + kNextSectors;
  const int64_t span = static_cast<int64_t>(track.Sectors.end) - 1 - from;
  for (int32_t k = 1; k <= kSpreadSectors && span > 0; ++k) {
    probes.push_back(static_cast<int32_t>(from + span * k / kSpreadSectors));
  }
  unsigned char sector[kLargestSectorSize];
  int32_t last = lba;
  for (int32_t probe : probes) {
    if (probe <= last || probe >= track.Sectors.end) {
      continue;
    }
    last = probe;
    RequestOutcome outcome;
    // An interrupted probe decides nothing: the copy goes on to the sector
    // itself, where the interruption stops it.
    if (reader.ReadSector(probe, form, sector, &outcome) || outcome.interrupted) {
      return true;
    }
  }
  return false;
}

void ReportReadError(unsigned trackNumber, int32_t lba, const RequestOutcome& outcome, int32_t count) {
  if (count <= 1) {
    PrintError("Read error in track %u at sector %ld: %s\r\n", trackNumber, static_cast<long>(lba),
               DescribeOutcome(outcome).c_str());
    return;
  }
  PrintError("Read errors in track %u at sectors %ld to %ld (%ld sectors): %s\r\n", trackNumber, static_cast<long>(lba),
             static_cast<long>(lba + count - 1), static_cast<long>(count), DescribeOutcome(outcome).c_str());
}

void ReportGivenUp(unsigned trackNumber, int32_t lba) {
  PrintError("Track %u given up at sector %ld: %ld sectors in a row could not be read\r\n", trackNumber,
             static_cast<long>(lba), static_cast<long>(kGiveUpAfter));
}

void ReportNoSectors(unsigned trackNumber) { PrintError("Track %u holds no sectors\r\n", trackNumber); }

void ReportNotMode1(unsigned trackNumber) {
  PrintError("Track %u is not a Mode 1 or Mode 2 Form 1 data track\r\n", trackNumber);
}
