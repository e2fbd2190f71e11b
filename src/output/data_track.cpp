// The tracks whose sectors go to their file as the drive hands them over:
// a data track's user data, and every track of a raw copy.
#include "output/track_dump.h"

#include "common/console.h"
#include "output/progress_line.h"
#include "output/settle_file.h"
#include "output/track_copy.h"
#include "services/interruption.h"
#include "services/output_file.h"

#include <cerrno>
#include <cstdio>

namespace {

bool CopyToFile(SectorReader& reader, PlannedTrack* track, size_t sectorSize) {
  const char* fileName = track->FileName.c_str();
  track->Copy = TrackCopy{};
  track->Copy.Attempted = true;
  BeginProgressLine(track->Kind, track->Number, fileName);
  OutputFile* out = BeginOutput(fileName);
  if (out == nullptr) {
    ReportCreateError(fileName, errno);
    return false;
  }
  FILE* image = OutputStream(out);
  TrackFileState state;
  CopyEnd end = CopyTrackSectors(reader, *track, [&](const unsigned char* sector) {
    if (InterruptRequested()) {
      state.Interrupted = true;
      return false;
    }
    if (fwrite(sector, 1, sectorSize, image) == sectorSize) {
      return true;
    }
    ReportWriteError(fileName, errno);
    return false;
  });
  return SettleTrackFile(track, out, end, state);
}

}  // namespace

bool DumpDataTrack(SectorReader& reader, PlannedTrack* track) { return CopyToFile(reader, track, kUserDataSize); }

bool DumpRawTrack(SectorReader& reader, PlannedTrack* track) { return CopyToFile(reader, track, kRawSectorSize); }
