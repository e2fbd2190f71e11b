#include "output/refused_sector.h"

#include "common/console.h"

namespace {

// A track written at once ends with two run-out sectors; the next track's
// pause follows, and the table of contents counts both to this track.
constexpr int32_t kRunOutSectors = 2;
constexpr int32_t kPauseSectors = 150;

}  // namespace

ReadStop JudgeRefusedSector(const RequestOutcome& outcome, const PlannedTrack& track, int32_t lba) {
  const Extent& extent = track.Sectors;
  bool data = track.Kind == TrackKind::Data;
  if (IsEndOfTrack(outcome)) {
    return data && lba == extent.start && IsWrongSectorType(outcome) ? ReadStop::NotMode1 : ReadStop::TrackEnd;
  }
  if (data && lba > extent.start) {
    int32_t unreadableTail = kRunOutSectors + (track.LastOnDisc ? 0 : kPauseSectors);
    if (static_cast<int64_t>(lba) >= static_cast<int64_t>(extent.end) - unreadableTail) {
      return ReadStop::TrackEnd;
    }
  }
  return ReadStop::ReadError;
}

void ReportReadError(unsigned trackNumber, int32_t lba, const RequestOutcome& outcome) {
  PrintError("Read error in track %u at sector %ld: %s\r\n", trackNumber, static_cast<long>(lba),
             DescribeOutcome(outcome).c_str());
}

void ReportNotMode1(unsigned trackNumber) { PrintError("Track %u is not a Mode 1 data track\r\n", trackNumber); }
