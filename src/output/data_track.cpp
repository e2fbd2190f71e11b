#include "output/track_dump.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "output/progress_line.h"
#include "output/refused_sector.h"
#include "output/track_copy.h"
#include "win32/output_file.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t kUserDataSize = 2048;

int WriteError(const char* fileName, int error) {
  PrintError("Output file write error\r\n");
  PrintFileReason(fileName, error);
  return 1;
}

}  // namespace

int DumpDataTrack(PlannedTrack* track) {
  const char* fileName = track->FileName.c_str();
  track->Copy = TrackCopy{};
  track->Copy.Attempted = true;
  BeginProgressLine(TrackKind::Data, track->Number, fileName);
  FILE* image = OpenOutputFile(fileName);
  if (image == nullptr) {
    int error = errno;
    PrintError("Error creating file %s\r\n", fileName);
    PrintFileReason(fileName, error);
    return 1;
  }
  track->Copy.FileLeft = track->FileName;
  int writeError = 0;
  CopyEnd end = CopyTrackSectors(*track, [&](const unsigned char* sector) {
    if (fwrite(sector, 1, kUserDataSize, image) == kUserDataSize) {
      return true;
    }
    writeError = errno;
    return false;
  });
  track->Copy.SectorsInFile = end.SectorsCopied;
  if (end.SinkFailed) {
    fclose(image);
    return WriteError(fileName, writeError);
  }
  if (end.Stop == ReadStop::NotMode1) {
    // Nothing of the track was read: no empty image stands for it.
    fclose(image);
    std::remove(fileName);
    track->Copy.FileLeft.clear();
    ReportNotMode1(track->Number);
    return 1;
  }
  // Blocks still buffered reach the file only here, so a full disk may show
  // itself at the close as well.
  if (fclose(image) != 0) {
    return WriteError(fileName, errno);
  }
  if (!CopyIsWhole(end)) {
    ReportCopyFaults(track->Number, end);
    return 1;
  }
  track->Copy.Whole = true;
  FinishProgressLine();
  return 0;
}
