#include "output/track_dump.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "output/progress_line.h"
#include "output/settle_file.h"
#include "output/track_copy.h"
#include "services/interruption.h"
#include "services/output_file.h"

#include <cerrno>
#include <cstdio>

bool DumpDataTrack(SectorReader& reader, PlannedTrack* track) {
  const char* fileName = track->FileName.c_str();
  track->Copy = TrackCopy{};
  track->Copy.Attempted = true;
  BeginProgressLine(TrackKind::Data, track->Number, fileName);
  OutputFile* out = BeginOutput(fileName);
  if (out == nullptr) {
    int error = errno;
    PrintError("Error creating file %s\r\n", fileName);
    PrintFileReason(fileName, error);
    return false;
  }
  FILE* image = OutputStream(out);
  TrackFileState state;
  CopyEnd end = CopyTrackSectors(reader, *track, [&](const unsigned char* sector) {
    if (InterruptRequested()) {
      state.Interrupted = true;
      return false;
    }
    if (fwrite(sector, 1, kUserDataSize, image) == kUserDataSize) {
      return true;
    }
    ReportWriteError(fileName, errno);
    return false;
  });
  return SettleTrackFile(track, out, end, state);
}
