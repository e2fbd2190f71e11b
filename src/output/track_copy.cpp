#include "output/track_copy.h"

#include "disc/aspi.h"
#include "output/progress_line.h"

namespace {

constexpr size_t kLargestSector = 2352;

}  // namespace

CopyEnd CopyTrackSectors(const PlannedTrack& track, const SectorSink& sink) {
  const bool dataForm = track.Kind == TrackKind::Data;
  ProgressLine line;
  StartProgressClock(&line, track.Sectors.start, track.Sectors.end);
  unsigned char sector[kLargestSector];
  CopyEnd end;
  end.At = track.Sectors.end;
  for (int32_t lba = track.Sectors.start; lba < track.Sectors.end; ++lba) {
    UpdateProgressLine(&line, lba);
    if (ReadSector(sector, lba, dataForm ? 1 : 0, &end.Outcome) != 1) {
      end.Stop = JudgeRefusedSector(end.Outcome, track, lba);
      end.At = lba;
      return end;
    }
    if (!sink(sector)) {
      end.SinkFailed = true;
      end.At = lba;
      return end;
    }
    ++end.SectorsCopied;
  }
  return end;
}
